// The program's auxiliary windows over the fake auxiliary windows and desktop: the shared states, a
// main window at 1400,100 (500 × 900), one account's data space on demand, and a call through a
// dispatcher over the test's own command table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "core/commands/data_space_fixture.h"
#include "fakes/fake_app.h"
#include "fakes/fake_auxiliary_windows.h"
#include "fakes/fake_privacy.h"
#include "fakes/fake_replies.h"
#include "fakes/fake_restore_journal.h"
#include "fakes/fake_window_system.h"
#include "fakes/temp_folder.h"
#include "util/task_pool.h"
#include "windows/dock_state.h"
#include "windows/shared_window_states.h"

namespace quorvelle::windows::testing {

using commands::fixtures::kDataSpace;

class AuxWindowTest : public ::testing::Test {
  protected:
    AuxWindowTest() {
        app.registry.manage(policy);
        app.registry.manage(std::shared_ptr<platform::AuxiliaryWindows>(aux));
        app.registry.manage(std::shared_ptr<platform::WindowSystem>(desktop));
        app.registry.manage(dock);
        app.registry.manage(state);
        fakes::FakeAuxWindow main;
        main.position = {1400, 100};
        main.inner = {500, 900};
        main.visible = true;
        aux->add("main", main);
        desktop->add("main", {1400, 100, 1900, 1000});
    }

    // The commands the test calls.
    [[nodiscard]] virtual std::vector<commands::Command> table() const = 0;

    commands::Outcome call(const std::string& name, const nlohmann::json& args = nlohmann::json::object(),
                           const std::string& caller = "main") {
        fakes::ReplyRecorder replies;
        commands::Dispatcher dispatcher(app, pool, table());
        EXPECT_TRUE(dispatcher.invoke_handler(fakes::make_invocation(name, args, caller, replies)));
        EXPECT_TRUE(replies.wait_for(1));
        auto outcomes = replies.outcomes();
        return outcomes.empty() ? commands::Outcome{} : outcomes.front();
    }

    void open_data_space() { commands::fixtures::open_data_space(*state, temp.path(), journal); }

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
    std::shared_ptr<fakes::FakeWindowSystem> desktop = std::make_shared<fakes::FakeWindowSystem>();
    std::shared_ptr<DockState> dock = std::make_shared<DockState>();
};

}  // namespace quorvelle::windows::testing
