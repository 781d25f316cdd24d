#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace quorvelle::util {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view text);

// One code point of UTF-8 from the front of `text`, U+FFFD for an invalid sequence (one byte consumed).
[[nodiscard]] char32_t next_code_point(std::string_view& text);
void append_utf8(std::string& out, char32_t point);
// `bytes` as UTF-8, each invalid sequence replaced by U+FFFD.
[[nodiscard]] std::string lossy_utf8(std::string_view bytes);

// Surrounding ASCII white space (space, tab, line feed, carriage return, form feed, vertical tab) removed.
[[nodiscard]] std::string_view trim_ascii_space(std::string_view text);
// The `count` decimal digits of `text` from `at` as a number; none when one is missing or not a digit.
[[nodiscard]] std::optional<int> fixed_digits(std::string_view text, std::size_t at, std::size_t count);

// Surrounding white space (ASCII and Unicode spaces) removed.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

// Whether a read may go through `path` when it is itself a symbolic link; a refused link fails with
// the system's "too many levels of symbolic links".
enum class FinalLink { follow, refuse };

// The whole file; the error keeps the system's code so that a missing file can be told apart.
[[nodiscard]] std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path,
                                                                          FinalLink link = FinalLink::follow);

// The whole file, or none when it does not exist.
[[nodiscard]] std::expected<std::optional<std::string>, std::error_code> read_file_if_present(
    const std::filesystem::path& path, FinalLink link = FinalLink::follow);

// Writes all of `bytes` to the open descriptor, going on after short or interrupted writes; the
// system's code of the first failure.
[[nodiscard]] std::error_code write_all(int fd, std::string_view bytes);

}  // namespace quorvelle::util
