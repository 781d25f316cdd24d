/*
 * Picks between one-shot command-line modes and the normal start, and turns the outcome into the
 * process exit code. `run_entry` looks at the first argument in a fixed order: clean-up, failure
 * report, then the runtime modes, whose text goes to the console and whose `ModeResult` is mapped
 * to a code. Arguments that match no mode, including a known switch with the wrong number of
 * arguments, fall through to the presence loop. That loop probes for the runtime, prepares it when
 * the probe fails, and calls `app_run` only after a probe has succeeded.
 */
#include "shell/entry.h"

#include "util/text_files.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>

#include <fmt/core.h>

namespace quorvelle::shell {
namespace {

constexpr std::string_view kUninstallCleanup = "--tivelark-uninstall-cleanup";
constexpr std::string_view kCheck = "--tivelark-check-webview2";
constexpr std::string_view kDownload = "--tivelark-download-webview2";
constexpr std::string_view kPrepare = "--tivelark-prepare-webview2";
constexpr std::string_view kPrepareSilent = "--tivelark-prepare-webview2-silent";
constexpr std::string_view kFailureReport = "--tivelark-webview2-error";

constexpr std::size_t kReportLimit = 65536;
constexpr int kRetryButton = 20;

constexpr int kExitSuccess = 0;
constexpr int kExitFailed = 10;
constexpr int kExitAccountMismatch = 13;
constexpr int kExitCancelled = 23;
constexpr int kExitCleanupUnavailable = 7;

struct ModeResult {
    bool ok = false;
    std::string text;
};


// The lead byte carries the length mark and the top bits, and each following byte carries six more
// bits behind 10. U+20AC takes the three-byte branch: 0xE0|2, 0x80|2, 0x80|0x2C gives E2 82 AC.
// Surrogates are not filtered here; the caller replaces them first.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The installer writes its report as UTF-16LE; a broken surrogate must not hide the rest of the text.
std::string decode_utf16le(std::string_view bytes) {
    // The byte order mark is optional: without one the bytes are still read as little-endian.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        bytes.remove_prefix(2);
    }
    // The division rounds down, so an odd last byte is dropped and `unit_at` never reads past the
    // end.
    const std::size_t units = bytes.size() / 2;
    auto unit_at = [&](std::size_t index) {
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * index]) |
                                     (static_cast<unsigned char>(bytes[2 * index + 1]) << 8));
    };
    std::string out;
    // Three bytes per unit is the upper bound: a lone unit needs at most three, and a surrogate
    // pair needs four for its two units.
    out.reserve(units * 3);
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t unit = unit_at(i);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
            const char16_t low = unit_at(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half gives ten bits above 0x10000. For D83D DE00: 0x3D << 10 is 0xF400,
                // plus 0x200 is 0xF600, plus 0x10000 is U+1F600.
                append_utf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // A half without its partner becomes U+FFFD and uses up one unit only, so the unit after
        // it is still decoded on its own.
        append_utf8(out, (unit >= 0xD800 && unit <= 0xDFFF) ? char32_t{0xFFFD} : char32_t{unit});
    }
    return out;
}

std::string io_error_text(int error) {
    return std::generic_category().message(error);
}

// Reads one byte past the limit so that an oversized report is told apart without reading it whole.
std::string failure_report_text(const std::string& path) {
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    // Cleared so that a leftover value cannot be reported as the cause; if the failing call sets
    // nothing, ENOENT or EIO stands in.
    errno = 0;
    std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return fmt::format("INSTALLER_REPORT_UNAVAILABLE: {}", io_error_text(errno ? errno : ENOENT));
    std::string bytes(kReportLimit + 1, '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // A read may return fewer bytes than asked, so the loop goes on until the buffer is full
        // or a read gives nothing; `ferror` then tells a failure from the end of the file.
        const std::size_t got = std::fread(bytes.data() + filled, 1, bytes.size() - filled, file.get());
        if (got == 0)
            break;
        filled += got;
    }
    if (std::ferror(file.get())) {
        return fmt::format("INSTALLER_REPORT_UNAVAILABLE: {}", io_error_text(errno ? errno : EIO));
    }
    if (filled > kReportLimit)
        return "INSTALLER_REPORT_TOO_LARGE";
    bytes.resize(filled);
    return decode_utf16le(bytes);
}

// Decimal only: a handle that does not parse means no owner window.
std::optional<std::uint64_t> parse_owner_window(std::string_view text) {
    std::uint64_t value = 0;
    const auto* end = text.data() + text.size();
    auto [next, error] = std::from_chars(text.data(), end, value, 10);
    // `from_chars` stops at the first character it cannot use, so "12x" gives 12 with `next` short
    // of `end` and is refused. A sign, leading white space or a value beyond 64 bits is refused
    // too, while "0" parses as the number 0.
    if (text.empty() || error != std::errc() || next != end)
        return std::nullopt;
    return value;
}

ModeResult prepare_mode(platform::WebviewRuntime& runtime, bool interactive,
                        std::optional<std::uint64_t> owner_window) {
    // The account check comes first, so a mismatch ends the mode before any preparation starts.
    if (auto account = runtime.check_setup_desktop_account(); !account)
        return {false, account.error()};
    auto preparation = runtime.prepare_runtime(interactive, owner_window);
    switch (preparation.status) {
        case platform::WebviewRuntime::PreparationStatus::Finished:
            return {true, std::move(preparation.text)};
        case platform::WebviewRuntime::PreparationStatus::Cancelled:
            return {false, "PREPARATION_CANCELLED: 用户已取消组件准备"};
        case platform::WebviewRuntime::PreparationStatus::Failed:
            break;
    }
    return {false, std::move(preparation.text)};
}

// Reads the kind of failure from the text. The mismatch mark may stand anywhere in it, but the
// cancel mark must open it, exactly as `prepare_mode` writes it; rewording that text would turn 23
// into 10.
int mode_exit_code(const ModeResult& result) {
    if (result.ok)
        return kExitSuccess;
    if (result.text.find("DESKTOP_ACCOUNT_MISMATCH") != std::string::npos)
        return kExitAccountMismatch;
    if (result.text.starts_with("PREPARATION_CANCELLED:"))
        return kExitCancelled;
    return kExitFailed;
}

// The one-shot runtime modes; nullopt when the arguments name none of them.
std::optional<ModeResult> run_runtime_mode(std::span<const std::string> args,
                                           platform::WebviewRuntime& runtime) {
    const std::string_view mode = args[0];
    // `args` must not be empty, which `run_entry` ensures. Each mode also fixes its argument
    // count, so a check switch with an extra argument gives nullopt rather than an error.
    if (mode == kCheck && args.size() == 1) {
        if (auto account = runtime.check_setup_desktop_account(); !account)
            return ModeResult{false, account.error()};
        auto version = runtime.probe_runtime_version();
        if (!version)
            return ModeResult{false, version.error()};
        return ModeResult{true, *version};
    }
    if (mode == kDownload && args.size() == 2) {
        if (auto downloaded = runtime.download_verified_installer(args[1]); !downloaded) {
            return ModeResult{false, downloaded.error()};
        }
        return ModeResult{true, "MICROSOFT_RUNTIME_VERIFIED"};
    }
    // An owner window that does not parse does not stop the preparation; it runs interactively
    // without an owner.
    if (mode == kPrepare && args.size() == 2)
        return prepare_mode(runtime, true, parse_owner_window(args[1]));
    if (mode == kPrepareSilent && args.size() == 1)
        return prepare_mode(runtime, false, std::nullopt);
    return std::nullopt;
}

int runtime_presence_loop(EntryServices& services) {
    auto& runtime = services.runtime;
    for (;;) {
        auto version = runtime.probe_runtime_version();
        if (version)
            return services.app_run ? services.app_run() : kExitSuccess;
        auto preparation = runtime.prepare_runtime(true, std::nullopt);
        // A finished preparation is not taken as proof: the next round probes again, and only a
        // version found there starts the application.
        if (preparation.status == platform::WebviewRuntime::PreparationStatus::Finished)
            continue;
        if (preparation.status == platform::WebviewRuntime::PreparationStatus::Cancelled)
            return kExitSuccess;
        const std::string text =
            fmt::format("阶段：启动前检测\r\n{}\r\n自动准备：{}", version.error(), preparation.text);
        // Only the retry answer, 20, starts another round; any other answer ends the run with the
        // success code, as cancelling does.
        if (runtime.show_runtime_failure(text, std::nullopt) != kRetryButton)
            return kExitSuccess;
    }
}

}  // namespace

int run_entry(std::span<const std::string> args, EntryServices& services) {
    if (!args.empty() && args[0] == kUninstallCleanup) {
        if (!services.uninstall_cleanup) {
            services.console.err("卸载清理不可用：此版本未包含卸载清理\n");
            return kExitCleanupUnavailable;
        }
        return services.uninstall_cleanup(args.subspan(1));
    }
    // An argument that is not valid UTF-8 cannot name one of these modes, so it goes straight to
    // the presence loop.
    if (!args.empty() && util::is_valid_utf8(args[0])) {
        if (args[0] == kFailureReport && args.size() == 3) {
            const std::string text = failure_report_text(args[1]);
            // The dialog's own answer becomes the exit code, so choosing retry ends this process
            // with 20.
            return services.runtime.show_runtime_failure(text, parse_owner_window(args[2]));
        }
        if (auto result = run_runtime_mode(args, services.runtime)) {
            services.console.out(result->text);
            // Flushed before the code is returned, so the text is out by the time the process
            // ends.
            services.console.flush_out();
            return mode_exit_code(*result);
        }
    }
    return runtime_presence_loop(services);
}

}  // namespace quorvelle::shell
