// The quick-add and to-do editor windows over the fake auxiliary windows, with their commands.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/diagnostics.h"
#include "core/windows/aux_window_fixture.h"
#include "windows/quick_add_window.h"
#include "windows/shared_window_states.h"
#include "windows/todo_editor_window.h"

namespace quorvelle::windows::testing {

// Events are logged and read under one lock, so a test may read the list while a worker thread is
// still logging.
class RecordedDiagnostics final : public commands::Diagnostics {
  public:
    void log_event(std::string_view name, const nlohmann::json& context) override {
        const std::lock_guard lock(mutex_);
        // An empty object context leaves just the name. Any other context is appended as JSON, so
        // the name "saved" with {"n":1} is stored as saved {"n":1}, and a null context would add
        // the word null.
        events_.push_back(context == nlohmann::json::object() ? std::string(name)
                                                              : std::string(name) + " " + context.dump());
    }
    // Returns a copy taken under the lock, so later events do not change a list the test already
    // holds.
    [[nodiscard]] std::vector<std::string> events() const {
        const std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    // Mutable because the const reader events() has to lock it too.
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// An application of its own over fresh fake windows and policy, for table cases that each need one.
struct FreshDesktop {
    // The member initialisers run before this body, so windows and policy already exist although
    // they are declared after app. The fake is passed as the platform interface type, while the
    // member keeps the fake's own type for steering and inspection.
    FreshDesktop() {
        app.registry.manage(std::shared_ptr<platform::AuxiliaryWindows>(windows));
        app.registry.manage(policy);
    }
    fakes::FakeApp app;
    std::shared_ptr<fakes::FakeAuxiliaryWindows> windows = std::make_shared<fakes::FakeAuxiliaryWindows>();
    std::shared_ptr<WindowPolicy> policy = std::make_shared<WindowPolicy>();
};

class QuickAddEditorTest : public AuxWindowTest {
  protected:
    QuickAddEditorTest() { app.registry.manage(std::shared_ptr<commands::Diagnostics>(diagnostics)); }

    [[nodiscard]] std::vector<commands::Command> table() const override {
        std::vector<commands::Command> commands;
        commands.push_back(show_quick_add_command());
        commands.push_back(quick_add_ready_command());
        commands.push_back(show_todo_editor_command());
        commands.push_back(update_todo_editor_command());
        commands.push_back(get_todo_editor_payload_command());
        commands.push_back(record_todo_editor_stage_command());
        commands.push_back(hide_todo_editor_command());
        commands.push_back(release_todo_editor_close_grace_command());
        commands.push_back(request_migration_editor_flush_command());
        return commands;
    }

    // Empties the store and its space id together under the store lock, which is held until the
    // return. A failed ASSERT leaves only this helper, not the test that called it.
    void close_data_space() {
        auto guard = state->lock_store();
        ASSERT_TRUE(guard.has_value());
        guard->slot().store.reset();
        guard->slot().space_id.reset();
    }

    std::shared_ptr<RecordedDiagnostics> diagnostics = std::make_shared<RecordedDiagnostics>();
};

}  // namespace quorvelle::windows::testing
