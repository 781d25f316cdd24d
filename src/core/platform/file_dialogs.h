#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvelle::platform {

// One entry of a dialog's type list: a name and its extensions without dots ("*" for every file).
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct OpenFileRequest {
    std::string owner_label;  // the calling window, which the dialog is modal to
    std::string title;
    std::vector<FileFilter> filters;
    bool multiple = false;
    // False hands a chosen link over as the link itself, so the caller can refuse it.
    bool resolve_symlinks = true;
};

struct SaveFileRequest {
    std::string owner_label;
    std::string title;
    std::string file_name;  // proposed
    std::vector<FileFilter> filters;
};

// The system's file dialogs for work that runs off the main thread: each call shows the dialog on the
// main thread and blocks the calling thread until the user closes it. Never called with the store lock
// held.
class NativeFileDialogs {
  public:
    virtual ~NativeFileDialogs() = default;
    // The chosen paths in the dialog's order; empty when cancelled.
    virtual std::vector<std::string> open_files(const OpenFileRequest& request) = 0;
    // The chosen path; none when cancelled.
    virtual std::optional<std::string> save_file(const SaveFileRequest& request) = 0;
};

}  // namespace quorvelle::platform
