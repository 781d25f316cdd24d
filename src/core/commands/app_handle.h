#pragma once

#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/state_registry.h"
#include "platform/window_host.h"

namespace quorvelle::commands {

// What a command body reaches through the application: the windows, the event emitter, the registry
// of shared states and the main thread. The desktop framework implements it; tests use a fake.
class AppHandle {
public:
    virtual ~AppHandle() = default;

    [[nodiscard]] virtual StateRegistry& states() = 0;
    [[nodiscard]] virtual platform::WindowHost& windows() = 0;

    // Sends an event to every window.
    virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
    // Sends an event to the window with that label only; nothing happens when it does not exist.
    virtual void emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) = 0;

    // Runs `work` on the main thread: at once when called there, otherwise queued to the event loop.
    virtual void run_on_main(std::function<void()> work) = 0;
    // Like run_on_main but waits until `work` has run (never waits on itself on the main thread). Never
    // called with the store lock held: implementations stop the program then (see StoreGuard).
    virtual void run_on_main_and_wait(std::function<void()> work) = 0;
    [[nodiscard]] virtual bool on_main_thread() const = 0;
};

}  // namespace quorvelle::commands
