#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvelle::shell {

// The names of the guard, from the application identifier: the lock file and the local socket.
inline constexpr std::string_view kInstanceLockTemplate = "{}-sim";
inline constexpr std::string_view kInstanceSocketTemplate = "{}-sic";
// A hand-over frame: tag, then the text's length, both 32-bit little-endian, then the UTF-8 text.
inline constexpr std::uint32_t kHandOverTag = 1542;
inline constexpr std::size_t kHandOverHeaderBytes = 8;
inline constexpr std::size_t kHandOverLimit = 1048576;

inline constexpr std::string_view kInstanceNotReady =
    "已有进程尚未准备好接收打开请求；本次未启动重复进程，请稍后重新打开。";
inline constexpr std::string_view kInstanceRefusedTemplate = "已运行的程序未确认打开请求（reply={}）；本次未启动重复进程。";
inline constexpr std::string_view kInstanceUnreachableTemplate = "无法唤出已运行的程序（{}）；本次未启动重复进程。";
inline constexpr std::string_view kInstanceLockFailedTemplate = "无法创建应用启动锁（errno={}）：{}";

struct HandOver {
    std::string working_folder;
    std::vector<std::string> args;  // the program path first
};

// "cwd|arg0|arg1…"; the working folder is empty when unknown or not valid UTF-8.
[[nodiscard]] std::string hand_over_text(std::string_view working_folder, std::span<const std::string> args);
[[nodiscard]] std::vector<std::uint8_t> hand_over_frame(std::string_view text);

// The header's announced length when the tag is right and the length is 1 to 1 MiB; none otherwise.
[[nodiscard]] std::optional<std::size_t> hand_over_length(std::span<const std::uint8_t> header);
// The text split at every "|" when it is valid UTF-8; none otherwise.
[[nodiscard]] std::optional<HandOver> read_hand_over(std::string_view text);
[[nodiscard]] bool valid_utf8(std::string_view text);

}  // namespace quorvelle::shell
