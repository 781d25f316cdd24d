#include "account/secrets.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include <fmt/core.h>

#include "store/data_home_paths.h"
#include "commands/command_catalogue.h"
#include "util/result.h"
#include "util/text_files.h"

namespace quorvelle::account {
namespace {

using commands::CommandContext;
using commands::CommandResult;
using commands::Json;

std::unexpected<std::string> refuse(std::string_view text) {
    return std::unexpected(std::string(text));
}

CommandResult as_reply(const Result<>& done) {
    if (!done)
        return std::unexpected(Json(done.error()));
    return Json(nullptr);
}

CommandResult as_reply(const Result<std::optional<std::string>>& loaded) {
    if (!loaded)
        return std::unexpected(Json(loaded.error()));
    if (!loaded->has_value())
        return Json(nullptr);
    return Json(**loaded);
}

// A stop token that is requested once `limit` has passed, unless the holder finished first.
class StopAfter {
  public:
    explicit StopAfter(std::chrono::milliseconds limit)
        : timer_([this, limit](std::stop_token finished) {
              std::mutex mutex;
              std::condition_variable_any wake;
              std::unique_lock lock(mutex);
              wake.wait_for(lock, finished, limit, [] { return false; });
              if (!finished.stop_requested())
                  source_.request_stop();
          }) {}

    [[nodiscard]] std::stop_token token() const { return source_.get_token(); }

  private:
    std::stop_source source_;
    std::jthread timer_;  // after the source it stops; joined first
};

// The entry's user name from the call: fixed, or made from the "phone" argument.
using UserOf = std::function<Result<std::string>(const CommandContext&)>;

UserOf fixed_user(std::string_view user) {
    return [user](const CommandContext&) { return Result<std::string>(std::string(user)); };
}

Result<std::string> phone_user(const CommandContext& context) {
    return login_password_user(context.get<std::string>("phone"));
}

// A body that finds the entry's user name, then replies what `operation` (context, user) gives.
template <class Operation>
commands::CommandBody for_user(UserOf user_of, Operation operation) {
    return [user_of = std::move(user_of), operation](CommandContext& context) -> CommandResult {
        auto user = user_of(context);
        if (!user)
            return std::unexpected(Json(user.error()));
        return as_reply(operation(context, *user));
    };
}

// The store, load and delete commands of one kind; `secret_key` names the stored text's argument.
void add_kind(std::vector<commands::Command>& table, platform::CredentialStore& store, const SecretKind& kind,
              std::string_view noun, std::string secret_key, const UserOf& user_of, std::chrono::milliseconds limit) {
    auto command = [&](std::string_view verb) {
        return commands::command_for(fmt::format("secure_{}_{}", verb, noun));
    };
    table.push_back(command("store").run(for_user(
        user_of, [&store, &kind, secret_key, limit](const CommandContext& context, const std::string& user) {
            return store_secret(store, kind, user, context.get<std::string>(secret_key), limit);
        })));
    table.push_back(command("load").run(
        for_user(user_of, [&store, &kind, limit](const CommandContext&, const std::string& user) {
            return load_secret(store, kind, user, limit);
        })));
    table.push_back(command("delete").run(
        for_user(user_of, [&store, &kind, limit](const CommandContext&, const std::string& user) {
            return delete_secret(store, kind, user, limit);
        })));
}

}  // namespace

std::string credential_target(std::string_view user, const SecretKind& kind) {
    std::string target(user);
    target += '.';
    target += kind.service;
    return target;
}

Result<std::string> login_password_user(std::string_view phone) {
    phone = util::trim_white_space(phone);
    if (phone.size() != 11 || phone.front() != '1')
        return refuse(kPhoneFormatText);
    for (char c : phone) {
        if (c < '0' || c > '9')
            return refuse(kPhoneFormatText);
    }
    return "phone-" + std::string(phone);
}

std::size_t utf16_units(std::string_view utf8) {
    std::size_t units = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) == 0x80)
            continue;
        // A four-byte sequence lies outside the basic plane: a surrogate pair.
        units += (c & 0xF8) == 0xF0 ? 2 : 1;
    }
    return units;
}

Result<> store_secret(platform::CredentialStore& store, const SecretKind& kind, std::string_view user,
                      std::string_view secret, std::chrono::milliseconds limit) {
    if (secret.size() < kind.min_bytes || secret.size() > kind.max_bytes)
        return refuse(kind.texts.format);
    if (utf16_units(secret) > kMaxSecretUtf16Units)
        return refuse(kind.texts.write);
    const StopAfter deadline(limit);
    if (!store.open(deadline.token()))
        return refuse(kind.texts.write);
    if (!store.write(credential_target(user, kind), secret, deadline.token()))
        return refuse(kind.texts.write);
    return {};
}

Result<std::optional<std::string>> load_secret(platform::CredentialStore& store, const SecretKind& kind,
                                               std::string_view user, std::chrono::milliseconds limit) {
    const StopAfter deadline(limit);
    if (!store.open(deadline.token()))
        return refuse(kind.texts.access);
    auto secret = store.read(credential_target(user, kind), deadline.token());
    if (!secret)
        return refuse(kind.texts.read);
    return std::move(*secret);
}

Result<> delete_secret(platform::CredentialStore& store, const SecretKind& kind, std::string_view user,
                       std::chrono::milliseconds limit) {
    const StopAfter deadline(limit);
    if (!store.open(deadline.token()))
        return refuse(kind.texts.access);
    if (!store.remove(credential_target(user, kind), deadline.token()))
        return refuse(kind.texts.remove);
    return {};
}

std::vector<commands::Command> secure_secret_commands(platform::CredentialStore& store,
                                                      std::chrono::milliseconds limit) {
    std::vector<commands::Command> table;
    add_kind(table, store, kRefreshTokenSecret, "refresh_token", "token", fixed_user(kRefreshTokenUser), limit);
    add_kind(table, store, kAccountSessionSecret, "account_session", "session", fixed_user(kAccountSessionUser),
             limit);
    add_kind(table, store, kLoginPasswordSecret, "login_password", "password", phone_user, limit);
    return table;
}

}  // namespace quorvelle::account
