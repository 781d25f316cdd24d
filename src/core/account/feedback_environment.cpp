#include "account/feedback_environment.h"

#include <sys/utsname.h>

#include <charconv>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "account/auth_diagnostics.h"
#include "commands/app_handle.h"
#include "commands/command_catalogue.h"
#include "util/result.h"

namespace quorvelle::account {
namespace {

constexpr std::string_view kTimeout = "runtime-query-timeout";

// The answer of the main thread. The posted query may run after the command has given up, so it
// shares this with the waiting body instead of pointing into its stack.
struct VersionSlot {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Result<std::string>> answer;
    bool dropped = false;
};

// Marks the slot dropped when the posted work is destroyed without having run.
struct QueryTicket {
    std::shared_ptr<VersionSlot> slot;
    bool ran = false;
    QueryTicket() = default;
    QueryTicket(const QueryTicket&) = delete;
    QueryTicket& operator=(const QueryTicket&) = delete;
    ~QueryTicket() {
        if (ran || !slot)
            return;
        std::lock_guard lock(slot->mutex);
        slot->dropped = true;
        slot->changed.notify_all();
    }
};

}  // namespace

std::string kernel_version_text(std::string_view release) {
    std::string out;
    std::size_t at = 0;
    for (int part = 0; part < 3; ++part) {
        if (part > 0) {
            if (at >= release.size() || release[at] != '.')
                return "unknown";
            ++at;
        }
        unsigned long number = 0;
        const char* begin = release.data() + at;
        const auto [end, error] = std::from_chars(begin, release.data() + release.size(), number);
        if (error != std::errc() || end == begin)
            return "unknown";
        at += static_cast<std::size_t>(end - begin);
        out += (part > 0 ? "." : "") + std::to_string(number);
    }
    return out;
}

commands::Command get_feedback_environment_command(std::string version, std::chrono::milliseconds limit) {
    return commands::command_for("get_feedback_environment")
        .run([version, limit](commands::CommandContext& context) -> commands::CommandResult {
            const RuntimeFacts facts = runtime_facts(version);
            utsname machine{};
            const std::string os_version = uname(&machine) == 0 ? kernel_version_text(machine.release) : "unknown";

            auto slot = std::make_shared<VersionSlot>();
            // Made in place: a temporary ticket would mark the slot dropped as it goes.
            auto ticket = std::make_shared<QueryTicket>();
            ticket->slot = slot;
            commands::AppHandle& app = context.app();
            app.run_on_main([ticket, &app, label = context.caller_label()] {
                Result<std::string> answer = app.windows().web_engine_version(label);
                ticket->ran = true;
                std::lock_guard lock(ticket->slot->mutex);
                ticket->slot->answer = std::move(answer);
                ticket->slot->changed.notify_all();
            });
            ticket.reset();

            std::optional<Result<std::string>> answer;
            {
                std::unique_lock lock(slot->mutex);
                slot->changed.wait_for(lock, limit, [&] { return slot->answer.has_value() || slot->dropped; });
                answer = slot->answer;
            }
            if (answer && !answer->has_value())
                return std::unexpected(nlohmann::json(answer->error()));

            nlohmann::ordered_json reply;
            reply["os"] = facts.os;
            reply["arch"] = facts.arch;
            reply["osVersion"] = os_version;
            if (answer && !answer->value().empty()) {
                reply["webviewVersion"] = answer->value();
                reply["webviewSource"] = "active-environment";
            } else {
                reply["nativeStatus"] = kTimeout;
            }
            return commands::Reply::ready(reply.dump());
        });
}

}  // namespace quorvelle::account
