/*
 * Lets command code on a worker thread use the Qt file dialogs: each request is translated into
 * the dialog's options, the dialog runs on the main thread, and the worker waits for the choice.
 * The same unit registers this adapter and the desktop opener in the application's states.
 */
#include "app/editor_file_dialogs.h"

#include <memory>

#include "platform/linux/opener_linux.h"

namespace quorvelle::app {

namespace {

std::vector<DialogFilter> dialog_filters(const std::vector<platform::FileFilter>& filters) {
    std::vector<DialogFilter> result;
    for (const platform::FileFilter& filter : filters)
        result.push_back({filter.name, filter.extensions});
    return result;
}

}  // namespace

std::vector<std::string> QtNativeFileDialogs::open_files(const platform::OpenFileRequest& request) {
    OpenDialogOptions options{.title = request.title,
                              .default_path = {},
                              .multiple = request.multiple,
                              .directory = false,
                              .filters = dialog_filters(request.filters),
                              .resolve_symlinks = request.resolve_symlinks};
    std::vector<std::string> chosen;
    // The lambda writes into locals of this frame by reference, which holds only because the call
    // waits for it to finish. A cancelled dialog leaves the vector empty.
    app_.run_on_main_and_wait([&] { chosen = dialogs_.open(request.owner_label, options); });
    return chosen;
}

std::optional<std::string> QtNativeFileDialogs::save_file(const platform::SaveFileRequest& request) {
    SaveDialogOptions options{.title = request.title,
                              .default_path = request.file_name,
                              .filters = dialog_filters(request.filters)};
    std::optional<std::string> chosen;
    app_.run_on_main_and_wait([&] { chosen = dialogs_.save(request.owner_label, options); });
    return chosen;
}

// The adapter keeps references to both arguments, so they must outlive it. Each object is passed
// as a shared_ptr to its interface, not to the concrete class.
void manage_editor_file_services(commands::AppHandle& app, FileDialogs& dialogs) {
    app.states().manage(
        std::shared_ptr<platform::NativeFileDialogs>(std::make_shared<QtNativeFileDialogs>(app, dialogs)));
    app.states().manage(std::shared_ptr<platform::Opener>(std::make_shared<platform::XdgOpener>()));
}

}  // namespace quorvelle::app
