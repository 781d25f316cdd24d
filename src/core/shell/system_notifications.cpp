#include "shell/system_notifications.h"

#include <chrono>
#include <thread>

#include <fmt/core.h>

#include "commands/command_catalogue.h"

namespace quorvelle::shell {

namespace {

constexpr std::string_view kDesktopEntryHint = "cn.tivelark.desktop";
// The toast objects are released only after a short pause, so the service has taken the message.
constexpr auto kReleasePause = std::chrono::milliseconds(10);

bool blank(std::string_view text) {
    return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

}  // namespace

std::string escape_toast_xml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
        if (byte == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(text[i + 2]) == 0xBE || static_cast<unsigned char>(text[i + 2]) == 0xBF)) {
            i += 2;
            continue;
        }
        switch (c) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '\'': out += "&apos;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\t':
        case '\n':
        case '\r': out.push_back(c); break;
        default:
            if (byte >= 0x20)
                out.push_back(c);
        }
    }
    return out;
}

Result<> register_app_user_model_id(std::string_view identity, platform::ToastIdentityEntries& entries,
                                    const std::filesystem::path& executable) {
    if (blank(identity))
        return std::unexpected(std::string("AppUserModelID 为空"));
    if (auto registered = entries.register_identity(kNotificationDisplayName, executable); !registered)
        return std::unexpected(fmt::format("注册 AppUserModelID 失败：{}", registered.error()));
    return {};
}

Result<> show_os_notification(NotificationSender& sender, std::string_view title, std::string_view body, bool silent) {
    if (blank(title) && blank(body))
        return std::unexpected(std::string("通知内容为空"));
    if (sender.entries) {
        if (auto registered = register_app_user_model_id(sender.identity, *sender.entries, sender.executable);
            !registered)
            return registered;
    }
    if (!sender.notifications)
        return std::unexpected(fmt::format("系统通知渠道创建失败：{}", "没有系统通知服务"));
    auto channel = sender.notifications->open_channel();
    if (!channel)
        return std::unexpected(fmt::format("系统通知渠道创建失败：{}", channel.error()));
    const platform::DesktopNotification notification{.app_name = std::string(kNotificationDisplayName),
                                                     .summary = escape_toast_xml(title),
                                                     .body = escape_toast_xml(body),
                                                     .desktop_entry = std::string(kDesktopEntryHint),
                                                     .suppress_sound = silent};
    auto shown = (*channel)->show(notification);
    std::this_thread::sleep_for(kReleasePause);
    if (!shown)
        return std::unexpected(fmt::format("系统通知发送失败：{}", shown.error()));
    return {};
}

void DesktopReadiness::absent(std::string_view service) {
    {
        std::lock_guard lock(mutex_);
        if (!logged_.insert(std::string(service)).second)
            return;
    }
    if (log_)
        log_(fmt::format("{} 不可用，按未锁定处理", service));
}

Result<bool> DesktopReadiness::desktop_ready() {
    if (!probe_)
        return true;
    auto session = probe_->session_activity();
    if (!session)
        return std::unexpected(session.error());
    if (!*session)
        absent("org.freedesktop.login1");
    else if ((*session)->locked || !(*session)->active)
        return false;
    auto saver = probe_->screen_saver_active();
    if (!saver)
        return std::unexpected(saver.error());
    if (!*saver) {
        absent("org.freedesktop.ScreenSaver");
        return true;
    }
    return !**saver;
}

commands::Command show_os_notification_command() {
    return commands::command_for("show_os_notification")
        .run([](commands::CommandContext& context) -> commands::CommandResult {
            const bool* silent = context.get_if<bool>("silent");
            auto sender = context.app().states().get<NotificationSender>();
            NotificationSender none;
            auto shown = show_os_notification(sender ? *sender : none, context.get<std::string>("title"),
                                              context.get<std::string>("body"), silent != nullptr && *silent);
            if (!shown)
                return std::unexpected(commands::Reply(commands::Json(shown.error())));
            return commands::Json(nullptr);
        });
}

commands::Command reminder_desktop_ready_command() {
    return commands::command_for("reminder_desktop_ready")
        .run([](commands::CommandContext& context) -> commands::CommandResult {
            auto readiness = context.app().states().get<DesktopReadiness>();
            if (!readiness)
                return commands::Json(true);
            auto ready = readiness->desktop_ready();
            if (!ready)
                return std::unexpected(commands::Reply(commands::Json(ready.error())));
            return commands::Json(*ready);
        });
}

}  // namespace quorvelle::shell
