/*
 * Drives the commands that store, load and delete a refresh token, an account session and a login
 * password, and checks both the reply and what the fake credential store then holds. Fixture tests
 * send commands through call(), which returns the ok flag with the reply value. A test first
 * prepares the store with entries, errors or held steps, then calls, then often compares the whole
 * map, so that a stray or lost entry shows as well as a wrong one. The time-limit tests build
 * their own dispatcher with a two-thread pool.
 */
#include "account/secrets.h"

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_app.h"
#include "fakes/fake_credential_store.h"
#include "fakes/fake_replies.h"
#include "util/task_pool.h"

namespace quorvelle::account {
namespace {

using commands::Json;

// These entry names are spelled out, so a change of naming that would leave already stored secrets
// out of reach fails here. The password's name contains the phone number, which gives each phone
// an entry of its own.
const std::string kTokenTarget = "refresh-token.com.quorvelle.desktop";
const std::string kSessionTarget = "account-session.com.quorvelle.desktop";
const std::string kPasswordTarget = "phone-13800000000.com.quorvelle.desktop.login-password";

// The count is of pieces, not bytes: a Chinese character repeated 21 times is 63 bytes long.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

class SecretsTest : public ::testing::Test {
  protected:
    // {ok, value} of one call from `caller`.
    std::pair<bool, Json> call(const std::string& command, Json args, const std::string& caller = "main") {
        fakes::ReplyRecorder replies;
        EXPECT_TRUE(fakes::bridge_invoke(dispatcher, fakes::make_invocation(command, args, caller, replies)));
        EXPECT_TRUE(replies.wait_for(1)) << command;
        const auto outcome = replies.outcomes().at(0);
        return {outcome.ok, outcome.value};
    }

    fakes::FakeCredentialStore store;
    fakes::FakeApp app;
    util::TaskPool pool{1};
    // The dispatcher is declared last because it is built from the store, the app and the pool;
    // members are destroyed in reverse order, so it also goes before them.
    commands::Dispatcher dispatcher{app, pool, secure_secret_commands(store)};
};

// One store call with its expected result. The reply also gives the expected ok flag: null means
// success, a text means refusal.
struct StoreCase {
    std::string what;
    std::string command;
    Json args;
    // The reply: null for a stored secret, else the refusal text.
    Json reply;
    // The entry that then holds the secret; empty when nothing may be written.
    std::string target;
};

TEST_F(SecretsTest, StoresOnlySecretsOfTheirFormatUnderTheirEntries) {
    const std::string chinese21 = repeat("密", 21);  // 63 bytes
    const std::string chinese22 = repeat("密", 22);  // 66 bytes
    // Each emoji takes a surrogate pair, so 640 of them reach the limit of 1280 units exactly and
    // one more makes 1282. A limit on characters would let 641 through, and one on bytes would
    // treat these 2560 bytes as longer than the 1281 ASCII letters that are refused.
    const std::string emoji640 = repeat("\U0001F600", 640);  // 2560 bytes, 1280 UTF-16 units
    // Most limits are tried from both sides: tokens at 31 and 32 bytes and at 256 and 257,
    // passwords at 64 and 65. Password length counts bytes, so 22 Chinese characters, at 66 bytes,
    // are too long while 21 pass. Blanks around a phone are trimmed, full-width ones included, but
    // a blank or hyphen inside it is refused.
    const std::vector<StoreCase> cases{
        {"a token of 31 bytes", "secure_store_refresh_token", {{"token", repeat("t", 31)}}, "刷新令牌格式不正确", ""},
        {"a token of 257 bytes", "secure_store_refresh_token", {{"token", repeat("t", 257)}}, "刷新令牌格式不正确", ""},
        {"a token of 32 bytes", "secure_store_refresh_token", {{"token", repeat("t", 32)}}, nullptr, kTokenTarget},
        {"a token of 256 bytes", "secure_store_refresh_token", {{"token", repeat("t", 256)}}, nullptr, kTokenTarget},
        {"an empty session", "secure_store_account_session", {{"session", ""}}, "账号状态格式不正确", ""},
        {"a session of 8193 bytes", "secure_store_account_session", {{"session", repeat("s", 8193)}},
         "账号状态格式不正确", ""},
        // 8192 bytes pass the format check but not the store's limit of 1280 UTF-16 code units.
        {"a session of 8192 bytes", "secure_store_account_session", {{"session", repeat("s", 8192)}},
         "无法安全保存账号状态", ""},
        {"a session of 1281 characters", "secure_store_account_session", {{"session", repeat("s", 1281)}},
         "无法安全保存账号状态", ""},
        {"a session of 1280 characters", "secure_store_account_session", {{"session", repeat("s", 1280)}}, nullptr,
         kSessionTarget},
        {"a session of 640 characters outside the basic plane", "secure_store_account_session",
         {{"session", emoji640}}, nullptr, kSessionTarget},
        {"a session of 641 characters outside the basic plane", "secure_store_account_session",
         {{"session", emoji640 + "\U0001F600"}}, "无法安全保存账号状态", ""},
        {"a password of 7 bytes", "secure_store_login_password",
         {{"phone", "13800000000"}, {"password", repeat("p", 7)}}, "密码格式不正确", ""},
        {"a password of 65 bytes", "secure_store_login_password",
         {{"phone", "13800000000"}, {"password", repeat("p", 65)}}, "密码格式不正确", ""},
        {"a password of 22 Chinese characters", "secure_store_login_password",
         {{"phone", "13800000000"}, {"password", chinese22}}, "密码格式不正确", ""},
        {"a password of 64 bytes", "secure_store_login_password",
         {{"phone", "13800000000"}, {"password", repeat("p", 64)}}, nullptr, kPasswordTarget},
        {"a password of 21 Chinese characters", "secure_store_login_password",
         {{"phone", "13800000000"}, {"password", chinese21}}, nullptr, kPasswordTarget},
        {"a phone with blanks around it", "secure_store_login_password",
         {{"phone", " \t13800000000 \n"}, {"password", "password1"}}, nullptr, kPasswordTarget},
        {"a phone with full-width spaces around it", "secure_store_login_password",
         {{"phone", "\u300013800000000\u3000"}, {"password", "password1"}}, nullptr, kPasswordTarget},
        {"a phone beginning with 1 and any second digit", "secure_store_login_password",
         {{"phone", "10000000000"}, {"password", "password1"}}, nullptr,
         "phone-10000000000.com.quorvelle.desktop.login-password"},
        {"a phone beginning with 2", "secure_store_login_password",
         {{"phone", "23800000000"}, {"password", "password1"}}, "手机号格式不正确", ""},
        {"a phone of 10 digits", "secure_store_login_password",
         {{"phone", "1380000000"}, {"password", "password1"}}, "手机号格式不正确", ""},
        {"a phone with a hyphen", "secure_store_login_password",
         {{"phone", "138-0000000"}, {"password", "password1"}}, "手机号格式不正确", ""},
        {"a phone with a blank inside", "secure_store_login_password",
         {{"phone", "138 00000000"}, {"password", "password1"}}, "手机号格式不正确", ""},
        {"full-width digits", "secure_store_login_password",
         {{"phone", "１３８００００００００"}, {"password", "password1"}}, "手机号格式不正确", ""},
        {"a bad phone is named before a bad password", "secure_store_login_password",
         {{"phone", "2380000000"}, {"password", "short"}}, "手机号格式不正确", ""},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from an empty store, so the comparison below sees only what this call
        // wrote.
        store.secrets.clear();
        auto [ok, value] = call(c.command, c.args);
        EXPECT_EQ(ok, c.reply.is_null());
        EXPECT_EQ(value, c.reply);
        if (c.target.empty()) {
            // A refusal leaves nothing behind, including for sessions that pass the format check
            // and then fail at the store's own limit.
            EXPECT_TRUE(store.secrets.empty());
        } else {
            // The arguments hold one of token, session or password, and a phone is never the
            // secret itself. Comparing the whole map shows that the secret is stored unchanged,
            // under the trimmed phone, and that no second entry appears.
            const std::string secret = c.args.contains("token")     ? c.args["token"].get<std::string>()
                                       : c.args.contains("session") ? c.args["session"].get<std::string>()
                                                                    : c.args["password"].get<std::string>();
            EXPECT_EQ(store.secrets, (std::map<std::string, std::string>{{c.target, secret}}));
        }
    }
}

TEST_F(SecretsTest, OnlyTheMainPanelReachesTheSecrets) {
    // A real token is stored first, so that the refused calls below have something to reveal,
    // delete or overwrite.
    ASSERT_TRUE(call("secure_store_refresh_token", {{"token", repeat("a", 40)}}).first);
    for (const char* caller : {"settings", "note-1", "calendar", "quick-add", "note-image-preview", "todo-editor"}) {
        for (const char* command : {"secure_load_refresh_token", "secure_load_account_session", "secure_delete_refresh_token"})
            EXPECT_EQ(call(command, Json::object(), caller), (std::pair<bool, Json>{false, "请在主面板的登录页管理账号凭据"}))
                << caller << " " << command;
        EXPECT_FALSE(call("secure_store_refresh_token", {{"token", repeat("b", 40)}}, caller).first) << caller;
    }
    // The token still reads as the forty a's, so neither the refused deletes nor the refused
    // stores of b's took effect.
    EXPECT_EQ(call("secure_load_refresh_token", Json::object()), (std::pair<bool, Json>{true, repeat("a", 40)}));
}

TEST_F(SecretsTest, LoadsWhatWasStoredAndForgetsIt) {
    // One kind of secret; the noun completes the command names, as in secure_load_refresh_token.
    struct Kind {
        std::string noun;
        Json args;         // what load and delete take
        Json store_args;   // what store takes besides them
    };
    const std::vector<Kind> kinds{
        {"refresh_token", Json::object(), {{"token", repeat("a", 40)}}},
        {"account_session", Json::object(), {{"session", R"({"userId":"u1","phone":"138****0000"})"}}},
        {"login_password", {{"phone", " 13800000000"}}, {{"password", "第二个密码password"}}},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.noun);
        // An entry that does not exist is no error: load answers null, and delete succeeds with
        // nothing to remove.
        EXPECT_EQ(call("secure_load_" + kind.noun, kind.args, "main"), (std::pair<bool, Json>{true, nullptr}));
        EXPECT_EQ(call("secure_delete_" + kind.noun, kind.args, "main"), (std::pair<bool, Json>{true, nullptr}));

        Json first = kind.args;
        first.update(kind.store_args);
        // The store arguments hold a single key, so begin() yields both the secret and the name it
        // is sent under. Another key added here could change which one is taken.
        const std::string secret = kind.store_args.begin().value();
        // The same arguments with a different secret go in first, so the later load proves that a
        // second store replaces the first. For the session the added "-old" breaks the JSON, and
        // the store call must still succeed: the record is kept as plain text.
        Json earlier = kind.args;
        earlier[kind.store_args.begin().key()] = secret + "-old";
        ASSERT_TRUE(call("secure_store_" + kind.noun, earlier, "main").first);
        ASSERT_TRUE(call("secure_store_" + kind.noun, first, "main").first);
        EXPECT_EQ(call("secure_load_" + kind.noun, kind.args, "main"), (std::pair<bool, Json>{true, secret}));

        // The delete is followed by a load that must answer null again, which tells a real removal
        // from a mere success reply.
        EXPECT_EQ(call("secure_delete_" + kind.noun, kind.args), (std::pair<bool, Json>{true, nullptr}));
        EXPECT_EQ(call("secure_load_" + kind.noun, kind.args), (std::pair<bool, Json>{true, nullptr}));
    }
    EXPECT_TRUE(store.secrets.empty());
}

TEST_F(SecretsTest, ABadPhoneIsRefusedForLoadAndDeleteWithoutReachingTheStore) {
    for (const char* phone : {"23800000000", "1380000000", "138-0000-0000", ""}) {
        SCOPED_TRACE(phone);
        EXPECT_EQ(call("secure_load_login_password", {{"phone", phone}}),
                  (std::pair<bool, Json>{false, "手机号格式不正确"}));
        EXPECT_EQ(call("secure_delete_login_password", {{"phone", phone}}),
                  (std::pair<bool, Json>{false, "手机号格式不正确"}));
    }
    // The phone is checked before the store is opened, so a bad one costs no access to the
    // credential service, even for load and delete.
    EXPECT_EQ(store.open_calls, 0);
}

// One kind of secret with the texts a page may see when the store fails. The access text belongs
// to a failed open during load or delete; a failed open during store gives the write text instead.
struct FailureCase {
    std::string noun;
    Json args;
    Json store_args;
    std::string target;
    std::string access, write, read, remove;
};

TEST_F(SecretsTest, StoreFailuresAreTheEntrysTextsAndKeepTheEarlierSecret) {
    const std::vector<FailureCase> cases{
        {"refresh_token", Json::object(), {{"token", repeat("n", 32)}}, kTokenTarget, "无法访问 Windows 凭据管理器",
         "无法写入 Windows 凭据管理器", "无法读取 Windows 凭据管理器", "无法清除 Windows 登录凭据"},
        {"account_session", Json::object(), {{"session", "{}"}}, kSessionTarget, "无法访问安全账号状态",
         "无法安全保存账号状态", "无法读取安全账号状态", "无法清除安全账号状态"},
        {"login_password", {{"phone", "13800000000"}}, {{"password", "new-password"}}, kPasswordTarget,
         "无法访问 Windows 凭据管理器", "无法写入 Windows 凭据管理器", "无法读取 Windows 凭据管理器",
         "无法清除已记住的密码"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.noun);
        Json store_args = c.args;
        store_args.update(c.store_args);
        using Reply = std::pair<bool, Json>;
        // An earlier secret is in place, so a failing command that cleared or overwrote the entry
        // would show in the comparison at the end of the round.
        store.secrets = {{c.target, "earlier"}};

        // The service's own message and code never reach the page.
        store.open_error = "org.freedesktop.DBus.Error.ServiceUnknown (2)";
        // The same open failure reads differently by command: a store reports that it could not
        // write, while load and delete report that they could not get access.
        EXPECT_EQ(call("secure_store_" + c.noun, store_args), (Reply{false, c.write}));
        EXPECT_EQ(call("secure_load_" + c.noun, c.args), (Reply{false, c.access}));
        EXPECT_EQ(call("secure_delete_" + c.noun, c.args), (Reply{false, c.access}));
        // The open error has to go first, because a store that cannot be opened would hide the
        // errors of the write, read and remove steps set up next.
        store.open_error.reset();

        // Errors are keyed by entry and add up: load must give the read text with the write error
        // still set, and delete the remove text with both others set. Each command thus answers
        // for its own step.
        store.write_errors = {{c.target, "locked (4)"}};
        EXPECT_EQ(call("secure_store_" + c.noun, store_args), (Reply{false, c.write}));
        store.read_errors = {{c.target, "denied (3)"}};
        EXPECT_EQ(call("secure_load_" + c.noun, c.args), (Reply{false, c.read}));
        store.remove_errors = {{c.target, "denied (3)"}};
        EXPECT_EQ(call("secure_delete_" + c.noun, c.args), (Reply{false, c.remove}));
        EXPECT_EQ(store.secrets, (std::map<std::string, std::string>{{c.target, "earlier"}}));
        store.write_errors.clear();
        store.read_errors.clear();
        store.remove_errors.clear();
    }
}

// A store that waits on a question nobody answers (a locked keyring's prompt, a service that does not
// reply): the call gives up at the time limit with the entry's text of the step, and the earlier secret
// stays.
TEST(SecretTimeLimit, AHeldStepGivesUpWithTheEntrysTextOfThatStep) {
    // One step at which the store hangs, and the command that meets it. The member pointer picks
    // which of a kind's four texts is expected, so one table serves all three kinds of secret.
    struct HeldCase {
        std::string step;
        std::string verb;
        std::string FailureCase::*text;
    };
    // Open appears three times because every command goes through it, with the write text for
    // store and the access text for the other two. Six rows for three kinds make eighteen rounds.
    const std::vector<HeldCase> held{
        {"open", "store", &FailureCase::write}, {"open", "load", &FailureCase::access},
        {"open", "delete", &FailureCase::access}, {"write", "store", &FailureCase::write},
        {"read", "load", &FailureCase::read},     {"remove", "delete", &FailureCase::remove},
    };
    const std::vector<FailureCase> kinds{
        {"refresh_token", Json::object(), {{"token", repeat("n", 32)}}, kTokenTarget, "无法访问 Windows 凭据管理器",
         "无法写入 Windows 凭据管理器", "无法读取 Windows 凭据管理器", "无法清除 Windows 登录凭据"},
        {"account_session", Json::object(), {{"session", "{}"}}, kSessionTarget, "无法访问安全账号状态",
         "无法安全保存账号状态", "无法读取安全账号状态", "无法清除安全账号状态"},
        {"login_password", {{"phone", "13800000000"}}, {{"password", "new-password"}}, kPasswordTarget,
         "无法访问 Windows 凭据管理器", "无法写入 Windows 凭据管理器", "无法读取 Windows 凭据管理器",
         "无法清除已记住的密码"},
    };
    fakes::FakeCredentialStore store;
    fakes::FakeApp app;
    util::TaskPool pool{2};
    // The short limit matters because nothing releases a held step until the reply has been
    // checked: only running out of time can end the call.
    commands::Dispatcher dispatcher{app, pool, secure_secret_commands(store, std::chrono::milliseconds(50))};
    for (const FailureCase& kind : kinds) {
        for (const HeldCase& c : held) {
            SCOPED_TRACE(kind.noun + " " + c.verb + " held at " + c.step);
            store.secrets = {{kind.target, "earlier"}};
            // The hold is set before the call, so the command cannot slip past the step first.
            store.hold({c.step});
            Json args = kind.args;
            if (c.verb == "store")
                args.update(kind.store_args);
            fakes::ReplyRecorder replies;
            ASSERT_TRUE(fakes::bridge_invoke(
                dispatcher, fakes::make_invocation("secure_" + c.verb + "_" + kind.noun, args, "main", replies)));
            ASSERT_TRUE(replies.wait_for(1));
            const auto outcome = replies.outcomes().at(0);
            EXPECT_FALSE(outcome.ok);
            EXPECT_EQ(outcome.value, kind.*c.text);
            // This is read before release(), so a count of zero means that the step left the store
            // by giving up, not because the test let it go.
            EXPECT_EQ(store.held.load(), 0) << "a call still waits in the store";
            EXPECT_EQ(store.secrets, (std::map<std::string, std::string>{{kind.target, "earlier"}}));
            // Released at the end of the round, so that this hold does not carry over into the
            // next one, which may be for another step.
            store.release();
        }
    }
}

// While the store waits on the user, the caller's thread is free: the call is answered later from the
// pool, and another call is answered meanwhile.
TEST(SecretTimeLimit, ACallTheStoreHoldsIsAnsweredFromThePool) {
    fakes::FakeCredentialStore store;
    store.secrets = {{kSessionTarget, "{\"userId\":\"u\"}"}};
    fakes::FakeApp app;
    // The held write keeps one thread busy, so the load needs the second; with a single thread it
    // could not be answered until the release.
    util::TaskPool pool{2};
    commands::Dispatcher dispatcher{app, pool, secure_secret_commands(store)};
    // Only the write is held, so the load below can still open the store and read from it.
    store.hold({"write"});

    fakes::ReplyRecorder stored;
    const std::string token = repeat("t", 40);
    ASSERT_TRUE(fakes::bridge_invoke(
        dispatcher, fakes::make_invocation("secure_store_refresh_token", Json{{"token", token}}, "main", stored)));
    // The write cannot finish before release(), so this zero does not depend on timing. A caller
    // that waited for the store would never have reached this line.
    EXPECT_EQ(stored.count(), 0u) << "the caller waited for the store";
    // Waiting until the write really is held makes the two calls overlap; otherwise the load could
    // finish before the store call had begun.
    ASSERT_TRUE(store.wait_until_held(1));

    fakes::ReplyRecorder loaded;
    ASSERT_TRUE(fakes::bridge_invoke(
        dispatcher, fakes::make_invocation("secure_load_account_session", Json::object(), "main", loaded)));
    ASSERT_TRUE(loaded.wait_for(1));
    EXPECT_EQ(loaded.outcomes().at(0).value, "{\"userId\":\"u\"}");
    // Still unanswered after the load's reply, so the later call overtook the earlier one.
    EXPECT_EQ(stored.count(), 0u);

    store.release();
    ASSERT_TRUE(stored.wait_for(1));
    EXPECT_TRUE(stored.outcomes().at(0).ok);
    // The wait only delayed the write: once released, it completes with the full token.
    EXPECT_EQ(store.secrets.at(kTokenTarget), token);
}

TEST_F(SecretsTest, MissingOrMistypedArgumentsAreTheDispatchersArgumentErrors) {
    // The cases cover an absent argument, a number or null in place of text, and a password call
    // with only its phone. Even a phone with the right digits is refused when it comes as a
    // number.
    const std::vector<std::pair<std::string, Json>> cases{
        {"secure_store_refresh_token", Json::object()},
        {"secure_store_refresh_token", {{"token", 5}}},
        {"secure_store_account_session", {{"session", nullptr}}},
        {"secure_store_login_password", {{"phone", "13800000000"}}},
        {"secure_load_login_password", Json::object()},
        {"secure_delete_login_password", {{"phone", 13800000000LL}}},
    };
    for (const auto& [command, args] : cases) {
        SCOPED_TRACE(command + " " + args.dump());
        auto [ok, value] = call(command, args);
        EXPECT_FALSE(ok);
        ASSERT_TRUE(value.is_string());
        // Only the start of the message is fixed here, so its remaining wording can change without
        // failing this test.
        EXPECT_TRUE(value.get<std::string>().starts_with("invalid args `")) << value;
    }
    // Argument errors arise before the command touches the store, so it is neither opened nor
    // written.
    EXPECT_EQ(store.write_calls, 0);
    EXPECT_EQ(store.open_calls, 0);
}

}  // namespace
}  // namespace quorvelle::account
