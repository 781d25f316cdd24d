/*
 * Implements the commands that verify, store and reload a signed release token. verify_release
 * checks a token and saves it unchanged in the data folder; cached_release and
 * load_verified_release read that file and run the same checks again, so what is stored never
 * counts as verified merely for being there. Both commands answer with the release written as
 * JSON, and refusals carry a message as a JSON string. The remaining two commands give fixed
 * answers.
 */
#include "updates/release_commands.h"

#include <filesystem>

#include "commands/app_state.h"
#include "commands/command_catalogue.h"
#include "util/private_files.h"
#include "util/text_files.h"

namespace quorvelle::updates {

namespace {

using commands::CommandContext;
using commands::CommandResult;
using commands::Json;
using commands::Reply;

constexpr std::string_view kSaveFailed = "更新状态保存失败";
constexpr std::string_view kSaveTaskFailed = "更新状态任务异常";
constexpr std::string_view kReadTaskFailed = "读取更新状态失败";
constexpr std::string_view kCheckAgain = "请先重新检查更新";
constexpr std::string_view kNoTestScenarios = "正式版不支持测试更新状态";

std::unexpected<Reply> refuse(std::string text) { return std::unexpected(Reply(Json(std::move(text)))); }

// Gives an empty path when no AppState is registered. Callers must test for that, since joining a
// file name to an empty path would point into the working directory.
std::filesystem::path data_folder(commands::AppHandle& app) {
    auto state = app.states().get<commands::AppState>();
    return state ? state->current_data_dir() : std::filesystem::path();
}

// The saved token as UTF-8 text; none for any read failure.
std::optional<std::string> read_saved_token(const std::filesystem::path& folder) {
    if (folder.empty())
        return std::nullopt;
    auto text = util::read_whole_file(folder / kVerifiedReleaseFileName);
    // A file that is not valid UTF-8 is treated like a missing one, so the caller sees no token
    // and not a damaged one.
    if (!text || !util::is_valid_utf8(*text))
        return std::nullopt;
    return std::move(*text);
}

// The signature comes first, so the fields are judged only once they are known to be signed.
// `accept_expired` reaches only the second step and never loosens the signature check.
Result<Release> verify_and_check(std::string_view token, bool accept_expired, const ReleaseTrust& trust) {
    auto release = verify_release_token(token, trust.public_key);
    if (!release)
        return release;
    if (auto applicable = check_release_applicability(*release, accept_expired, trust.target); !applicable)
        return std::unexpected(std::move(applicable.error()));
    return release;
}

}  // namespace

std::string_view built_in_release_key() { return QUORVELLE_RELEASE_PUBLIC_KEY; }

commands::Command verify_release_command(ReleaseTrust trust) {
    // The trust is moved into the handler, so the command carries its own key and target and does
    // not depend on the caller's copy.
    return commands::command_for("verify_release").run([trust = std::move(trust)](CommandContext& context) -> CommandResult {
        const std::string& token = context.get<std::string>("token");
        // Checked before anything is written, so a refused or expired token leaves the previously
        // saved one in place.
        auto release = verify_and_check(token, false, trust);
        if (!release)
            return refuse(std::move(release.error()));
        try {
            // A missing folder and a failed write are refused with one message, while an exception
            // on the way gets the other.
            const std::filesystem::path folder = data_folder(context.app());
            // Replaced whole, so a reader never meets half a token.
            if (folder.empty() || !util::write_text_atomically(folder / kVerifiedReleaseFileName, token))
                return refuse(std::string(kSaveFailed));
        } catch (const std::exception&) {
            return refuse(std::string(kSaveTaskFailed));
        }
        // write_release already returns JSON text; wrapping it in Json would turn the object into
        // a quoted string.
        return Reply::ready(write_release(*release));
    });
}

commands::Command cached_release_command(ReleaseTrust trust) {
    return commands::command_for("cached_release").run([trust = std::move(trust)](CommandContext& context) -> CommandResult {
        std::optional<std::string> token;
        try {
            token = read_saved_token(data_folder(context.app()));
        } catch (const std::exception&) {
            return refuse(std::string(kReadTaskFailed));
        }
        // Having no saved token is a normal state and answers null. A token that is there but
        // fails the checks is refused instead.
        if (!token)
            return Json(nullptr);
        // Expiry is ignored here, but the rest is judged against the present target, so a token
        // that once passed can be refused later.
        auto release = verify_and_check(*token, true, trust);
        if (!release)
            return refuse(std::move(release.error()));
        return Reply::ready(write_release(*release));
    });
}

commands::Command release_channel_command() {
    return commands::command_for("release_channel").run([](CommandContext&) -> CommandResult {
        return Json(std::string(kReleaseChannel));
    });
}

commands::Command qa_release_scenario_command() {
    // The context is unnamed because the arguments are never looked at.
    return commands::command_for("qa_release_scenario").run([](CommandContext&) -> CommandResult {
        return refuse(std::string(kNoTestScenarios));
    });
}

Result<Release> load_verified_release(commands::AppHandle& app, bool accept_expired, const ReleaseTrust& trust) {
    auto token = read_saved_token(data_folder(app));
    // Unlike the cached_release command, a missing token is an error here, since the caller needs
    // a release to go on with.
    if (!token)
        return std::unexpected(std::string(kCheckAgain));
    return verify_and_check(*token, accept_expired, trust);
}

}  // namespace quorvelle::updates
