#pragma once

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "fakes/temp_folder.h"

namespace quorvelle::fakes {

// Lays out a tree under `root` from short entries: "a/b.txt=text" a file, "a/c/" a folder,
// "a/link@/elsewhere" a symbolic link to the path after "@".
inline void make_tree(const std::filesystem::path& root, std::initializer_list<std::string_view> entries) {
    namespace fs = std::filesystem;
    for (std::string_view entry : entries) {
        if (auto at = entry.find('@'); at != std::string_view::npos) {
            const fs::path link = root / std::string(entry.substr(0, at));
            fs::create_directories(link.parent_path());
            fs::create_symlink(std::string(entry.substr(at + 1)), link);
        } else if (entry.ends_with('/')) {
            fs::create_directories(root / std::string(entry));
        } else {
            const auto equals = entry.find('=');
            const std::string name(entry.substr(0, equals));
            write_file(root / name,
                       equals == std::string_view::npos ? std::string_view() : entry.substr(equals + 1));
        }
    }
}

// Every entry below `root`, relative: folders end with "/", links with "@", files with "=" and their text.
inline std::set<std::string> tree_of(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::set<std::string> entries;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(root, error)))
        return entries;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const std::string relative = it->path().lexically_relative(root).string();
        const fs::file_status status = it->symlink_status();
        if (fs::is_symlink(status))
            entries.insert(relative + "@");
        else if (fs::is_directory(status))
            entries.insert(relative + "/");
        else
            entries.insert(relative + "=" + read_file(it->path()));
    }
    return entries;
}

// The permission bits of `path` (following a link); all ones when it cannot be examined.
inline unsigned mode_of(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0xffffffffu;
}

}  // namespace quorvelle::fakes
