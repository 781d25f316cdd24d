/*
 * Lets a user who forgot the lock password set a new one by proving the signed-in account again.
 * The first command has a code sent and leaves a pending reset in the open store's privacy state;
 * the second checks that code, or the login password instead, with the account service and then
 * replaces the lock password. The store lock is not held during the service calls, so both
 * commands note the account data space beforehand and compare it once they hold the lock again.
 */
#include "snapshot/privacy_reset.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_catalogue.h"
#include "privacy/lock_password.h"
#include "snapshot/load_snapshot.h"
#include "snapshot/privacy_commands.h"
#include "util/random_ids.h"
#include "windows/privacy_surfaces.h"
#include "windows/window_policy.h"

namespace quorvelle::snapshot {
namespace {

using commands::CommandContext;
using commands::CommandResult;
using commands::Json;

constexpr std::string_view kPhoneForCode = "请输入当前账号的完整手机号";
constexpr std::string_view kNotSent = "验证码未发送成功，请稍后重试";
constexpr std::string_view kAccountChangedForCode = "账号发生变化，请重新验证";
constexpr std::string_view kPhoneFormat = "当前账号手机号格式不正确，请输入完整的11位手机号";
constexpr std::string_view kNoLoginPassword = "请输入登录密码";
constexpr std::string_view kLoginPasswordShort = "登录密码至少需要8位，请输入账号登录密码，而不是隐私锁密码";
constexpr std::string_view kLoginPasswordLong = "登录密码最多16位";
constexpr std::string_view kLoginPasswordSpace = "登录密码不能包含空格";
constexpr std::string_view kCodeFormat = "短信验证码应为4–8位数字，请检查后重试";
constexpr std::string_view kMethodInvalid = "验证方式无效";
constexpr std::string_view kNoCodeYet = "请先为本次重设获取新的验证码";
constexpr std::string_view kCodeStale = "本次验证码已失效，请重新获取";
// Used when the proven user is not the signed-in one or no account is known; kAccountChanged is
// for a data space that changed while the service was answering.
constexpr std::string_view kOtherAccount = "只能使用当前账号验证，隐私锁未更改";
constexpr std::string_view kAccountChanged = "账号发生变化，隐私锁未更改";
constexpr int kDefaultRetrySeconds = 60;
constexpr int kLongestRetrySeconds = 300;

CommandResult refuse(std::string_view text) {
    return std::unexpected(Json(std::string(text)));
}

// True for empty text as well, so callers also check the length. As only ASCII digits pass, bytes
// and digits are then the same number.
bool all_digits(std::string_view text) {
    return text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Swallows events, so that EventLog::get() has something to return when there is no log.
class NoDiagnostics final : public commands::Diagnostics {
  public:
    void log_event(std::string_view, const nlohmann::json&) override {}
};

// The events go to the open data folder's log; none before set-up.
struct EventLog {
    explicit EventLog(CommandContext& context) {
        auto state = context.app().states().get<commands::AppState>();
        if (state && !state->current_data_dir().empty())
            shared = context.app().states().get<commands::Diagnostics>();
    }
    // The reference may point into this object, so the EventLog must live as long as the call that
    // uses it. `none` also steps in when the data folder is known but no Diagnostics is
    // registered.
    commands::Diagnostics& get() { return shared ? *shared : none; }

    NoDiagnostics none;
    std::shared_ptr<commands::Diagnostics> shared;
};

// The id of the open account data space; the guard's refusal text when there is none.
Result<std::optional<std::string>> open_space(commands::AppState& state) {
    auto guard = commands::lock_store_for_command(state);
    if (!guard)
        return std::unexpected(std::move(guard.error()));
    return guard->slot().space_id;
}

// On success gives the service path that fits the method. It runs before any service call, and the
// new lock password is checked first, so an unusable one does not spend a code.
Result<std::string> check_reset_arguments(std::string_view phone, std::string_view method,
                                          std::string_view credential, std::string_view new_password) {
    auto fail = [](std::string_view text) { return std::unexpected(std::string(text)); };
    if (auto format = privacy::check_privacy_password_format(new_password); !format)
        return std::unexpected(std::move(format.error()));
    // The length test comes first and makes the two index reads valid. The second digit must be 3
    // to 9: a number starting with 13 passes, one starting with 12 is refused.
    if (phone.size() != 11 || !all_digits(phone) || phone[0] != '1' || phone[1] < '3')
        return fail(kPhoneFormat);
    if (method == "password") {
        const privacy::TextShape shape = privacy::text_shape(credential);
        // Lengths 8 to 16 pass, both ends included. Empty input would also be below 8, so it is
        // tested earlier to get its own text.
        if (shape.characters == 0)
            return fail(kNoLoginPassword);
        if (shape.characters < 8)
            return fail(kLoginPasswordShort);
        if (shape.characters > 16)
            return fail(kLoginPasswordLong);
        if (shape.white_space)
            return fail(kLoginPasswordSpace);
        return std::string("/v1/auth/password/login");
    }
    if (method == "sms") {
        if (credential.size() < 4 || credential.size() > 8 || !all_digits(credential))
            return fail(kCodeFormat);
        return std::string("/v1/auth/sms/verify");
    }
    return fail(kMethodInvalid);
}

// Seconds until the page may ask for another code, within 1 to 300: 0 gives 1, 45 stays 45, 900
// gives 300, and a missing, negative or non-integer value gives 60. The cap is applied before the
// cast, so a huge value cannot overflow int.
int retry_delay(const Json& data) {
    const auto found = data.find("retryAfterSeconds");
    if (found == data.end() || !found->is_number_integer() || found->get<std::int64_t>() < 0)
        return kDefaultRetrySeconds;
    const std::int64_t seconds = found->get<std::int64_t>();
    return seconds == 0 ? 1 : seconds >= kLongestRetrySeconds ? kLongestRetrySeconds : static_cast<int>(seconds);
}

// Empty when the answer has no usable id; the caller refuses an empty id instead of comparing it.
std::string user_of(const Json& data) {
    const auto found = data.is_object() ? data.find("userId") : data.end();
    return found != data.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

commands::Command privacy_send_reset_code_command(PrivacyResetServices services) {
    return commands::command_for("privacy_send_reset_code")
        .state<commands::AppState>("state")
        .run([services](CommandContext& context) -> CommandResult {
            commands::AppState& state = *context.state<commands::AppState>();
            const std::string& phone = context.get<std::string>("phone");
            if (phone.size() != 11 || !all_digits(phone))
                return refuse(kPhoneForCode);
            // Remembered before the code is sent, for the comparison after the service has
            // answered.
            auto space = open_space(state);
            if (!space)
                return refuse(space.error());
            // Stored with the pending reset, because the later check of the code sends this same
            // device id.
            const std::string device = util::new_hyphenated_uuid();
            EventLog log(context);
            auto data = account::verify_account(services.verification, "/v1/auth/sms/send",
                                                {{"phone", phone}, {"deviceId", device}}, log.get());
            if (!data)
                return refuse(data.error());
            // Only a real boolean true counts as sent; a missing field or a text such as "true" is
            // refused, and no pending reset is stored.
            const auto sent = data->is_object() ? data->find("sent") : data->end();
            if (sent == data->end() || !sent->is_boolean() || !sent->get<bool>())
                return refuse(kNotSent);
            const int delay = retry_delay(*data);
            auto guard = commands::lock_store_for_command(state);
            if (!guard)
                return refuse(guard.error());
            // The user may have switched accounts during the call; the pending reset must not land
            // in another account's store.
            if (guard->slot().space_id != *space)
                return refuse(kAccountChangedForCode);
            // Replaces an earlier pending reset, so only the newest code's phone, device and
            // expiry are accepted.
            guard->store().privacy().pending_reset =
                privacy::PendingResetCode{phone, device, services.clock() + kResetCodeLifetime};
            return Json(delay);
        });
}

commands::Command privacy_reset_password_command(PrivacyResetServices services) {
    return commands::command_for("privacy_reset_password")
        .state<commands::AppState>("state")
        .run([services](CommandContext& context) -> CommandResult {
            commands::AppState& state = *context.state<commands::AppState>();
            const std::string& phone = context.get<std::string>("phone");
            const std::string& method = context.get<std::string>("method");
            const std::string& credential = context.get<std::string>("credential");
            const std::string& new_password = context.get<std::string>("newPassword");
            auto path = check_reset_arguments(phone, method, credential, new_password);
            if (!path)
                return refuse(path.error());

            // Only a known account can be proven again: both ids must be there and the same.
            auto signed_in = services.account ? services.account->signed_in_account_id()
                                              : Result<std::string>(std::unexpected(std::string()));
            // A missing account service ends here as well, so services.account is not null in the
            // steps below.
            if (!signed_in || signed_in->empty())
                return refuse(kOtherAccount);
            auto space = open_space(state);
            if (!space)
                return refuse(space.error());

            std::string device;
            if (method == "sms") {
                auto guard = commands::lock_store_for_command(state);
                if (!guard)
                    return refuse(guard.error());
                // Only read here, not cleared: if the service refuses a mistyped code, the user
                // can try again until the expiry.
                const auto& pending = guard->store().privacy().pending_reset;
                if (!pending)
                    return refuse(kNoCodeYet);
                // The code must be used with the phone it was sent to, and at the exact moment of
                // expiry it already counts as stale.
                if (pending->phone != phone || pending->expires_at <= services.clock())
                    return refuse(kCodeStale);
                device = pending->device_id;
            } else {
                // A login password is not tied to an earlier request, so a new device id will do.
                device = util::new_hyphenated_uuid();
            }

            EventLog log(context);
            Json body{{"phone", phone}};
            body[method == "sms" ? "code" : "password"] = credential;
            body["deviceId"] = device;
            auto data = account::verify_account(services.verification, *path, body, log.get());
            if (!data)
                return refuse(data.error());
            const std::string user = user_of(*data);
            // If the proof came with a refresh token, that session is ended at once, as it served
            // only as proof. This happens before the ids are compared, so the session of a wrong
            // account is ended too. The result is ignored: a failed logout does not stop the
            // reset.
            if (const auto token = data->is_object() ? data->find("refreshToken") : data->end();
                token != data->end() && token->is_string())
                (void)account::verify_account(services.verification, "/v1/auth/logout",
                                              {{"refreshToken", token->get<std::string>()}}, log.get());
            // Asked a second time because the sign-in may have changed during the calls. The
            // proven user, the account at the start and the account now must all be the same.
            auto still = services.account->signed_in_account_id();
            if (user.empty() || user != *signed_in || !still || *still != *signed_in)
                return refuse(kOtherAccount);

            auto policy = context.app().states().get<windows::WindowPolicy>();
            std::string reply;
            privacy::PrivacyStatus status;
            std::optional<std::uint64_t> token;
            {
                auto guard = commands::lock_store_for_command(state);
                if (!guard)
                    return refuse(guard.error());
                // The ids above concern the sign-in; this one makes sure the store about to be
                // changed is still the one seen at the start.
                if (guard->slot().space_id != *space)
                    return refuse(kAccountChanged);
                store::Store& store = guard->store();
                // Cleared before the password is set, so a code serves for one reset at most; if
                // setting the password fails, a new code is needed.
                store.privacy().pending_reset.reset();
                if (auto set = set_lock_password(store, state.privacy(), new_password); !set)
                    return refuse(set.error());
                // Taken after set_lock_password has relocked everything, so the reply shows the
                // main panel the locked state.
                auto text = snapshot_text_of(store, state.privacy(), "main");
                if (!text)
                    return refuse(text.error());
                reply = std::move(*text);
                status = privacy::compute_privacy_status(store.privacy());
                // Everything is locked again: the panel masks anew and the private windows go.
                if (policy)
                    token = windows::bump_privacy_surface_token(*policy);
            }
            // Runs after the block has released the store lock, as in the other lock commands.
            windows::close_private_surfaces(context.app(), policy.get());
            windows::emit_privacy_changed(context.app(), status, token);
            return commands::Reply::ready(std::move(reply));
        });
}

}  // namespace quorvelle::snapshot
