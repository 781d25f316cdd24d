#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_manager.h"

namespace quorvelle::fakes {

// Records the folders it is asked to open and the files to show; `result` is every answer of
// `open_folder`, `shows_items` whether it offers to show a file selected.
class FakeFileManager : public platform::FileManager {
  public:
    std::expected<void, std::string> result;
    std::vector<std::filesystem::path> opened;
    bool shows_items = false;
    std::vector<std::filesystem::path> shown;

    [[nodiscard]] bool show_item(const std::filesystem::path& file) override {
        if (shows_items)
            shown.push_back(file);
        return shows_items;
    }

    [[nodiscard]] std::expected<void, std::string> open_folder(const std::filesystem::path& folder) override {
        opened.push_back(folder);
        return result;
    }
};

}  // namespace quorvelle::fakes
