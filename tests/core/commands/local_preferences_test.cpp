#include "commands/local_preferences.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/store/store_test_support.h"
#include "fakes/fake_app.h"
#include "fakes/fake_privacy.h"
#include "fakes/fake_replies.h"
#include "fakes/fake_signed_in_account.h"
#include "util/task_pool.h"

namespace quorvelle::commands {
namespace {

using fakes::TempFolder;

class LocalPreferencesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app.registry.manage(state);
        account.sign_in("user-1");
        auto guard = state->lock_store();
        guard->slot().store = store::testing::open_ok(temp.path(), journal);
        guard->slot().folder = temp.path();
        guard->slot().space_id = profile_space_id("user-1");
    }
    void store_settings(const std::string& text) {
        auto guard = state->lock_store();
        auto statement = guard->slot().store->connection().prepare(
            "INSERT INTO app_settings(id,json) VALUES (1,?1) ON CONFLICT(id) DO UPDATE SET "
            "json=excluded.json");
        ASSERT_TRUE(statement && statement->bind_text(1, text) && statement->step());
    }
    std::string stored() {
        auto guard = state->lock_store();
        return store::testing::text_of(guard->slot().store->connection(),
                                       "SELECT json FROM app_settings WHERE id=1");
    }
    Outcome call(Json settings, const std::string& caller = "main") {
        fakes::ReplyRecorder replies;
        EXPECT_TRUE(fakes::bridge_invoke(
            dispatcher,
            fakes::make_invocation("save_local_preferences", Json{{"settings", settings}}, caller, replies)));
        return replies.outcomes().at(0);
    }

    TempFolder temp;
    fakes::FakeRestoreJournal journal;
    fakes::FakeSignedInAccount account;
    std::shared_ptr<AppState> state = std::make_shared<AppState>(std::make_shared<fakes::FakePrivacyLayer>());
    fakes::FakeApp app;
    util::TaskPool pool{1};
    Dispatcher dispatcher{app, pool, {save_local_preferences_command(account)}};
};

TEST_F(LocalPreferencesTest, PreferenceKeysReplaceRemoveOrStayAndOthersAreIgnored) {
    EXPECT_EQ(local_preference_keys().size(), 91u);
    store_settings(R"({"left":10,"top":20,"themeId":"dark","ownKey":1})");
    auto outcome =
        call({{"left", nullptr}, {"width", 480.5}, {"themeId", {{"a", 1}}}, {"notAPreference", 2}});
    ASSERT_TRUE(outcome.ok) << outcome.value;
    EXPECT_EQ(outcome.value, nullptr);
    EXPECT_EQ(Json::parse(stored()),
              (Json{{"top", 20}, {"themeId", {{"a", 1}}}, {"ownKey", 1}, {"width", 480.5}}));

    ASSERT_TRUE(call({{"notAPreference", 3}}).ok);
    EXPECT_EQ(Json::parse(stored()),
              (Json{{"top", 20}, {"themeId", {{"a", 1}}}, {"ownKey", 1}, {"width", 480.5}}));
}

TEST_F(LocalPreferencesTest, StoredSettingsThatAreNoObjectAreReplaced) {
    for (const char* text : {"[1,2]", "null"}) {
        store_settings(text);
        ASSERT_TRUE(call({{"top", 5}}).ok);
        EXPECT_EQ(Json::parse(stored()), (Json{{"top", 5}}));
    }
}

TEST_F(LocalPreferencesTest, RefusalsWriteNothing) {
    store_settings(R"({"top":1})");
    // {"left":"xxx…"} is 11 bytes besides the text.
    const auto sized = [](std::size_t total) { return Json{{"left", std::string(total - 11, 'x')}}; };
    struct Case {
        std::string name;
        Json settings;
        std::string caller;
        std::string refusal;
    };
    const Case cases[] = {
        {"settings window", Json{{"top", 2}}, "settings", "请通过主面板保存设置"},
        {"array", Json::array({1}), "main", "导入数据无效：设置格式无效"},
        {"too large", sized(1048577), "main", "导入数据无效：设置内容过大"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = call(c.settings, c.caller);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.value, c.refusal);
        EXPECT_EQ(stored(), R"({"top":1})");
    }
    EXPECT_TRUE(call(sized(1048576)).ok);

    account.sign_in("someone else");
    EXPECT_EQ(call(Json{{"top", 3}}).value, kAccountSwitchedText);
    store_settings("{not json");
    account.sign_in("user-1");
    auto broken = call(Json{{"top", 3}});
    EXPECT_FALSE(broken.ok);
    EXPECT_TRUE(broken.value.get<std::string>().starts_with("数据格式错误："));
    EXPECT_EQ(stored(), "{not json");
}

TEST_F(LocalPreferencesTest, WithoutADataSpaceNothingIsSaved) {
    {
        auto guard = state->lock_store();
        guard->slot().space_id.reset();
    }
    EXPECT_EQ(call(Json{{"top", 3}}).value, kAccountDataLockedText);
}

}  // namespace
}  // namespace quorvelle::commands
