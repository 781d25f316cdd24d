#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_handle.h"
#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "platform/auxiliary_windows.h"
#include "windows/shared_window_states.h"
#include "windows/window_events.h"

namespace quorvelle::windows {

inline constexpr std::string_view kImagePreviewWindow = "note-image-preview";
inline constexpr std::string_view kPreviewBadFormat = "图片格式无效";
inline constexpr std::string_view kPreviewTooLarge = "图片超过预览大小限制";
inline constexpr std::string_view kPreviewBadId = "图片标识无效";
inline constexpr std::string_view kPreviewWindowMissing = "图片预览窗口尚未就绪，请稍后重试";
inline constexpr std::string_view kPreviewStateUnavailable = "图片预览状态暂时不可用";
inline constexpr std::string_view kPreviewWrongWindow = "无效的图片预览窗口";
inline constexpr std::size_t kPreviewMaxBase64Chars = 2'800'000;
inline constexpr std::size_t kPreviewMaxBytes = 2'097'152;
inline constexpr std::size_t kPreviewMaxSiblings = 100;
inline constexpr unsigned kPreviewReadyWatchdogMs = 10000;
inline constexpr std::uint64_t kPreviewReturnHoldMs = 4000;
// The preview window's timers on the desktop's clock.
inline constexpr unsigned kPreviewWatchdogTimer = 1;
inline constexpr unsigned kPreviewFocusTimer = 2;

struct PreviewStatus {
    bool open = false;
    bool keeps_panel_open = false;
};

// The window's attributes; owned by "main" when that window exists.
[[nodiscard]] platform::AuxiliaryWindowSpec image_preview_window_spec(bool main_exists);
// Main thread; makes the window hidden unless it exists.
[[nodiscard]] Result<> build_image_preview_window(platform::AuxiliaryWindows& windows);

// A data URL of a PNG, JPEG or WebP picture of at most 2 MiB.
[[nodiscard]] Result<> check_preview_image_src(std::string_view src);
// 32 hexadecimal digits, either case.
[[nodiscard]] bool is_preview_attachment_id(std::string_view id);
// Valid ids only, the first 100 of them, repeats dropped, the shown id appended when missing.
[[nodiscard]] std::vector<std::string> clean_preview_siblings(const std::vector<std::string>& ids,
                                                              std::string_view shown);
// A stored picture may be shown: the store open and the picture's to-do, step or unlocked note there.
[[nodiscard]] Result<> check_preview_access(commands::AppState& state, std::string_view id);

// Inner size and outer position of the window on a monitor, physical pixels; 0.8 of the work area at
// most.
struct PreviewPlacement {
    long long x = 0;
    long long y = 0;
    long long width = 0;
    long long height = 0;
    friend bool operator==(const PreviewPlacement&, const PreviewPlacement&) = default;
};
[[nodiscard]] PreviewPlacement preview_placement(const platform::ScaledMonitor& monitor);

[[nodiscard]] PreviewStatus preview_status(const WindowPolicy& policy);
[[nodiscard]] commands::Json preview_status_json(const WindowPolicy& policy);
// The keys in the record's own order.
[[nodiscard]] std::string preview_payload_text(const NoteImagePreviewPayload& payload);
void clear_image_preview_state(WindowPolicy& policy);
void emit_image_preview_state(commands::AppHandle& app, const WindowPolicy& policy);

// The preview's close request hides it: the state cleared, "note-image-preview-closed" {returnToPanel}
// and the state emitted, the panel held for 4 s when the preview kept it open. Main thread.
void close_image_preview(commands::AppHandle& app, platform::AuxiliaryWindows& windows, WindowPolicy& policy);

[[nodiscard]] commands::Command show_note_image_preview_command();
[[nodiscard]] commands::Command note_image_preview_ready_command();
[[nodiscard]] commands::Command get_note_image_preview_payload_command();
[[nodiscard]] commands::Command note_image_preview_status_command();

}  // namespace quorvelle::windows
