#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_manager.h"

namespace quorvelle::fakes {

// Records the folders it is asked to open; `result` is every answer.
class FakeFileManager : public platform::FileManager {
  public:
    std::expected<void, std::string> result;
    std::vector<std::filesystem::path> opened;

    [[nodiscard]] std::expected<void, std::string> open_folder(const std::filesystem::path& folder) override {
        opened.push_back(folder);
        return result;
    }
};

}  // namespace quorvelle::fakes
