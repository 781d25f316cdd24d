/*
 * Checks the Qt WebEngine runtime: finding its helper process, judging version text, reporting
 * failures, and comparing this process's account with the owner of the X display's socket. The
 * tests steer it through environment variables, an injected dialog function and an injected socket
 * folder. Guard objects undo the changes to the environment and to disk when a test ends, so
 * declaration order matters: a variable declared after its folder is restored before that folder
 * is deleted.
 */
#include "platform/linux/webview_runtime_linux.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtWebEngineCore/qtwebenginecoreglobal.h>

#include <fstream>

namespace quorvelle::platform {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        // The old value is copied before the variable changes, because the pointer from getenv may
        // not stay valid after setenv. An empty `old_` means the variable was unset, which the
        // destructor restores as unset and not as an empty string.
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    // Just the pointer is kept, so the name must outlive this object; the string literals used
    // here do.
    const char* name_;
    std::optional<std::string> old_;
};

// Creates a unique folder and deletes it with its content at the end of the scope.
class TempDir {
  public:
    TempDir() {
        // mkdtemp writes the unique letters over the six X in place, so it needs a writable buffer
        // and not a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvelle-webview-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

std::filesystem::path make_file(const std::filesystem::path& path, mode_t mode) {
    // The temporary stream is closed before the mode is set. Unlike the mode at creation, chmod
    // ignores the umask, so the file gets exactly the bits asked for.
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), mode);
    return path;
}

const std::string kHint = "Qt WebEngine 由系统软件包提供，请安装 libqt6webenginecore6-bin";

// The probe's error is this text alone; a failed preparation adds "；" and `kHint` to it.
std::string missing_text(const std::filesystem::path& path) {
    return "QTWEBENGINE_PROCESS_MISSING: 找不到 QtWebEngineProcess（" + path.string() + "）";
}

TEST(QtWebEngineRuntime, ProbeFindsTheConfiguredHelper) {
    TempDir dir;
    // An executable file is enough for the probe. The stub prints nothing, so the version has to
    // come from the Qt library.
    const auto helper = make_file(dir.path() / "QtWebEngineProcess", 0755);
    ScopedEnv env("QTWEBENGINEPROCESS_PATH", helper.string());
    QtWebEngineRuntime runtime;

    auto version = runtime.probe_runtime_version();
    ASSERT_TRUE(version.has_value()) << version.error();
    EXPECT_EQ(*version, qWebEngineChromiumVersion());

    auto prepared = runtime.prepare_runtime(true, 5);
    EXPECT_EQ(prepared.status, WebviewRuntime::PreparationStatus::Finished);
    EXPECT_EQ(prepared.text, qWebEngineChromiumVersion());
}

TEST(RuntimeVersion, OnlyFourDecimalPartsNotAllZeroAreUsable) {
    struct Case {
        const char* text;
        bool usable;
    };
    // Each part must fit in 32 bits: 4294967295 passes and 4294967296 does not. Signs, blanks,
    // empty parts and trailing letters are refused, and so are fewer or more than four parts.
    const Case cases[] = {
        {"108.0.5359.220", true},  {"0.0.0.1", true},        {"4294967295.0.0.0", true},
        {"0.0.0.0", false},        {"1.2.3", false},         {"1.2.3.4.5", false},
        {"1..2.3", false},         {"1.2.3.", false},        {".1.2.3", false},
        {"4294967296.0.0.1", false}, {"1.2.3.-4", false},    {"1.2.3.+4", false},
        {"1.2. 3.4", false},       {"1.2.3.4a", false},      {"", false},
    };
    for (const auto& c : cases) {
        const auto checked = usable_runtime_version(c.text);
        if (c.usable) {
            EXPECT_EQ(checked, std::string(c.text)) << c.text;
        } else {
            EXPECT_EQ(checked, std::unexpected("INVALID_RUNTIME_VERSION=" + std::string(c.text))) << c.text;
        }
    }
    // What the installed Qt WebEngine reports passes the same rule.
    EXPECT_TRUE(usable_runtime_version(qWebEngineChromiumVersion()).has_value()) << qWebEngineChromiumVersion();
}

// `as_folder` wins over `create`, and `mode` counts just when a file is created.
struct MissingCase {
    const char* name;
    bool create;
    mode_t mode;
    bool as_folder;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const MissingCase& c, std::ostream* os) {
    *os << c.name;
}

class QtWebEngineRuntimeMissing : public ::testing::TestWithParam<MissingCase> {};

TEST_P(QtWebEngineRuntimeMissing, ProbeAndPreparationFail) {
    const auto& c = GetParam();
    TempDir dir;
    auto helper = dir.path() / "QtWebEngineProcess";
    if (c.as_folder) {
        // A folder normally carries execute bits, so a check of permissions alone would take it
        // for a usable helper.
        std::filesystem::create_directory(helper);
    } else if (c.create) {
        make_file(helper, c.mode);
    }
    // The variable is set even when nothing exists at the path. The error must then name that
    // path, so there is no silent fallback to Qt's own folder.
    ScopedEnv env("QTWEBENGINEPROCESS_PATH", helper.string());
    QtWebEngineRuntime runtime;

    auto version = runtime.probe_runtime_version();
    ASSERT_FALSE(version.has_value());
    EXPECT_EQ(version.error(), missing_text(helper));

    auto prepared = runtime.prepare_runtime(false, std::nullopt);
    EXPECT_EQ(prepared.status, WebviewRuntime::PreparationStatus::Failed);
    EXPECT_EQ(prepared.text, missing_text(helper) + "；" + kHint);
}

// The last argument turns `name` into part of the test name, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Helpers, QtWebEngineRuntimeMissing,
                         ::testing::Values(MissingCase{"Absent", false, 0, false},
                                           MissingCase{"NotExecutable", true, 0644, false},
                                           MissingCase{"AFolder", false, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QtWebEngineRuntime, WithoutTheVariableTheHelperIsLookedForBesideQt) {
    ScopedEnv env("QTWEBENGINEPROCESS_PATH", std::nullopt);
    const auto helper = QtWebEngineRuntime::helper_process_path();
    EXPECT_EQ(helper.filename(), "QtWebEngineProcess");
    EXPECT_TRUE(helper.is_absolute());

    QtWebEngineRuntime runtime;
    auto version = runtime.probe_runtime_version();
    // Whether the helper is installed depends on the machine, so the expected outcome follows from
    // what is on disk.
    if (std::filesystem::exists(helper)) {
        EXPECT_TRUE(version.has_value());
    } else {
        EXPECT_EQ(version.error(), missing_text(helper));
    }
}

TEST(QtWebEngineRuntime, NoInstallerToDownload) {
    QtWebEngineRuntime runtime;
    auto downloaded = runtime.download_verified_installer("/tmp/unused");
    ASSERT_FALSE(downloaded.has_value());
    EXPECT_EQ(downloaded.error(), "RUNTIME_DOWNLOAD_UNSUPPORTED: " + kHint);
}

TEST(QtWebEngineRuntime, FailureDialogIsDelegated) {
    std::string shown;
    std::optional<std::uint64_t> owner;
    // The lambda writes to `shown` and `owner` by reference, so both are declared before the
    // runtime that holds it.
    QtWebEngineRuntime with_dialog([&](std::string_view text, std::optional<std::uint64_t> window) {
        shown = text;
        owner = window;
        return 20;
    });
    // The dialog's return value is passed through unchanged; without a dialog function the result
    // is 23.
    EXPECT_EQ(with_dialog.show_runtime_failure("阶段：启动前检测", 42), 20);
    EXPECT_EQ(shown, "阶段：启动前检测");
    EXPECT_EQ(owner, 42u);

    QtWebEngineRuntime without_dialog;
    EXPECT_EQ(without_dialog.show_runtime_failure("x", std::nullopt), 23);
}

// `display` is the value of DISPLAY, with none meaning unset. `matches` is true when the check
// passes, which includes the cases where there is nothing to compare.
struct DisplayCase {
    const char* name;
    std::optional<std::string> display;
    std::optional<uid_t> socket_owner;  // X5 is created with this owner; none: no socket
    bool matches;
};

void PrintTo(const DisplayCase& c, std::ostream* os) {
    *os << c.name;
}

class DesktopAccountTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DesktopAccountTest, ComparesWithTheDisplaysSocketOwner) {
    const auto& c = GetParam();
    const uid_t me = ::geteuid();
    std::optional<uid_t> owner = c.socket_owner;
    if (owner && *owner == 1 && me != 0)
        GTEST_SKIP() << "giving a file to another account needs root";
    if (owner && *owner == 99999)
        owner = me;  // stands for "this process's own account"

    TempDir sockets;
    if (owner) {
        make_file(sockets.path() / "X5", 0600);
        ASSERT_EQ(::chown((sockets.path() / "X5").c_str(), *owner, static_cast<gid_t>(-1)), 0);
    }
    ScopedEnv env("DISPLAY", c.display);
    // The socket folder is injected, so X5 is looked up in the temporary folder instead of the
    // system's own.
    QtWebEngineRuntime runtime({}, QtWebEngineRuntimeOptions{sockets.path()});

    auto checked = runtime.check_setup_desktop_account();
    if (c.matches) {
        EXPECT_TRUE(checked.has_value()) << checked.error();
    } else {
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error(), "DESKTOP_ACCOUNT_MISMATCH: 当前进程与桌面会话不属于同一账户");
    }
}

// The test body compares against these two numbers as literals, so a change here must be made
// there too. The first is a marker that is replaced by the effective user id before the socket is
// created.
constexpr uid_t kOwnAccount = 99999;
constexpr uid_t kOtherAccount = 1;

// The display number picks the socket: ":5", ":5.0" and "unix:5.1" all lead to X5, with the screen
// number ignored. "otherhost:5" passes although X5 belongs to another account, because a remote
// display has no local socket to compare, and ":x" passes because it yields no number.
INSTANTIATE_TEST_SUITE_P(
    Displays, DesktopAccountTest,
    ::testing::Values(DisplayCase{"NoDisplay", std::nullopt, kOtherAccount, true},
                      DisplayCase{"NoSocket", ":5", std::nullopt, true},
                      DisplayCase{"OwnSocket", ":5", kOwnAccount, true},
                      DisplayCase{"OwnSocketWithScreen", ":5.0", kOwnAccount, true},
                      DisplayCase{"OtherAccountsSocket", ":5", kOtherAccount, false},
                      DisplayCase{"OtherAccountsSocketUnixHost", "unix:5.1", kOtherAccount, false},
                      DisplayCase{"RemoteDisplayIsNotCompared", "otherhost:5", kOtherAccount, true},
                      DisplayCase{"UnparsableDisplay", ":x", kOtherAccount, true},
                      DisplayCase{"RootOwnedServerSaysNothing", ":5", 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvelle::platform
