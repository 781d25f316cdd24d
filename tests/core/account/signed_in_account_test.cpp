/*
 * Checks who counts as signed in, given a stored session record, an answer from the account
 * service, or both. SignedInSession takes its clock as a function, fixed to kNow here, so the age
 * limit on a record can be tested to the second. An account confirmed through a lookup is held in
 * the session object and outranks the stored record until forget() or a failed confirmation drops
 * it. Further tests cover the parsing of the service's reply, the command that confirms or
 * forgets, and the data space chosen for the account.
 */
#include "account/signed_in_account.h"

#include <gtest/gtest.h>

#include "account/secrets.h"
#include "commands/account_data_commands.h"
#include "commands/command_catalogue.h"
#include "fakes/fake_app.h"
#include "fakes/fake_credential_store.h"
#include "fakes/fake_replies.h"
#include "util/task_pool.h"

namespace quorvelle::account {
namespace {

using namespace std::chrono_literals;
using commands::Json;

// 2026-03-10T12:00:00Z
const std::chrono::system_clock::time_point kNow = std::chrono::system_clock::from_time_t(1773144000);

// Records are planted under the name built from the same constants the code exports, so these
// tests follow a change of that name.
std::string session_target() {
    return credential_target(kAccountSessionUser, kAccountSessionSecret);
}

// A stored record and the user it should name; no user means that the session must answer as not
// signed in.
struct StoredCase {
    std::string name;
    std::string record;
    std::optional<std::string> user;
    // GoogleTest finds this by argument lookup and prints the record when a case fails, rather
    // than the raw bytes of the struct.
    friend void PrintTo(const StoredCase& c, std::ostream* out) { *out << c.record; }
};

class StoredSessionTest : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredSessionTest, NamesTheUserOfAUsableRecordOnly) {
    fakes::FakeCredentialStore store;
    store.secrets[session_target()] = GetParam().record;
    SignedInSession session(store, [] { return kNow; });
    auto id = session.signed_in_account_id();
    if (GetParam().user) {
        ASSERT_TRUE(id.has_value()) << id.error();
        EXPECT_EQ(*id, *GetParam().user);
    } else {
        ASSERT_FALSE(id.has_value());
        // Every unusable record gives the same text, so a caller cannot tell an old record from a
        // malformed one.
        EXPECT_EQ(id.error(), commands::kNotSignedInText);
    }
}

// Seven days before kNow is 2026-03-03T12:00:00Z. A record of exactly that age is refused, one a
// second younger passes, and so does one younger by only 500.9 ms. 20:00 at +08:00 is the same
// instant as 12:00Z and is refused too. A missing or unreadable time does not make a record old,
// but the user must be a non-empty string.
INSTANTIATE_TEST_SUITE_P(
    Records, StoredSessionTest,
    ::testing::Values(
        StoredCase{"Fresh", R"({"userId":"u-1","serverTime":"2026-03-09T12:00:00.000Z"})", "u-1"},
        StoredCase{"WithoutServerTime", R"({"userId":"u-2"})", "u-2"},
        StoredCase{"JustUnderSevenDays", R"({"userId":"u-3","serverTime":"2026-03-03T12:00:01Z"})", "u-3"},
        StoredCase{"SevenDaysOld", R"({"userId":"u-4","serverTime":"2026-03-03T12:00:00Z"})", std::nullopt},
        StoredCase{"SevenDaysOldByOffset", R"({"userId":"u-5","serverTime":"2026-03-03T20:00:00+08:00"})",
                   std::nullopt},
        StoredCase{"UnreadableTimeIsNoAge", R"({"userId":"u-6","serverTime":"yesterday"})", "u-6"},
        StoredCase{"JustUnderSevenDaysByItsMilliseconds",
                   R"({"userId":"u-9","serverTime":"2026-03-03T12:00:00.5009Z"})", "u-9"},
        StoredCase{"EmptyUser", R"({"userId":""})", std::nullopt},
        StoredCase{"NumericUser", R"({"userId":42})", std::nullopt},
        StoredCase{"NotJson", "userId=u-7", std::nullopt},
        StoredCase{"Array", R"(["u-8"])", std::nullopt}),
    [](const auto& info) { return info.param.name; });

// Years the system clock's nanoseconds cannot hold (past 2262, before 1677) are still compared: a time
// ahead is no age, one far back is old. A signed year is not RFC 3339 and reads as no time at all.
INSTANTIATE_TEST_SUITE_P(
    FarYears, StoredSessionTest,
    ::testing::Values(
        StoredCase{"Year2100", R"({"userId":"u","serverTime":"2100-01-01T00:00:00Z"})", "u"},
        StoredCase{"Year2262", R"({"userId":"u","serverTime":"2262-04-11T23:47:16Z"})", "u"},
        StoredCase{"Year2263", R"({"userId":"u","serverTime":"2263-01-01T00:00:00Z"})", "u"},
        StoredCase{"Year8227", R"({"userId":"u","serverTime":"8227-01-01T00:00:00.000Z"})", "u"},
        StoredCase{"Year9999", R"({"userId":"u","serverTime":"9999-12-31T23:59:59+14:00"})", "u"},
        StoredCase{"Year1678", R"({"userId":"u","serverTime":"1678-01-01T00:00:00Z"})", std::nullopt},
        StoredCase{"Year1000", R"({"userId":"u","serverTime":"1000-01-01T00:00:00Z"})", std::nullopt},
        StoredCase{"Year0", R"({"userId":"u","serverTime":"0000-01-01T00:00:00-12:00"})", std::nullopt},
        StoredCase{"NegativeYear", R"({"userId":"u","serverTime":"-0001-01-01T00:00:00Z"})", "u"},
        StoredCase{"NegativeLongYear", R"({"userId":"u","serverTime":"-271821-04-20T00:00:00Z"})", "u"},
        StoredCase{"NegativeYearNow", R"({"userId":"u","serverTime":"-2026-03-10T12:00:00Z"})", "u"}),
    [](const auto& info) { return info.param.name; });

TEST(SignedInSessionTest, NobodyWithoutARecordOrWhenTheStoreFails) {
    fakes::FakeCredentialStore store;
    SignedInSession session(store, [] { return kNow; });
    EXPECT_EQ(session.signed_in_account_id().error(), commands::kNotSignedInText);
    // The record is valid, so the second refusal can come only from the store failing to open.
    store.secrets[session_target()] = R"({"userId":"u-1"})";
    store.open_error = "locked";
    EXPECT_EQ(session.signed_in_account_id().error(), commands::kNotSignedInText);
}

TEST(SignedInSessionTest, TheServiceAnswerOutranksTheStoredRecordUntilForgotten) {
    fakes::FakeCredentialStore store;
    store.secrets[session_target()] = R"({"userId":"stored-user"})";
    SignedInSession session(store, [] { return kNow; });
    std::string asked;
    // The lookup stands for the account service and notes what it was given, which shows that
    // confirm() passes the authorization on unchanged.
    auto lookup = [&](std::string_view authorization) -> std::expected<std::string, std::string> {
        asked = std::string(authorization);
        return "service-user";
    };
    ASSERT_EQ(*session.confirm("Bearer a", lookup), "service-user");
    EXPECT_EQ(asked, "Bearer a");
    // The store still names stored-user at this point, so this answer proves which source comes
    // first.
    EXPECT_EQ(*session.signed_in_account_id(), "service-user");
    // A sign-in without a kept session: no record, still signed in for this run.
    store.secrets.clear();
    EXPECT_EQ(*session.signed_in_account_id(), "service-user");
    // The record was cleared above, so once the confirmed account is forgotten no source is left.
    session.forget();
    EXPECT_EQ(session.signed_in_account_id().error(), commands::kNotSignedInText);
}

TEST(SignedInSessionTest, AFailedConfirmationDropsTheEarlierAccount) {
    fakes::FakeCredentialStore store;
    SignedInSession session(store, [] { return kNow; });
    // The first confirmation has to succeed, or there would be no earlier account for the refusal
    // to drop.
    ASSERT_TRUE(session.confirm("Bearer a", [](std::string_view) -> std::expected<std::string, std::string> {
        return "first";
    }));
    auto refused = session.confirm("Bearer b", [](std::string_view) -> std::expected<std::string, std::string> {
        return std::unexpected(std::string(kSessionUnconfirmedText));
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kSessionUnconfirmedText);
    // Keeping the first account here would leave its data open under an authorization the service
    // did not confirm.
    EXPECT_EQ(session.signed_in_account_id().error(), commands::kNotSignedInText);
}

struct ReplyCase {
    std::string name;
    int status;
    std::string body;
    std::optional<std::string> user;
};

class SessionReplyTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(SessionReplyTest, TakesOnlyAWellFormedAnswer) {
    // Status and body must both be right: a 500 with a complete user is refused, and so is a 200
    // whose data is null, lacks the user or is not JSON.
    auto user = session_reply_user(GetParam().status, GetParam().body);
    if (GetParam().user) {
        ASSERT_TRUE(user.has_value());
        EXPECT_EQ(*user, *GetParam().user);
    } else {
        ASSERT_FALSE(user.has_value());
        EXPECT_EQ(user.error(), kSessionUnconfirmedText);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, SessionReplyTest,
    ::testing::Values(ReplyCase{"Ok", 200, R"({"data":{"userId":"u-1","phone":"138****0000"}})", "u-1"},
                      ReplyCase{"Unauthorized", 401, R"({"error":{"code":"UNAUTHORIZED"}})", std::nullopt},
                      ReplyCase{"ErrorStatusWithData", 500, R"({"data":{"userId":"u-1"}})", std::nullopt},
                      ReplyCase{"NullData", 200, R"({"data":null})", std::nullopt},
                      ReplyCase{"NoUser", 200, R"({"data":{}})", std::nullopt},
                      ReplyCase{"Garbage", 200, "<html>", std::nullopt}),
    [](const auto& info) { return info.param.name; });

class ConfirmCommandTest : public ::testing::Test {
  protected:
    commands::Outcome call(Json args, const std::string& caller = "main") {
        fakes::ReplyRecorder replies;
        EXPECT_TRUE(fakes::bridge_invoke(dispatcher, fakes::make_invocation("confirm_signed_in_account",
                                                                           std::move(args), caller, replies)));
        EXPECT_TRUE(replies.wait_for(1));
        return replies.outcomes().at(0);
    }

    fakes::FakeCredentialStore store;
    // The session is built from the store above it, and the dispatcher's command from the session,
    // so the order of these members matters.
    SignedInSession session{store, [] { return kNow; }};
    // The lookup below reads this member at each call, so a test can reset it between calls to
    // make the service refuse.
    std::optional<std::string> service_user = "u-9";
    fakes::FakeApp app;
    util::TaskPool pool{2};
    commands::Dispatcher dispatcher{
        app, pool,
        {confirm_signed_in_account_command(
            session, [this](std::string_view) -> std::expected<std::string, std::string> {
                if (!service_user)
                    return std::unexpected(std::string(kSessionUnconfirmedText));
                return *service_user;
            })}};
};

TEST_F(ConfirmCommandTest, StandsAsItsCatalogueEntry) {
    // The empty lookup is enough because the command is only compared with its catalogue entry and
    // never run.
    const commands::Command command = confirm_signed_in_account_command(session, {});
    const commands::CatalogueEntry* entry = commands::find_catalogue_entry(command.name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(commands::catalogue_mismatch(command, *entry), std::nullopt);
}

TEST_F(ConfirmCommandTest, ConfirmsFromTheMainWindowAndForgetsWithoutAuthorization) {
    // The service would confirm this call, so the refusal rests on the calling window alone, and
    // the next check shows that no account was taken on.
    EXPECT_EQ(call({{"authorization", "Bearer t"}}, "settings").value, Json("请在主面板登录"));
    EXPECT_FALSE(session.signed_in_account_id());

    const commands::Outcome confirmed = call({{"authorization", "Bearer t"}});
    ASSERT_TRUE(confirmed.ok);
    EXPECT_EQ(confirmed.value, (Json{{"userId", "u-9"}}));
    EXPECT_EQ(*session.signed_in_account_id(), "u-9");

    // Without an authorization the command works as a sign-out: it succeeds, answers null and
    // drops the confirmed account.
    const commands::Outcome forgotten = call(Json::object());
    ASSERT_TRUE(forgotten.ok);
    EXPECT_EQ(forgotten.value, Json(nullptr));
    EXPECT_FALSE(session.signed_in_account_id());

    // From here on the lookup fails, and its text must reach the page as the reply.
    service_user.reset();
    const commands::Outcome refused = call({{"authorization", "Bearer t"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, Json(kSessionUnconfirmedText));
}

TEST(SignedInSessionDataSpaceTest, TheStoredAccountChoosesItsDataSpace) {
    fakes::FakeCredentialStore store;
    SignedInSession session(store, [] { return kNow; });
    // With nobody signed in there is no data space to fall back on, only the refusal.
    EXPECT_EQ(commands::check_account_scope(session, false).error(), commands::kNotSignedInText);
    store.secrets[session_target()] = R"({"userId":"u-1"})";
    EXPECT_EQ(*commands::check_account_scope(session, false), commands::profile_space_id("u-1"));
    // The same account passed one line above, so the flag alone causes this refusal, even for a
    // signed-in user.
    EXPECT_EQ(commands::check_account_scope(session, true).error(), commands::kFrontEndSubjectText);
}

}  // namespace
}  // namespace quorvelle::account
