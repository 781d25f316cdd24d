#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_dialogs.h"
#include "platform/opener.h"

namespace quorvelle::fakes {

// File dialogs whose user is a script: `on_open` and `on_save` run while the dialog is "open" (they
// may change the world meanwhile) and answer what the user chose. Requests are recorded.
class FakeFileDialogs : public platform::NativeFileDialogs {
  public:
    std::function<std::vector<std::string>(const platform::OpenFileRequest&)> on_open;
    std::function<std::optional<std::string>(const platform::SaveFileRequest&)> on_save;
    std::vector<platform::OpenFileRequest> opened;
    std::vector<platform::SaveFileRequest> saved;

    std::vector<std::string> open_files(const platform::OpenFileRequest& request) override {
        {
            std::lock_guard lock(mutex_);
            opened.push_back(request);
        }
        return on_open ? on_open(request) : std::vector<std::string>{};
    }
    std::optional<std::string> save_file(const platform::SaveFileRequest& request) override {
        {
            std::lock_guard lock(mutex_);
            saved.push_back(request);
        }
        return on_save ? on_save(request) : std::nullopt;
    }

  private:
    std::mutex mutex_;
};

// An opener that records what it was given and answers `file_result` / `url_result`.
class FakeOpener : public platform::Opener {
  public:
    std::expected<void, platform::OpenFailure> file_result;
    Result<> url_result;
    // Called with the file while it is being "opened", so a test can look at the copy.
    std::function<void(const std::filesystem::path&)> on_file;
    std::vector<std::filesystem::path> files;
    std::vector<std::string> urls;

    std::expected<void, platform::OpenFailure> open_file(const std::filesystem::path& file) override {
        files.push_back(file);
        if (on_file)
            on_file(file);
        return file_result;
    }
    Result<> open_url(std::string_view url) override {
        urls.emplace_back(url);
        return url_result;
    }
};

}  // namespace quorvelle::fakes
