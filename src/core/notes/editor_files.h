#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace quorvelle::notes {

// Images the user picked in an editor, by pick id, until the editor takes them.
struct ImagePicks {
    std::mutex mutex;
    std::map<std::string, std::filesystem::path> picks;
};

// Temporary copies of attachments handed to the system to open. Releasing the state deletes each copy
// and then its folder when that is empty; failures are ignored, since the copies live in a temporary
// folder anyway.
class OpenedCopies {
  public:
    OpenedCopies() = default;
    OpenedCopies(const OpenedCopies&) = delete;
    OpenedCopies& operator=(const OpenedCopies&) = delete;
    ~OpenedCopies();

    void add(std::filesystem::path copy);
    [[nodiscard]] std::vector<std::filesystem::path> copies() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::filesystem::path> copies_;
};

}  // namespace quorvelle::notes
