/*
 * Answers whether the system's Qt WebEngine can be used, without installing anything. The version
 * probe first requires an executable helper process and then asks Qt for its Chromium version;
 * preparation is that probe with its result put into a status. The account check is separate and
 * compares the owner of the local X socket with the user of this process.
 */
#include "platform/linux/webview_runtime_linux.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QtWebEngineCore/qtwebenginecoreglobal.h>
#include <QLibraryInfo>
#include <QString>

#include <charconv>
#include <cstdlib>
#include <string>

#include <fmt/core.h>

#include "util/result.h"

namespace quorvelle::platform {
namespace {

constexpr std::string_view kPackageHint = "Qt WebEngine 由系统软件包提供，请安装 libqt6webenginecore6-bin";
constexpr int kQuitButton = 23;

// The display number of a local X display (":0", ":1.0", "unix:2"); nullopt for none or a remote one.
std::optional<unsigned> local_display_number(std::string_view display) {
    const auto colon = display.rfind(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const std::string_view host = display.substr(0, colon);
    if (!host.empty() && host != "unix")
        return std::nullopt;
    std::string_view rest = display.substr(colon + 1);
    rest = rest.substr(0, rest.find('.'));
    unsigned number = 0;
    auto [next, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    // The whole rest must be digits: "1a" stops early, and a number too large for `unsigned` sets
    // the error.
    if (rest.empty() || error != std::errc() || next != rest.data() + rest.size())
        return std::nullopt;
    return number;
}

}  // namespace

QtWebEngineRuntime::QtWebEngineRuntime(FailureDialog failure_dialog, Options options)
    : failure_dialog_(std::move(failure_dialog)), options_(std::move(options)) {}

std::filesystem::path QtWebEngineRuntime::helper_process_path() {
    // An empty variable counts as unset.
    if (const char* configured = std::getenv("QTWEBENGINEPROCESS_PATH"); configured && *configured) {
        return configured;
    }
    const QString folder = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath);
    return std::filesystem::path(folder.toStdString()) / "QtWebEngineProcess";
}

Result<> QtWebEngineRuntime::check_setup_desktop_account() {
    const char* display = std::getenv("DISPLAY");
    if (!display)
        return {};
    const auto number = local_display_number(display);
    if (!number)
        return {};
    const auto socket = options_.x11_socket_dir / fmt::format("X{}", *number);
    struct stat info {};
    // With no socket at that path there is no owner to compare, so the check passes.
    if (::stat(socket.c_str(), &info) != 0)
        return {};
    if (info.st_uid == 0 || info.st_uid == ::geteuid())
        return {};
    return std::unexpected(std::string("DESKTOP_ACCOUNT_MISMATCH: 当前进程与桌面会话不属于同一账户"));
}

Result<std::string> QtWebEngineRuntime::probe_runtime_version() {
    const auto helper = helper_process_path();
    struct stat info {};
    // The order matters: `info` is filled only when stat succeeds, and stat follows links, so a
    // link to a regular file is accepted.
    const bool usable =
        ::stat(helper.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(helper.c_str(), X_OK) == 0;
    if (!usable)
        return std::unexpected(
            fmt::format("QTWEBENGINE_PROCESS_MISSING: 找不到 QtWebEngineProcess（{}）", helper.string()));
    return usable_runtime_version(qWebEngineChromiumVersion());
}

// Fails at once and ignores the destination; the message names the package to install instead.
Result<> QtWebEngineRuntime::download_verified_installer(const std::filesystem::path&) {
    return std::unexpected(fmt::format("RUNTIME_DOWNLOAD_UNSUPPORTED: {}", kPackageHint));
}

// Both arguments are ignored, as nothing is shown or installed here. A failure joins the probe's
// reason with the package hint.
WebviewRuntime::Preparation QtWebEngineRuntime::prepare_runtime(bool, std::optional<std::uint64_t>) {
    auto version = probe_runtime_version();
    if (version)
        return {PreparationStatus::Finished, std::move(*version)};
    return {PreparationStatus::Failed, fmt::format("{}；{}", version.error(), kPackageHint)};
}

int QtWebEngineRuntime::show_runtime_failure(std::string_view text,
                                              std::optional<std::uint64_t> owner_window) {
    // An empty function cannot be called, so the quit answer stands in for the user's choice.
    if (!failure_dialog_)
        return kQuitButton;
    return failure_dialog_(text, owner_window);
}

}  // namespace quorvelle::platform
