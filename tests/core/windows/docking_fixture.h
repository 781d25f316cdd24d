/*
 * Runs the docking commands against fakes, so a test can arrange the desktop, send a command and
 * read the reply in one place. The constructor registers the shared policy, dock state and desktop
 * with the app, and call() builds a dispatcher over the command table for each request. State
 * carries over between calls because it lives in those shared objects, which docking() also passes
 * to functions that are called directly.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_app.h"
#include "fakes/fake_replies.h"
#include "fakes/fake_window_system.h"
#include "util/task_pool.h"
#include "windows/dock_geometry.h"
#include "windows/dock_state.h"
#include "windows/edge_docking.h"
#include "windows/edge_placement.h"
#include "windows/interactive_region.h"
#include "windows/main_window_hooks.h"
#include "windows/window_policy.h"

namespace quorvelle::windows {

// The docking commands over a fake desktop on virtual time and a fake window host.
struct DockingFixture {
    DockingFixture() {
        app.registry.manage(policy);
        app.registry.manage(dock);
        // The conversion registers the fake under the interface type instead of its own.
        app.registry.manage(std::shared_ptr<platform::WindowSystem>(desktop));
    }

    struct Answer {
        bool ok = false;
        nlohmann::ordered_json value;
        std::string text;  // the reply as sent
    };

    Answer call(const std::string& name, const commands::Json& args, const std::string& caller = "main") {
        std::vector<commands::Command> table;
        table.push_back(configure_window_policy_command());
        table.push_back(widget_metrics_command());
        table.push_back(dock_window_command());
        table.push_back(snap_collapsed_window_command());
        table.push_back(auto_collapse_window_command());
        table.push_back(set_window_interactive_region_command());
        table.push_back(clear_window_interactive_region_command());
        table.push_back(record_rail_geometry_command());
        table.push_back(prepare_main_window_resize_command());
        table.push_back(cancel_main_window_resize_command());
        table.push_back(set_desktop_layer_command());
        table.push_back(ensure_widget_visible_command());
        commands::Dispatcher dispatcher(app, pool, std::move(table));
        fakes::ReplyRecorder replies;
        dispatcher.invoke_handler(fakes::make_invocation(name, args, caller, replies));
        const auto outcomes = replies.outcomes();
        // The replies are read right after the invocation, so a late reply counts as none. No
        // reply or several give a default Answer, whose ok is false; a test that expects a failure
        // should therefore check the message too.
        if (outcomes.size() != 1)
            return {};
        const auto& o = outcomes.front();
        Answer a{o.ok, {}, o.ready_json ? *o.ready_json : o.value.dump()};
        // Parsing the sent text again, into an ordered type, keeps the key order of the reply.
        // Text that is not valid JSON throws here.
        a.value = nlohmann::ordered_json::parse(a.text);
        return a;
    }

    [[nodiscard]] Docking docking() { return {*desktop, *policy, *dock}; }

    fakes::FakeApp app;
    util::TaskPool pool{1};
    std::shared_ptr<WindowPolicy> policy = std::make_shared<WindowPolicy>();
    std::shared_ptr<DockState> dock = std::make_shared<DockState>();
    std::shared_ptr<fakes::FakeWindowSystem> desktop = std::make_shared<fakes::FakeWindowSystem>();
};

}  // namespace quorvelle::windows
