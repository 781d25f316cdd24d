// The quick-add and to-do editor windows over the fake auxiliary windows, with their commands.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/app_state.h"
#include "commands/diagnostics.h"
#include "core/store/store_test_support.h"
#include "fakes/fake_app.h"
#include "fakes/fake_auxiliary_windows.h"
#include "fakes/fake_privacy.h"
#include "fakes/fake_replies.h"
#include "fakes/fake_restore_journal.h"
#include "fakes/temp_folder.h"
#include "util/task_pool.h"
#include "windows/quick_add_window.h"
#include "windows/shared_window_states.h"
#include "windows/todo_editor_window.h"

namespace quorvelle::windows::testing {

class RecordedDiagnostics final : public commands::Diagnostics {
  public:
    void log_event(std::string_view name, const nlohmann::json& context) override {
        const std::lock_guard lock(mutex_);
        events_.push_back(context == nlohmann::json::object() ? std::string(name)
                                                              : std::string(name) + " " + context.dump());
    }
    [[nodiscard]] std::vector<std::string> events() const {
        const std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// An application of its own over fresh fake windows and policy, for table cases that each need one.
struct FreshDesktop {
    FreshDesktop() {
        app.registry.manage(std::shared_ptr<platform::AuxiliaryWindows>(windows));
        app.registry.manage(policy);
    }
    fakes::FakeApp app;
    std::shared_ptr<fakes::FakeAuxiliaryWindows> windows = std::make_shared<fakes::FakeAuxiliaryWindows>();
    std::shared_ptr<WindowPolicy> policy = std::make_shared<WindowPolicy>();
};

class QuickAddEditorTest : public ::testing::Test {
  protected:
    QuickAddEditorTest() {
        app.registry.manage(policy);
        app.registry.manage(std::shared_ptr<platform::AuxiliaryWindows>(aux));
        app.registry.manage(std::shared_ptr<commands::Diagnostics>(diagnostics));
        app.registry.manage(state);
        fakes::FakeAuxWindow main;
        main.position = {1400, 100};
        main.inner = {500, 900};
        main.visible = true;
        aux->add("main", main);
    }

    commands::Outcome call(const std::string& name, const nlohmann::json& args = nlohmann::json::object(),
                           const std::string& caller = "main") {
        fakes::ReplyRecorder replies;
        std::vector<commands::Command> table;
        table.push_back(show_quick_add_command());
        table.push_back(quick_add_ready_command());
        table.push_back(show_todo_editor_command());
        table.push_back(update_todo_editor_command());
        table.push_back(get_todo_editor_payload_command());
        table.push_back(record_todo_editor_stage_command());
        table.push_back(hide_todo_editor_command());
        table.push_back(release_todo_editor_close_grace_command());
        table.push_back(request_migration_editor_flush_command());
        commands::Dispatcher dispatcher(app, pool, std::move(table));
        EXPECT_TRUE(dispatcher.invoke_handler(fakes::make_invocation(name, args, caller, replies)));
        EXPECT_TRUE(replies.wait_for(1));
        auto outcomes = replies.outcomes();
        return outcomes.empty() ? commands::Outcome{} : outcomes.front();
    }

    void open_data_space() {
        auto guard = state->lock_store();
        ASSERT_TRUE(guard.has_value());
        guard->slot().store = store::testing::open_ok(temp.path(), journal);
        guard->slot().folder = temp.path();
        guard->slot().space_id = std::string(64, 'a');
    }

    void close_data_space() {
        auto guard = state->lock_store();
        ASSERT_TRUE(guard.has_value());
        guard->slot().store.reset();
        guard->slot().space_id.reset();
    }

    // "{target} {event}", "*" for every window.
    [[nodiscard]] std::vector<std::string> events() const {
        std::vector<std::string> names;
        for (const auto& e : app.emitted())
            names.push_back((e.target.empty() ? "*" : e.target) + " " + e.event);
        return names;
    }

    fakes::TempFolder temp;
    fakes::FakeRestoreJournal journal;
    std::shared_ptr<commands::AppState> state =
        std::make_shared<commands::AppState>(std::make_shared<fakes::FakePrivacyLayer>());
    fakes::FakeApp app;
    util::TaskPool pool{1};
    std::shared_ptr<WindowPolicy> policy = std::make_shared<WindowPolicy>();
    std::shared_ptr<fakes::FakeAuxiliaryWindows> aux = std::make_shared<fakes::FakeAuxiliaryWindows>();
    std::shared_ptr<RecordedDiagnostics> diagnostics = std::make_shared<RecordedDiagnostics>();
};

}  // namespace quorvelle::windows::testing
