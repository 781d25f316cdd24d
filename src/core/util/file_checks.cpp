/*
 * Asks std::filesystem through its error-code overloads and drops the code, so a failed look reads
 * as false.
 */
#include "util/file_checks.h"

namespace quorvelle::util {

namespace fs = std::filesystem;

bool exists_quietly(const fs::path& path) {
    std::error_code error;
    // A failed look gives a status of type none, for which exists() is false.
    return fs::exists(fs::symlink_status(path, error));
}

bool is_file_quietly(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool is_folder_quietly(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

}  // namespace quorvelle::util
