#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QtGlobal>

#include "account/web_engine_access.h"
#include "app/application_builder.h"
#include "app/devtools_port.h"
#include "app/dialogs.h"
#include "app/embedded_front_end.h"
#include "app/lifecycle_host.h"
#include "app/qt_application.h"
#include "app/url_schemes.h"
#include "app/webview_prewarm.h"
#include "platform/linux/processes_linux.h"
#include "app/uninstall_cleanup_linux.h"
#include "platform/linux/webview_runtime_linux.h"
#include "shell/app_run.h"
#include "shell/entry.h"

namespace {

class StdConsole final : public quorvelle::platform::Console {
  public:
    void out(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stdout); }
    void flush_out() override { std::fflush(stdout); }
    void err(std::string_view text) override {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
};

// Everything the web engine and Qt read from the environment must be in place before either starts.
void prepare_environment() {
    // Docking and the window states need X11; on Wayland this runs through XWayland.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    const QByteArray given = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // The API setting is read again by the builder, which reports what it ignored.
    const quorvelle::store::EnvironmentLookup env = quorvelle::store::process_environment();
    const std::string host_rules = quorvelle::account::engine_host_rules(
        quorvelle::account::read_api_origin_config(env, quorvelle::store::local_app_data_folder(env)));
    const std::string flags = quorvelle::app::engine_flags(std::string_view(given.constData(), given.size()),
                                                           ::geteuid() == 0, host_rules);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", QByteArray(flags.data(), static_cast<qsizetype>(flags.size())));
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quorvelle;
    // The user's data is theirs alone: whatever this program or its web engine creates is private.
    platform::set_children_umask(::umask(077));
    prepare_environment();
    // A prompt on behalf of a running copy: nothing else of the program starts.
    if (argc > 1 && std::string_view(argv[1]) == app::kMessageBoxMode)
        return app::run_message_box_mode(argc, argv);
    // Held until the program ends: the port stays ours until the engine listens on it.
    auto devtools_port = app::reserve_devtools_port();
    if (!devtools_port)
        std::fprintf(stderr, "%s\n", devtools_port.error().c_str());
    app::register_url_schemes();

    app::LazyApplication application(argc, argv);
    platform::LinuxProcesses processes;
    app::QtMessageDialogs dialogs(application);
    platform::QtWebEngineRuntime runtime([&application](std::string_view text, std::optional<std::uint64_t>) {
        return app::show_runtime_failure(application, text);
    });
    StdConsole console;

    const std::vector<std::string> all_args(argv, argv + argc);
    shell::EntryServices services{
        .runtime = runtime,
        .console = console,
        .uninstall_cleanup = app::linux_uninstall_cleanup(console, processes),
        .app_run =
            [&] {
                application.get();
                app::QtApplicationBuilder builder(processes, app::embedded_front_end());
                return shell::app_run(all_args, processes, dialogs, builder);
            },
    };
    const std::vector<std::string> args(all_args.begin() + (argc > 0 ? 1 : 0), all_args.end());
    return shell::run_entry(args, services);
}
