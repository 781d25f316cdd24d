/*
 * Runs the uninstall cleanup against a simulated user's machine and compares the exit code,
 * standard error, the report file and what is left behind. One table drives most of it: a case
 * arranges a `Machine`, the shared test body runs the cleanup with the case's arguments, and the
 * case's own check then looks at the fakes and folders. The folders are real ones in a temporary
 * place, while start entries, toast entries, secrets, processes and environment are doubles.
 * Separate tests at the end pin down the report encoding and the way start commands are compared.
 */
#include "shell/uninstall_cleanup.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fakes/fake_credential_store.h"
#include "fakes/fake_processes.h"
#include "fakes/fake_startup_entries.h"
#include "fakes/fake_toast_identity_entries.h"
#include "fakes/folder_tree.h"
#include "fakes/temp_folder.h"

namespace quorvelle::shell {
namespace {

namespace fs = std::filesystem;
using fakes::make_tree;
using fakes::read_file;
using fakes::tree_of;
using fakes::write_file;
using platform::ToastIdentityEntry;
using Tree = std::set<std::string>;

// Serves both as the name of a profile folder and as the content of its `.owner` file; the
// data-cleaning case has the two agree.
const std::string kId(64, 'f');
const std::string kOwnCommand = "\"/opt/quorvelle/quorvelle\" --tivelark-autostart";

// Keeps standard error and drops standard output, so the cases make no statement about the latter.
class RecordingConsole : public platform::Console {
  public:
    std::string err_text;
    void out(std::string_view) override {}
    void flush_out() override {}
    void err(std::string_view text) override { err_text += text; }
};

// One user's machine: the fakes and real folders under a temporary HOME.
struct Machine {
    // Has to stay the first member: the paths below are built from it, and members are initialised
    // in the order they are declared.
    fakes::TempFolder temp;
    fs::path home = temp / "home";
    fs::path share = home / ".local/share";
    fs::path config = home / ".config";
    // The app data folder sits under the data root and `roaming` under the configuration root.
    // They share a name but are separate folders, and the cleanup deals with both.
    fs::path app_data = share / "cn.tivelark.desktop";
    fs::path roaming = config / "cn.tivelark.desktop";
    fs::path report = temp / "report.txt";
    // Holds HOME alone by default, so the XDG variables look unset and the folders above follow
    // from HOME. It reads `home`, which must therefore be declared earlier.
    std::map<std::string, std::string> env{{"HOME", home.string()}};
    fakes::FakeProcesses processes;
    fakes::FakeStartupEntries startup;
    fakes::FakeToastIdentityEntries toast;
    fakes::FakeCredentialStore credentials;
    RecordingConsole console;

    // Creates no more than the home folder. A case that needs data folders builds them itself, so
    // the plain cases also cover a machine where they do not exist.
    Machine() { fs::create_directories(home); }

    // Takes the arguments by value because it rewrites them: the case table cannot know the
    // temporary report path, so "{report}" stands in for it until now.
    int run(std::vector<std::string> args) {
        for (auto& arg : args) {
            if (arg == "{report}")
                arg = report.string();
        }
        // Filled by position, so the order here must follow the struct's. The doubles belong to
        // the machine, which lets a case inspect them once the run is over.
        UninstallServices services{processes,
                                   startup,
                                   toast,
                                   credentials,
                                   console,
                                   [this](std::string_view name) -> std::optional<std::string> {
                                       // A name that is not in the map reads as unset, not as
                                       // empty. Clearing the map is how a case simulates a missing
                                       // HOME.
                                       auto found = env.find(std::string(name));
                                       return found == env.end() ? std::nullopt
                                                                 : std::optional(found->second);
                                   }};
        return run_uninstall_cleanup(args, services);
    }
};

// UTF-16LE of UTF-8 text, for the expected report bytes.
std::string utf16le(std::string_view text) {
    std::string out;
    // Trusts its input to be well-formed UTF-8, which holds for the literals and paths used here;
    // a truncated sequence would make it read past the end.
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        char32_t cp = lead;
        std::size_t length = 1;
        // The lead byte gives the length and the top bits. For 登, bytes E7 99 BB, the lead leaves
        // 7, the next byte makes it 0x1D9 and the last one 0x767B, which is written as 7B 76.
        if (lead >= 0xF0) {
            cp = lead & 0x07, length = 4;
        } else if (lead >= 0xE0) {
            cp = lead & 0x0F, length = 3;
        } else if (lead >= 0xC0) {
            cp = lead & 0x1F, length = 2;
        }
        for (std::size_t k = 1; k < length; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        // Writes one 16-bit unit, low byte first, whatever the byte order of the host.
        auto unit = [&](char32_t u) {
            out.push_back(static_cast<char>(u & 0xFF));
            out.push_back(static_cast<char>((u >> 8) & 0xFF));
        };
        // Code points above the 16-bit range need a surrogate pair. U+1F600 minus 0x10000 is
        // 0xF600, whose upper part 0x3D gives D83D and whose lower ten bits 0x200 give DE00.
        if (cp >= 0x10000) {
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

// Builds the exact bytes expected in the report: one byte order mark, then the lines with CR LF
// between them and none after the last. An empty list yields the two mark bytes alone.
std::string report_bytes(const std::vector<std::string>& lines) {
    std::string bytes = "\xFF\xFE";
    for (std::size_t i = 0; i < lines.size(); ++i)
        bytes += (i ? utf16le("\r\n") : "") + utf16le(lines[i]);
    return bytes;
}

// One row of the table. `arrange` and `check` may be null, which the test body tests for before
// calling them.
struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<void(Machine&)> arrange;
    // A sum of bits, as the cases below show: 1 for start or toast entries, 2 for secrets, 4 for
    // the data when deletion was asked for, and 8 for the caches when it was not.
    int exit_code;
    std::vector<std::string> err_lines;              // the report lines on standard error
    std::string err_extra;                           // what standard error holds after them
    // An empty list is not the same as none: it expects a report file that holds just the byte
    // order mark.
    std::optional<std::vector<std::string>> report;  // none: no report file made by the run
    std::function<void(Machine&)> check;
};

class UninstallCleanup : public ::testing::TestWithParam<Case> {};

TEST_P(UninstallCleanup, ExitCodeReportAndEffects) {
    const Case& param = GetParam();
    Machine machine;
    if (param.arrange)
        param.arrange(machine);
    // Must be read before the run. One case puts a report there beforehand, and without this the
    // check for an absent file further down would fail on it.
    const bool report_existed = fs::exists(machine.report);
    const int code = machine.run(param.args);
    EXPECT_EQ(code, param.exit_code);
    // Texts that name the app data folder know its resolved path only now.
    std::error_code ignored;
    // Resolves links in the part of the path that exists and tolerates a missing tail, as many
    // cases never create the folder. The error_code form keeps a failure from throwing.
    const std::string app = fs::weakly_canonical(machine.app_data, ignored).string();
    auto with_paths = [&](std::string line) {
        // Replaces the first "{app}" in the line, five characters long; a second one would stay as
        // it is.
        if (auto at = line.find("{app}"); at != std::string::npos)
            line.replace(at, 5, app);
        return line;
    };
    std::string err;
    for (const auto& line : param.err_lines)
        err += with_paths(line) + "\n";
    // Compares the whole text, so an unexpected extra line or a changed order fails as well as a
    // missing one.
    EXPECT_EQ(machine.console.err_text, err + param.err_extra);
    if (param.report) {
        std::vector<std::string> lines;
        for (const auto& line : *param.report)
            lines.push_back(with_paths(line));
        // Compares raw bytes, which covers the encoding and line endings along with the wording.
        EXPECT_EQ(read_file(machine.report), report_bytes(lines));
    } else if (!report_existed) {
        EXPECT_FALSE(fs::exists(machine.report));
    }
    if (param.check)
        param.check(machine);
}

// The reason given when a cache path turns out to be a link. Standard error and the report must
// both show it.
const std::string kLink = "发现未能确认归属的数据路径";

// The names in the cases become test names through the function at the end, so they have to be
// unique and free of spaces and punctuation, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(
    Cases, UninstallCleanup,
    ::testing::
        Values(Case{"NothingToClean",
                    {},
                    nullptr,
                    0,
                    {},
                    "",
                    std::nullopt,
                    [](Machine& m) {
                        // The toast entries must be gone even on a run without arguments, as their
                        // removal does not depend on `--delete-data`.
                        EXPECT_TRUE(m.toast.present.empty());
                        // Fixes the order: the three names in turn, with the command read before
                        // its approval is dropped. The command decides whether the entry is ours,
                        // so the read has to come first. A command that is absent still has its
                        // approval removed.
                        EXPECT_EQ(m.startup.calls,
                                  (std::vector<std::string>{"read Quorvelle", "unapprove Quorvelle",
                                                            "read tivelark", "unapprove tivelark",
                                                            "read quorvelle", "unapprove quorvelle"}));
                    }},
               Case{"OwnEntryInOtherCaseIsRemoved",
                    {},
                    [](Machine& m) {
                        // Differs from the plain form in letter case, outer blanks, quotes and the
                        // switch, and must still count as ours.
                        m.startup.commands["Quorvelle"] =
                            "  \"/OPT/Quorvelle/QUORVELLE\" --tivelark-autostart ";
                        // A different program name in the same folder is also recognised as
                        // belonging to this installation.
                        m.startup.commands["quorvelle"] = "/opt/quorvelle/tivelark";
                        m.startup.approvals = {"Quorvelle", "quorvelle"};
                    },
                    0,
                    {},
                    "",
                    std::nullopt,
                    [](Machine& m) {
                        EXPECT_TRUE(m.startup.commands.empty());
                        EXPECT_TRUE(m.startup.approvals.empty());
                    }},
               Case{"AnotherInstallationsEntryStays",
                    {},
                    [](Machine& m) {
                        // The program name is the same but the folder is another one, so both the
                        // command and its approval have to stay, and leaving them is not a
                        // failure.
                        m.startup.commands["tivelark"] = "\"/home/u/old/quorvelle\" --tivelark-autostart";
                        m.startup.approvals = {"tivelark"};
                    },
                    0,
                    {},
                    "",
                    std::nullopt,
                    [](Machine& m) {
                        EXPECT_EQ(m.startup.commands.size(), 1u);
                        EXPECT_EQ(m.startup.approvals, (std::set<std::string>{"tivelark"}));
                    }},
               Case{"MissingCommandStillDropsItsApproval",
                    {},
                    [](Machine& m) { m.startup.approvals = {"quorvelle"}; },
                    0,
                    {},
                    "",
                    std::nullopt,
                    [](Machine& m) { EXPECT_TRUE(m.startup.approvals.empty()); }},
               Case{"UnreadableEntryIsAFailureAndKeepsItsApproval",
                    {},
                    [](Machine& m) {
                        // With an unreadable command nobody can tell whose entry it is. The
                        // approval is therefore kept, and the run reports bit 1.
                        m.startup.unreadable = {"Quorvelle"};
                        m.startup.approvals = {"Quorvelle"};
                    },
                    1,
                    {},
                    "",
                    std::nullopt,
                    [](Machine& m) { EXPECT_EQ(m.startup.approvals.size(), 1u); }},
               Case{"StuckApprovalIsAFailure",
                    {},
                    [](Machine& m) { m.startup.stuck_approvals = {"tivelark"}; },
                    1,
                    {},
                    "",
                    std::nullopt,
                    nullptr},
               Case{"StuckNotificationSettingsIsAFailure",
                    {},
                    [](Machine& m) { m.toast.stuck = {ToastIdentityEntry::NotificationSettings}; },
                    1,
                    {},
                    "",
                    std::nullopt,
                    [](Machine& m) { EXPECT_FALSE(m.toast.present.contains(ToastIdentityEntry::Identity)); }},
               Case{"WithoutDeleteDataNoSecretIsTouched",
                    {"--cleanup-report", "{report}"},
                    [](Machine& m) { m.credentials.secrets["refresh-token.com.quorvelle.desktop"] = "t"; },
                    0,
                    {},
                    "",
                    std::vector<std::string>{},
                    [](Machine& m) {
                        // Counting the list calls is stricter than looking at what is left:
                        // without `--delete-data` the store must not even be queried.
                        EXPECT_EQ(m.credentials.list_calls, 0);
                        EXPECT_EQ(m.credentials.secrets.size(), 1u);
                    }},
               Case{"DeleteDataRemovesExactlyTheProgramsSecrets",
                    {"--delete-data"},
                    [](Machine& m) {
                        // The phone number that goes has eleven digits and starts with 1. The near
                        // misses stay: one starts with 2, one has ten digits, and one has eleven
                        // characters ending in a letter. The ".old" target shows that a matching
                        // beginning is not enough.
                        for (const char* target :
                             {"refresh-token.com.quorvelle.desktop", "account-session.com.quorvelle.desktop",
                              "phone-13800000000.com.quorvelle.desktop.login-password",
                              "phone-23800000000.com.quorvelle.desktop.login-password",
                              "phone-1380000000.com.quorvelle.desktop.login-password",
                              "phone-1380000000x.com.quorvelle.desktop.login-password",
                              "refresh-token.com.quorvelle.desktop.old", "other"})
                            m.credentials.secrets[target] = "s";
                    },
                    0,
                    {},
                    "",
                    std::nullopt,
                    [](Machine& m) {
                        // Gathers just the names, so the comparison catches both a secret wrongly
                        // kept and one wrongly removed.
                        std::set<std::string> left;
                        for (const auto& [target, secret] : m.credentials.secrets)
                            left.insert(target);
                        EXPECT_EQ(left, (std::set<std::string>{
                                            "phone-23800000000.com.quorvelle.desktop.login-password",
                                            "phone-1380000000.com.quorvelle.desktop.login-password",
                                            "phone-1380000000x.com.quorvelle.desktop.login-password",
                                            "refresh-token.com.quorvelle.desktop.old", "other"}));
                    }},
               Case{"SecretFailuresReportTheLastOne",
                    {"--delete-data", "--cleanup-report", "{report}"},
                    [](Machine& m) {
                        // Both removals fail, yet a single line is expected, the one for the
                        // refresh token, and bit 2 is set once. The other error text does not
                        // appear anywhere.
                        m.credentials.secrets["refresh-token.com.quorvelle.desktop"] = "t";
                        m.credentials.secrets["account-session.com.quorvelle.desktop"] = "s";
                        m.credentials.remove_errors["account-session.com.quorvelle.desktop"] =
                            "Access denied (5)";
                        m.credentials.remove_errors["refresh-token.com.quorvelle.desktop"] = "Locked (7)";
                    },
                    2,
                    {"Windows 登录凭据：Locked (7)"},
                    "",
                    std::vector<std::string>{"Windows 登录凭据：Locked (7)"},
                    nullptr},
               Case{"UnlistableSecretsAreAFailure",
                    {"--delete-data"},
                    [](Machine& m) {
                        // When the list cannot be read there is nothing to remove one by one, so
                        // this error alone sets bit 2. No report was requested, and the line still
                        // goes to standard error.
                        m.credentials.list_error = "The name org.freedesktop.secrets was not provided (2)";
                    },
                    2,
                    {"Windows 登录凭据：The name org.freedesktop.secrets was not provided (2)"},
                    "",
                    std::nullopt,
                    nullptr},
               Case{
                   "KeepDataRemovesOnlyCaches",
                   {"--cleanup-report", "{report}"},
                   [](Machine& m) {
                       // In these tree entries "name=text" is a file with that content and
                       // "name@target" is a link. The set mixes two things that may go, the
                       // session marker and the cache, with two that must stay, the database and
                       // the pointer to the data folder.
                       make_tree(m.app_data, {"session-active=x", "Cache/a=1", "tivelark.db=db",
                                              "data-home.txt=/x/Quorvelle"});
                   },
                   0,
                   {},
                   "",
                   std::vector<std::string>{},
                   [](Machine& m) {
                       // An exact comparison, so the emptied `Cache` folder must be gone too and
                       // not just the file in it.
                       EXPECT_EQ(tree_of(m.app_data), (Tree{"tivelark.db=db", "data-home.txt=/x/Quorvelle"}));
                   }},
               Case{
                   "CacheFailureSetsBitEight",
                   {"--cleanup-report", "{report}"},
                   [](Machine& m) {
                       // The cache name is a link to a folder outside the app data. Following it
                       // would delete a stranger's file, so the cleanup has to refuse the link,
                       // name it in the report and leave `keep` in place.
                       make_tree(m.temp.path(), {"outside/keep=1"});
                       make_tree(m.app_data, {"GPUCache@" + (m.temp / "outside").string(), "tivelark.db=db"});
                   },
                   8,
                   {"部分运行缓存已保留；未删除待办数据：" + std::string("{app}/GPUCache：") + kLink},
                   "",
                   std::vector<std::string>{"部分运行缓存已保留；未删除待办数据：{app}/GPUCache：" + kLink},
                   [](Machine& m) { EXPECT_TRUE(fs::exists(m.temp / "outside/keep")); }},
               Case{"RelativePointerFailsAndLeavesTheAppDataFolder",
                    {"--delete-data"},
                    [](Machine& m) {
                        // The path remains relative even with the blank and the line break around
                        // it removed. It could mean a different folder depending on where the
                        // cleanup is started, so the data step fails.
                        make_tree(m.app_data, {"data-home.txt= relative/Quorvelle\n", "session-active=x"});
                    },
                    4,
                    {"本机数据清理未完成：自定义保存位置不是绝对路径"},
                    "",
                    std::nullopt,
                    [](Machine& m) { EXPECT_TRUE(fs::exists(m.app_data / "session-active")); }},
               Case{"DeleteDataCleansEveryFolderProvenOurs",
                    {"--delete-data", "--cleanup-report", "{report}"},
                    [](Machine& m) {
                        // Accepted as ours because both proofs are there: the folder is called
                        // Quorvelle and it holds the marker file with the matching content.
                        const fs::path custom = m.temp / "disk/Quorvelle";
                        // Puts deletable and protected items side by side: the databases go,
                        // including the one in the profile, while exports, backups and the two
                        // ownership files stay.
                        make_tree(custom,
                                  {".quorvelle-home=Quorvelle", "tivelark.db=db",
                                   "profiles/" + kId + "/tivelark.db=p", "profiles/" + kId + "/.owner=" + kId,
                                   "exports/e=kept", "backups/a.qvlbackup=k"});
                        // The pointer file leads to the custom folder and is itself removed once
                        // the cleaning succeeds; `shortcuts.json` stays.
                        make_tree(m.app_data, {"data-home.txt=" + custom.string(), "session-active=x",
                                               "Cache/x=1", "shortcuts.json={}"});
                        // The web view data is known to the cleanup and goes, but a file it does
                        // not know is left alone.
                        make_tree(m.roaming, {"EBWebView/x=1", "settings.txt=foreign"});
                    },
                    0,
                    {},
                    "",
                    std::vector<std::string>{},
                    [](Machine& m) {
                        // The marker and the `.owner` file survive, so what remains of the folder
                        // can still be recognised as ours later.
                        EXPECT_EQ(tree_of(m.temp / "disk/Quorvelle"),
                                  (Tree{".quorvelle-home=Quorvelle", "profiles/", "profiles/" + kId + "/",
                                        "profiles/" + kId + "/.owner=" + kId, "exports/", "exports/e=kept",
                                        "backups/", "backups/a.qvlbackup=k"}));
                        EXPECT_EQ(tree_of(m.app_data), (Tree{"shortcuts.json={}"}));
                        EXPECT_EQ(tree_of(m.roaming), (Tree{"settings.txt=foreign"}));
                    }},
               Case{"OlderDataFolderCountsOnlyWithItsMarker",
                    {"--delete-data"},
                    [](Machine& m) {
                        // No pointer file exists here, so the cleanup must find this folder under
                        // the data root by itself. The marker inside is what entitles it to delete
                        // the database.
                        make_tree(m.share / "Quorvelle", {".quorvelle-home=Quorvelle", "tivelark.db=old"});
                        make_tree(m.app_data, {"session-active=x"});
                    },
                    0,
                    {},
                    "",
                    std::nullopt,
                    [](Machine& m) { EXPECT_FALSE(fs::exists(m.share / "Quorvelle/tivelark.db")); }},
               Case{"AForeignDataHomeIsRefusedAndTheAppDataFolderKeepsItsData",
                    {"--delete-data"},
                    [](Machine& m) {
                        // The marker is present but the folder is called "Mine", so the marker
                        // alone does not prove ownership. The case above with the same marker
                        // passes because its folder name matches as well.
                        make_tree(m.temp / "disk/Mine", {".quorvelle-home=Quorvelle", "tivelark.db=db"});
                        make_tree(m.app_data, {"data-home.txt=" + (m.temp / "disk/Mine").string(),
                                               "tivelark.db=local", "session-active=x"});
                        make_tree(m.roaming, {"logs/x=1"});
                    },
                    4,
                    {"本机数据清理未完成：未能确认数据目录属于Quorvelle"},
                    "",
                    std::nullopt,
                    [](Machine& m) {
                        EXPECT_TRUE(fs::exists(m.temp / "disk/Mine/tivelark.db"));
                        // Unlike with a relative pointer, the session marker is removed here,
                        // while the pointer and the local database stay. Keeping the pointer means
                        // the unproven folder can still be found after the failed run.
                        EXPECT_EQ(
                            tree_of(m.app_data),
                            (Tree{"data-home.txt=" + (m.temp / "disk/Mine").string(), "tivelark.db=local"}));
                        // The second folder keeps its logs too once the data home has been
                        // refused.
                        EXPECT_TRUE(fs::exists(m.roaming / "logs/x"));
                    }},
               Case{"ALinkedAppDataFolderIsRefused",
                    {"--delete-data"},
                    [](Machine& m) {
                        // The app data folder is itself a link to another place. Deletion through
                        // it would hit the real folder behind it, so the whole step is refused and
                        // the database there survives.
                        make_tree(m.temp.path(), {"real/tivelark.db=db"});
                        make_tree(m.share, {"cn.tivelark.desktop@" + (m.temp / "real").string()});
                    },
                    4,
                    {"本机数据清理未完成：数据目录是链接或不是目录"},
                    "",
                    std::nullopt,
                    [](Machine& m) { EXPECT_TRUE(fs::exists(m.temp / "real/tivelark.db")); }},
               Case{"MissingHomeFailsTheDataStep",
                    {},
                    [](Machine& m) { m.env.clear(); },
                    8,
                    {"部分运行缓存已保留；未删除待办数据：No such file or directory (os error 2)"},
                    "",
                    std::nullopt,
                    nullptr},
               Case{"XdgFoldersReplaceHome",
                    {"--delete-data"},
                    [](Machine& m) {
                        // Assigns a whole new map, so HOME is gone as well. The run succeeds all
                        // the same, which shows that the two XDG variables are enough by
                        // themselves.
                        m.env = {{"XDG_DATA_HOME", (m.temp / "xdg-data").string()},
                                 {"XDG_CONFIG_HOME", (m.temp / "xdg-config").string()}};
                        // An empty pointer file counts as no custom location and not as a relative
                        // path, so the step does not fail with bit 4.
                        make_tree(m.temp / "xdg-data/cn.tivelark.desktop",
                                  {"tivelark.db=db", "data-home.txt="});
                        // A database in the configuration folder is deleted along with the one in
                        // the data folder.
                        make_tree(m.temp / "xdg-config/cn.tivelark.desktop", {"tivelark.db=twin"});
                    },
                    0,
                    {},
                    "",
                    std::nullopt,
                    [](Machine& m) {
                        EXPECT_EQ(tree_of(m.temp / "xdg-data/cn.tivelark.desktop"), Tree{});
                        EXPECT_EQ(tree_of(m.temp / "xdg-config/cn.tivelark.desktop"), Tree{});
                    }},
               Case{"AnExistingReportIsNeverOverwritten",
                    {"--delete-data", "--cleanup-report", "{report}"},
                    [](Machine& m) {
                        // The file already there must keep its content. The exit code stays at 2
                        // from the secrets, the report line still reaches standard error, and the
                        // complaint about the file comes after it.
                        write_file(m.report, "earlier");
                        m.credentials.list_error = "E (1)";
                    },
                    2,
                    {"Windows 登录凭据：E (1)"},
                    "无法写入卸载结果：File exists (os error 17)\n",
                    std::nullopt,
                    [](Machine& m) { EXPECT_EQ(read_file(m.report), "earlier"); }},
               Case{"ATrailingReportSwitchClearsThePath",
                    {"--cleanup-report", "{report}", "--cleanup-report"},
                    nullptr,
                    0,
                    {},
                    "",
                    std::nullopt,
                    nullptr},
               Case{"ALaterReportPathReplacesAnEarlierOne",
                    {"--cleanup-report", "/nonexistent/dir/first.txt", "ignored", "--cleanup-report",
                     "{report}"},
                    [](Machine& m) { m.credentials.list_error = "E (1)"; },
                    0,
                    {},
                    "",
                    std::vector<std::string>{},
                    [](Machine& m) { EXPECT_EQ(m.credentials.list_calls, 0); }},
               Case{"AnUnwritableReportChangesNoExitCode",
                    {"--cleanup-report", "/nonexistent/dir/report.txt"},
                    [](Machine& m) { m.toast.stuck = {ToastIdentityEntry::Identity}; },
                    1,
                    {},
                    "无法写入卸载结果：No such file or directory (os error 2)\n",
                    std::nullopt,
                    nullptr},
               Case{"EveryFailureAddsItsBit",
                    {"--delete-data", "--cleanup-report", "{report}"},
                    [](Machine& m) {
                        // Three steps fail independently and the run carries on after each: 1 + 2
                        // + 4 gives 7. The stuck approval adds its bit but no line, so two lines
                        // are expected, secrets before data.
                        m.startup.stuck_approvals = {"Quorvelle"};
                        m.credentials.list_error = "E (1)";
                        make_tree(m.app_data, {"data-home.txt=relative"});
                    },
                    7,
                    {"Windows 登录凭据：E (1)", "本机数据清理未完成：自定义保存位置不是绝对路径"},
                    "",
                    std::vector<std::string>{"Windows 登录凭据：E (1)",
                                             "本机数据清理未完成：自定义保存位置不是绝对路径"},
                    nullptr},
               Case{"NoProgramPathStopsEverything",
                    {"--delete-data", "--cleanup-report", "{report}"},
                    [](Machine& m) {
                        // Without its own path the cleanup cannot tell its start entries from
                        // those of another installation. It gives up at once with the bits 1, 2
                        // and 4 all set, and writes neither lines nor a report.
                        m.processes.executable = std::unexpected(std::string("gone"));
                        m.credentials.secrets["refresh-token.com.quorvelle.desktop"] = "t";
                    },
                    7,
                    {},
                    "",
                    std::nullopt,
                    [](Machine& m) {
                        // No calls at all means the start entries were not even read, and the
                        // secret is still there although deletion was asked for.
                        EXPECT_TRUE(m.startup.calls.empty());
                        EXPECT_EQ(m.credentials.secrets.size(), 1u);
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// Compares against bytes written out by hand instead of the helper above, so a mistake shared by
// the helper and the encoder cannot go unnoticed.
TEST(UninstallCleanupReport, IsUtf16WithByteOrderMarkAndCrLfBetweenLines) {
    const std::vector<std::string> lines = {"Windows 登录凭据：E (1)", "b"};
    constexpr char golden[] =
        "\xFF\xFE\x57\x00\x69\x00\x6E\x00\x64\x00\x6F\x00\x77\x00\x73\x00\x20\x00\x7B\x76\x55\x5F\xED\x51\x6E"
        "\x63"
        "\x1A\xFF\x45\x00\x20\x00\x28\x00\x31\x00\x29\x00\x0D\x00\x0A\x00\x62\x00";
    // The length has to be given because the text is full of zero bytes. It adds up as 2 for the
    // mark, 36 for the eighteen characters of the first line, 4 for CR LF and 2 for "b".
    EXPECT_EQ(encode_cleanup_report(lines), std::string(golden, 44));
    EXPECT_EQ(encode_cleanup_report({}), "\xFF\xFE");
    // A path that is not UTF-8 still reaches the report, its stray byte replaced.
    EXPECT_EQ(encode_cleanup_report(std::vector<std::string>{"a\xff"}), std::string("\xFF\xFE"
                                                                                    "a\0\xFD\xFF",
                                                                                    6));
}

// Start commands are reduced to a bare path before they are compared, so that different spellings
// of the same program match.
TEST(StartCommand, IsComparedWithoutSwitchQuotesAndPrefixes) {
    // Outer blanks, the quotes and the program's own switch all go, including the line break at
    // the end.
    EXPECT_EQ(normalize_start_command("  \"/opt/q/quorvelle\" --tivelark-autostart \n"), "/opt/q/quorvelle");
    // Text after an embedded NUL is cut off. The length 21 covers the sixteen characters of the
    // path, the NUL and "junk"; without it the string would already end at the NUL and prove
    // nothing.
    EXPECT_EQ(normalize_start_command(std::string("/opt/q/quorvelle\0junk", 21)), "/opt/q/quorvelle");
    // Doubled quotes are stripped too, but a switch other than the program's own stays and so
    // makes the command differ from the bare path.
    EXPECT_EQ(normalize_start_command("\"\"/opt/q/quorvelle --other\"\""), "/opt/q/quorvelle --other");
    // The long-path prefix is dropped, leaving the ordinary drive path.
    EXPECT_EQ(normalize_start_command(R"(\\?\C:\Apps\quorvelle.exe)"), R"(C:\Apps\quorvelle.exe)");
    // The network form needs its own treatment: the prefix is replaced by two backslashes, because
    // simply cutting off the first four characters would leave a path starting with "UNC".
    EXPECT_EQ(normalize_start_command(R"("\\?\UNC\server\share\quorvelle.exe")"),
              R"(\\server\share\quorvelle.exe)");
}

}  // namespace
}  // namespace quorvelle::shell
