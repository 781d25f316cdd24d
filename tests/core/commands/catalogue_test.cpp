#include "commands/catalogue.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_app.h"
#include "fakes/fake_processes.h"
#include "fakes/fake_replies.h"
#include "util/task_pool.h"

namespace quorvelle::commands {
namespace {

// A parameter as the catalogue states it: "window", "app", "state:{key}" or "{key}: {type}" with a
// trailing "?" for an optional argument.
std::string describe(const Param& p) {
    switch (p.source) {
        case Param::Source::Window:
            return "window";
        case Param::Source::App:
            return "app";
        case Param::Source::State:
            return "state:" + p.key;
        case Param::Source::Json:
            break;
    }
    static const char* const kTypes[] = {"boolean", "text", "u8",    "u32",         "u64",
                                         "i64",     "f64",  "value", "text object", "record"};
    return p.key + ": " + kTypes[static_cast<int>(p.type)] + (p.required ? "" : "?");
}

struct Row {
    std::string name;
    Kind kind;
    std::vector<std::string> params;
    std::optional<std::vector<std::string>> labels;
    std::string refusal;
};

TEST(CatalogueTest, HoldsTheCommandsWithBodiesInCatalogueOrder) {
    fakes::FakeProcesses processes;
    const std::vector<Command> table = command_table(CatalogueServices{processes});
    const std::vector<Row> expected{
        {"launch_installed_uninstaller", Kind::Inline, {"window"}, {{"main"}}, "请从Quorvelle账户页卸载"},
        {"set_tray_attention", Kind::Inline, {"app", "active: boolean"}, std::nullopt, ""},
        {"load_snapshot", Kind::Async, {"window", "state:state"}, std::nullopt, ""},
        {"show_main_window", Kind::Inline, {"app"}, std::nullopt, ""},
    };
    ASSERT_EQ(table.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Command& command = table[i];
        const Row& row = expected[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(command.name, row.name);
        EXPECT_EQ(command.kind, row.kind);
        std::vector<std::string> params;
        for (const Param& p : command.params)
            params.push_back(describe(p));
        EXPECT_EQ(params, row.params);
        ASSERT_EQ(command.window_rule.has_value(), row.labels.has_value());
        if (row.labels) {
            EXPECT_EQ(command.window_rule->labels, *row.labels);
            EXPECT_EQ(command.window_rule->refusal, row.refusal);
        }
        EXPECT_TRUE(static_cast<bool>(command.body));
    }
}

TEST(CatalogueTest, TheTableAnswersThroughTheDispatcher) {
    fakes::FakeProcesses processes;
    fakes::FakeApp app;
    util::TaskPool pool(1);
    Dispatcher dispatcher(app, pool, command_table(CatalogueServices{processes}));

    fakes::ReplyRecorder refused;
    EXPECT_TRUE(fakes::bridge_invoke(
        dispatcher,
        fakes::make_invocation("launch_installed_uninstaller", Json::object(), "settings", refused)));
    ASSERT_EQ(refused.count(), 1u);
    EXPECT_EQ(refused.outcomes()[0].value, Json("请从Quorvelle账户页卸载"));
    EXPECT_TRUE(processes.spawns.empty());

    // A catalogue command without a body yet is not in the table.
    fakes::ReplyRecorder missing;
    EXPECT_FALSE(fakes::bridge_invoke(
        dispatcher, fakes::make_invocation("save_snapshot", Json::object(), "main", missing)));
    ASSERT_EQ(missing.count(), 1u);
    EXPECT_EQ(missing.outcomes()[0].value, Json("Command save_snapshot not found"));
}

}  // namespace
}  // namespace quorvelle::commands
