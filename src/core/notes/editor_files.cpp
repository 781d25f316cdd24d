#include "notes/editor_files.h"

namespace quorvelle::notes {

namespace fs = std::filesystem;

OpenedCopies::~OpenedCopies() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    // A lock still held means someone is adding a copy while the state goes: leave the files alone.
    if (!lock.owns_lock())
        return;
    for (const fs::path& copy : copies_) {
        std::error_code ignored;
        fs::remove(copy, ignored);
        // remove() deletes a folder only when it is empty.
        if (copy.has_parent_path())
            fs::remove(copy.parent_path(), ignored);
    }
}

void OpenedCopies::add(fs::path copy) {
    std::lock_guard lock(mutex_);
    copies_.push_back(std::move(copy));
}

std::vector<fs::path> OpenedCopies::copies() const {
    std::lock_guard lock(mutex_);
    return copies_;
}

}  // namespace quorvelle::notes
