/*
 * Runs the program's entry function with scripted runtime answers and a console that records, and
 * checks which mode the arguments select. Each table row gives the arguments, the answers of the
 * fake runtime and what must follow: console texts, exit code, runtime calls in order, dialog
 * texts and whether the application started. One parameterised test plays the rows, writing a
 * report file first where a row has one. Two further tests cover the clean-up callback and the
 * application's own exit code.
 */
#include "shell/entry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "fakes/fake_webview_runtime.h"

namespace quorvelle::shell {
namespace {

using Status = platform::WebviewRuntime::PreparationStatus;
using Preparation = platform::WebviewRuntime::Preparation;

// Keeps the two streams apart, so text sent to the wrong one fails the comparison, and counts
// flushes because the output text alone can't show them.
class RecordingConsole : public platform::Console {
  public:
    std::string out_text;
    std::string err_text;
    int flushes = 0;
    void out(std::string_view text) override { out_text += text; }
    void flush_out() override { ++flushes; }
    void err(std::string_view text) override { err_text += text; }
};

// Builds the bytes by shifting, so they are little-endian on any host: u"ok" becomes 6F 00 6B 00,
// with FF FE in front when a mark is asked for.
std::string utf16le(std::u16string_view text, bool bom) {
    std::string bytes;
    if (bom)
        bytes = "\xFF\xFE";
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// The defaults describe a machine where things succeed: the account matches, the probe finds a
// version, download and preparation work. A row names just the members that differ.
struct Runtime {
    std::expected<void, std::string> account;
    // Answers are used in order, one for each probe. An error followed by a version plays a
    // runtime that is absent at first and present after the preparation.
    std::deque<std::expected<std::string, std::string>> probes{std::string("6.4.2")};
    std::expected<void, std::string> download;
    std::deque<Preparation> preparations{Preparation{Status::Finished, "6.4.2"}};
    // The button chosen in the failure dialog. During a normal start 20 goes back to the probe,
    // while 22 ends the run with exit code 0 and no application. In the error-report mode the
    // answer itself becomes the exit code.
    std::deque<int> failure_answers{23};
};

struct Case {
    const char* name;
    // A switch counts only as the first argument and with its exact number of arguments. One too
    // many or too few, as in the check switch followed by "extra", leads to the normal start
    // instead of an error.
    std::vector<std::string> args;  // "{report}" stands for the report file's path
    Runtime runtime;
    // Read as UTF-16LE with or without a mark; an odd last byte is dropped and a lone surrogate
    // becomes U+FFFD, while the pair 3D D8 00 DE becomes U+1F600. Up to 65,536 bytes are accepted:
    // 32,768 letters just fit, and 65,537 bytes give the too-large text. Literals that hold zero
    // bytes need the s suffix, or they would end at the first zero.
    std::optional<std::string> report;  // bytes of the report file, written before the run
    // Compared exactly: the modes print their text without a closing line feed.
    std::string out;
    std::string err;
    // Preparation gives 0 when finished, 23 when cancelled and 10 when failed. A failure whose
    // text contains DESKTOP_ACCOUNT_MISMATCH anywhere, even behind "setup: ", gives 13 instead.
    int exit_code;
    // The full list in order. A dash as owner means no window: "0x1F" and "x" don't parse as a
    // number, and the mode still runs without an owner.
    std::vector<std::string> calls;
    bool app_started;
    // One entry for each dialog shown. On a normal start it joins the probe error and the
    // preparation error, so a second round must show the second pair and not repeat the first.
    std::vector<std::string> failure_texts;
};

using namespace std::string_literals;

// Serves both as the scripted refusal and as the expected output, since the text has to pass
// through unchanged.
const std::string kMismatch = "DESKTOP_ACCOUNT_MISMATCH: 当前进程与桌面会话不属于同一账户";
// The entry code supplies this text itself: a cancelled preparation that carries the message
// "ignored" still prints this one.
const std::string kCancelled = "PREPARATION_CANCELLED: 用户已取消组件准备";

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Rows are grouped by mode, and most groups end with a row whose argument count is wrong and which
// must start the application. An account refusal ends the check and prepare modes before any probe
// or preparation, so "account" is then the only call. The normal start and the download never ask
// for the account. An unreadable report does not stop the error mode: the dialog opens with the
// reason in place of the text.
std::vector<Case> cases() {
    return {
        // The normal start and its runtime presence loop.
        {"NoArgumentsStartsTheApp", {}, {}, {}, "", "", 0, {"probe"}, true, {}},
        {"MissingRuntimePreparedThenStarts",
         {},
         {.probes = {std::unexpected("PROBE_ERR"), std::string("6.4.2")}},
         {},
         "",
         "",
         0,
         {"probe", "prepare interactive=1 owner=-", "probe"},
         true,
         {}},
        {"CancelledPreparationEndsWithoutTheApp",
         {},
         {.probes = {std::unexpected("PROBE_ERR")}, .preparations = {Preparation{Status::Cancelled, ""}}},
         {},
         "",
         "",
         0,
         {"probe", "prepare interactive=1 owner=-"},
         false,
         {}},
        {"FailedPreparationRetriedFromTheProbe",
         {},
         {.probes = {std::unexpected("PROBE_ERR"), std::unexpected("PROBE_ERR2")},
          .preparations = {Preparation{Status::Failed, "PREP_ERR"}, Preparation{Status::Failed, "PREP_ERR2"}},
          .failure_answers = {20, 22}},
         {},
         "",
         "",
         0,
         {"probe", "prepare interactive=1 owner=-", "failure owner=-", "probe",
          "prepare interactive=1 owner=-", "failure owner=-"},
         false,
         {"阶段：启动前检测\r\nPROBE_ERR\r\n自动准备：PREP_ERR",
          "阶段：启动前检测\r\nPROBE_ERR2\r\n自动准备：PREP_ERR2"}},
        {"RetryAfterFailureCanStartTheApp",
         {},
         {.probes = {std::unexpected("PROBE_ERR"), std::string("6.4.2")},
          .preparations = {Preparation{Status::Failed, "PREP_ERR"}},
          .failure_answers = {20}},
         {},
         "",
         "",
         0,
         {"probe", "prepare interactive=1 owner=-", "failure owner=-", "probe"},
         true,
         {"阶段：启动前检测\r\nPROBE_ERR\r\n自动准备：PREP_ERR"}},
        {"InvalidUtf8FirstArgumentIsNoMode", {"\xC0\xAF"}, {}, {}, "", "", 0, {"probe"}, true, {}},
        {"UnknownSwitchIsNoMode", {"--tivelark-autostart"}, {}, {}, "", "", 0, {"probe"}, true, {}},

        // The uninstall clean-up switch, only first.
        {"CleanupUnavailable",
         {"--tivelark-uninstall-cleanup", "--delete-data"},
         {},
         {},
         "",
         "卸载清理不可用：此版本未包含卸载清理\n",
         7,
         {},
         false,
         {}},
        {"CleanupSwitchNotFirstIsNoMode",
         {"--delete-data", "--tivelark-uninstall-cleanup"},
         {},
         {},
         "",
         "",
         0,
         {"probe"},
         true,
         {}},

        // --tivelark-check-webview2: exactly one argument.
        {"CheckReportsTheVersion",
         {"--tivelark-check-webview2"},
         {},
         {},
         "6.4.2",
         "",
         0,
         {"account", "probe"},
         false,
         {}},
        {"CheckRefusedByTheAccount",
         {"--tivelark-check-webview2"},
         {.account = std::unexpected(kMismatch)},
         {},
         kMismatch,
         "",
         13,
         {"account"},
         false,
         {}},
        {"CheckProbeFails",
         {"--tivelark-check-webview2"},
         {.probes = {std::unexpected("QTWEBENGINE_PROCESS_MISSING: x")}},
         {},
         "QTWEBENGINE_PROCESS_MISSING: x",
         "",
         10,
         {"account", "probe"},
         false,
         {}},
        {"CheckWithExtraArgumentStartsNormally",
         {"--tivelark-check-webview2", "extra"},
         {},
         {},
         "",
         "",
         0,
         {"probe"},
         true,
         {}},

        // --tivelark-download-webview2: exactly two.
        {"DownloadVerified",
         {"--tivelark-download-webview2", "/tmp/runtime-setup"},
         {},
         {},
         "MICROSOFT_RUNTIME_VERIFIED",
         "",
         0,
         {"download /tmp/runtime-setup"},
         false,
         {}},
        {"DownloadFails",
         {"--tivelark-download-webview2", "/tmp/runtime-setup"},
         {.download = std::unexpected("RUNTIME_DOWNLOAD_UNSUPPORTED: y")},
         {},
         "RUNTIME_DOWNLOAD_UNSUPPORTED: y",
         "",
         10,
         {"download /tmp/runtime-setup"},
         false,
         {}},
        {"DownloadWithoutDestinationStartsNormally",
         {"--tivelark-download-webview2"},
         {},
         {},
         "",
         "",
         0,
         {"probe"},
         true,
         {}},

        // --tivelark-prepare-webview2 (owner window) and -silent.
        {"PrepareWithOwner",
         {"--tivelark-prepare-webview2", "123456"},
         {},
         {},
         "6.4.2",
         "",
         0,
         {"account", "prepare interactive=1 owner=123456"},
         false,
         {}},
        {"PrepareOwnerThatDoesNotParse",
         {"--tivelark-prepare-webview2", "0x1F"},
         {},
         {},
         "6.4.2",
         "",
         0,
         {"account", "prepare interactive=1 owner=-"},
         false,
         {}},
        {"PrepareRefusedByTheAccount",
         {"--tivelark-prepare-webview2", "1"},
         {.account = std::unexpected(kMismatch)},
         {},
         kMismatch,
         "",
         13,
         {"account"},
         false,
         {}},
        {"PrepareCancelled",
         {"--tivelark-prepare-webview2", "1"},
         {.preparations = {Preparation{Status::Cancelled, "ignored"}}},
         {},
         kCancelled,
         "",
         23,
         {"account", "prepare interactive=1 owner=1"},
         false,
         {}},
        {"PrepareFailed",
         {"--tivelark-prepare-webview2", "1"},
         {.preparations = {Preparation{Status::Failed, "PREP_ERR"}}},
         {},
         "PREP_ERR",
         "",
         10,
         {"account", "prepare interactive=1 owner=1"},
         false,
         {}},
        {"PrepareFailureNamingTheAccountMismatch",
         {"--tivelark-prepare-webview2", "1"},
         {.preparations = {Preparation{Status::Failed, "setup: DESKTOP_ACCOUNT_MISMATCH"}}},
         {},
         "setup: DESKTOP_ACCOUNT_MISMATCH",
         "",
         13,
         {"account", "prepare interactive=1 owner=1"},
         false,
         {}},
        {"PrepareSilent",
         {"--tivelark-prepare-webview2-silent"},
         {},
         {},
         "6.4.2",
         "",
         0,
         {"account", "prepare interactive=0 owner=-"},
         false,
         {}},
        {"PrepareSilentCancelled",
         {"--tivelark-prepare-webview2-silent"},
         {.preparations = {Preparation{Status::Cancelled, ""}}},
         {},
         kCancelled,
         "",
         23,
         {"account", "prepare interactive=0 owner=-"},
         false,
         {}},
        {"PrepareSilentWithExtraArgumentStartsNormally",
         {"--tivelark-prepare-webview2-silent", "5"},
         {},
         {},
         "",
         "",
         0,
         {"probe"},
         true,
         {}},

        // --tivelark-webview2-error: exactly three; the dialog's button is the exit code.
        {"ReportWithBom",
         {"--tivelark-webview2-error", "{report}", "77"},
         {.failure_answers = {21}},
         utf16le(u"安装失败：0x80070005", true),
         "",
         "",
         21,
         {"failure owner=77"},
         false,
         {"安装失败：0x80070005"}},
        {"ReportWithoutBomAndOddLastByte",
         {"--tivelark-webview2-error", "{report}", "x"},
         {.failure_answers = {22}},
         utf16le(u"ok", false) + "\x41",
         "",
         "",
         22,
         {"failure owner=-"},
         false,
         {"ok"}},
        {"ReportWithInvalidUtf16",
         {"--tivelark-webview2-error", "{report}", "1"},
         {},
         utf16le(u"a", true) + "\x00\xD8"s + utf16le(u"b", false) + "\x00\xDC"s + "\x3D\xD8\x00\xDE"s +
             "\x00\xD8"s,
         "",
         "",
         23,
         {"failure owner=1"},
         false,
         {"a\uFFFDb\uFFFD\U0001F600\uFFFD"}},
        {"ReportOfExactlyTheLimitIsRead",
         {"--tivelark-webview2-error", "{report}", "1"},
         {},
         utf16le(std::u16string(32768, u'A'), false),
         "",
         "",
         23,
         {"failure owner=1"},
         false,
         {std::string(32768, 'A')}},
        {"ReportOneByteOverTheLimit",
         {"--tivelark-webview2-error", "{report}", "1"},
         {},
         std::string(65537, 'A'),
         "",
         "",
         23,
         {"failure owner=1"},
         false,
         {"INSTALLER_REPORT_TOO_LARGE"}},
        {"ReportMissing",
         {"--tivelark-webview2-error", "/nonexistent/quorvelle-report.txt", "1"},
         {},
         {},
         "",
         "",
         23,
         {"failure owner=1"},
         false,
         {"INSTALLER_REPORT_UNAVAILABLE: No such file or directory"}},
        {"ReportIsAFolder",
         {"--tivelark-webview2-error", "/", "1"},
         {},
         {},
         "",
         "",
         23,
         {"failure owner=1"},
         false,
         {"INSTALLER_REPORT_UNAVAILABLE: Is a directory"}},
        {"ReportWithoutOwnerArgumentStartsNormally",
         {"--tivelark-webview2-error", "{report}"},
         {},
         utf16le(u"x", true),
         "",
         "",
         0,
         {"probe"},
         true,
         {}},
    };
}

class EntryTest : public ::testing::TestWithParam<Case> {
  protected:
    void TearDown() override {
        // Runs after a failed check too, so no report stays behind. Rows without a report leave
        // the path empty and have nothing to remove.
        if (!report_path_.empty())
            std::filesystem::remove(report_path_);
    }
    std::filesystem::path report_path_;
};

TEST_P(EntryTest, DispatchesByTheFirstArgument) {
    const Case& c = GetParam();
    // A copy, because the row is const and the placeholder must be replaced by the real path.
    std::vector<std::string> args = c.args;
    if (c.report) {
        // The row name is unique within the suite, so rows run at the same time in separate
        // processes don't overwrite each other's file.
        report_path_ = std::filesystem::temp_directory_path() / fmt::format("quorvelle-entry-{}.txt", c.name);
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the run reads them. Binary mode keeps them unchanged.
        std::ofstream(report_path_, std::ios::binary) << *c.report;
        for (auto& arg : args) {
            if (arg == "{report}")
                arg = report_path_.string();
        }
    }

    fakes::FakeWebviewRuntime runtime;
    // The whole script has to be in place before run_entry, which uses up the answers as it goes.
    runtime.account = c.runtime.account;
    runtime.probes = c.runtime.probes;
    runtime.download = c.runtime.download;
    runtime.preparations = c.runtime.preparations;
    runtime.failure_answers = c.runtime.failure_answers;
    RecordingConsole console;
    bool app_started = false;
    // The clean-up callback is left empty here, which is why the clean-up row expects exit code 7
    // and a message on the error stream.
    EntryServices services{runtime, console, {}, [&] {
                               app_started = true;
                               return 0;
                           }};

    const int code = run_entry(args, services);

    EXPECT_EQ(code, c.exit_code);
    EXPECT_EQ(console.out_text, c.out);
    EXPECT_EQ(console.err_text, c.err);
    // Whole lists are compared, so an additional probe or a changed order fails as surely as an
    // absent call.
    EXPECT_EQ(runtime.calls, c.calls);
    EXPECT_EQ(app_started, c.app_started);
    EXPECT_EQ(runtime.failure_texts, c.failure_texts);
    // These modes end the process right after printing, so text left in a buffer might not reach
    // the caller. Rows without output make no demand on flushing.
    if (!c.out.empty()) {
        EXPECT_GE(console.flushes, 1) << "the mode's text must be flushed";
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, EntryTest, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EntryCleanup, HandsTheOptionsBehindTheSwitchToTheCleanup) {
    fakes::FakeWebviewRuntime runtime;
    RecordingConsole console;
    std::vector<std::string> received;
    EntryServices services{runtime, console,
                           [&](std::span<const std::string> options) {
                               received.assign(options.begin(), options.end());
                               return 9;
                           },
                           [] { return 0; }};
    const std::vector<std::string> args = {"--tivelark-uninstall-cleanup", "--cleanup-report", "/tmp/r",
                                           "--delete-data"};

    // The switch itself is not passed on, the options keep their order and the callback's 9 is
    // returned unchanged. The empty call list shows that the clean-up neither probes nor prepares
    // the runtime.
    EXPECT_EQ(run_entry(args, services), 9);
    EXPECT_EQ(received, (std::vector<std::string>{"--cleanup-report", "/tmp/r", "--delete-data"}));
    EXPECT_TRUE(runtime.calls.empty());
}

TEST(EntryApp, TheApplicationsExitCodeIsTheProcessExitCode) {
    fakes::FakeWebviewRuntime runtime;
    RecordingConsole console;
    // A value other than 0 tells a code that was passed through from a fixed success. No arguments
    // and a runtime that is present lead straight to the application.
    EntryServices services{runtime, console, {}, [] { return 4; }};
    EXPECT_EQ(run_entry({}, services), 4);
}

}  // namespace
}  // namespace quorvelle::shell
