#include "windows/privacy_surfaces.h"

#include "windows/image_preview.h"

namespace quorvelle::windows {

std::optional<std::uint64_t> bump_privacy_surface_token(WindowPolicy& policy) {
    if (!policy.surface_configured || policy.login_required)
        return std::nullopt;
    std::uint64_t token = policy.privacy_surface_token.load();
    // An acknowledgement racing with the bump must not lose it: compare and swap until it holds.
    while (!policy.privacy_surface_token.compare_exchange_weak(token, (token | 1) + 2)) {
    }
    policy.surface_generation.fetch_add(1);
    return (token | 1) + 2;
}

void close_private_surfaces(commands::AppHandle& app, WindowPolicy* policy) {
    platform::WindowHost& host = app.windows();
    for (const char* label : {"note-image-preview", "export"})
        if (host.exists(label))
            (void)host.hide(label);
    if (policy)
        clear_image_preview_state(*policy);
}

void emit_privacy_changed(commands::AppHandle& app, const privacy::PrivacyStatus& status,
                          std::optional<std::uint64_t> token) {
    app.emit("privacy-changed", privacy::privacy_status_json(status, token));
}

}  // namespace quorvelle::windows
