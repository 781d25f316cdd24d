/*
 * Calls the avatar pick through a dispatcher while a fake dialog returns scripted paths, mostly to
 * files written to a temporary folder. The picked file is judged by its leading bytes and its
 * size, and comes back as a MIME type with base64 data. Cancelling is a success with null, whereas
 * a wrong window or an unreadable file is an error. The last test holds one dialog open to show
 * that a second pick does not open another.
 */
#include "attachments/profile_avatar_command.h"

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_app.h"
#include "fakes/fake_file_dialogs.h"
#include "fakes/fake_replies.h"
#include "fakes/temp_folder.h"
#include "util/task_pool.h"

namespace quorvelle::attachments {
namespace {

namespace fs = std::filesystem;
using commands::Json;
using namespace std::string_literals;

// Writes the lead bytes and fills the rest with zeros, so bytes_of({0xff, 0xd8, 0xff}, 20) is
// three bytes and 17 zeros. The size must not be smaller than the lead, as the writes are
// unchecked. The lead is a list of int because 0x89 would be a narrowing error in a list of signed
// char.
std::string bytes_of(std::initializer_list<int> lead, std::size_t size) {
    std::string text(size, '\0');
    std::size_t i = 0;
    for (int byte : lead)
        text[i++] = static_cast<char>(byte);
    return text;
}

// The picture pick over scripted dialogs, through the dispatcher as the page calls it.
class ProfileAvatarCommandTest : public ::testing::Test {
  protected:
    // The pointer is converted first, so the registry is given the dialog interface and not the
    // type of the fake.
    void SetUp() override { app.registry.manage(std::shared_ptr<platform::NativeFileDialogs>(dialogs)); }

    // Waits for the reply before returning, which also keeps the local recorder alive until it has
    // been used. A reply that arrives as ready JSON text is parsed into value, so the tests read
    // both kinds the same way.
    commands::Outcome pick(const std::string& caller = "main") {
        fakes::ReplyRecorder replies;
        EXPECT_TRUE(fakes::bridge_invoke(dispatcher,
                                         fakes::make_invocation("pick_profile_avatar", Json::object(), caller, replies)));
        EXPECT_TRUE(replies.wait_for(1));
        auto outcome = replies.outcomes().at(0);
        if (outcome.ready_json)
            outcome.value = Json::parse(*outcome.ready_json);
        return outcome;
    }
    // The path is copied into the callback, since callers pass temporaries that are gone by the
    // time the dialog is asked.
    void choose(const fs::path& path) {
        dialogs->on_open = [path](const platform::OpenFileRequest&) { return std::vector<std::string>{path.string()}; };
    }

    fakes::TempFolder temp;
    std::shared_ptr<fakes::FakeFileDialogs> dialogs = std::make_shared<fakes::FakeFileDialogs>();
    fakes::FakeApp app;
    // Two workers, so that a pick blocked in its dialog cannot keep a second one from running.
    util::TaskPool pool{2};
    // Declared last because it is built from app and pool; it is also destroyed before them.
    commands::Dispatcher dispatcher{app, pool, {pick_profile_avatar_command()}};
};

TEST_F(ProfileAvatarCommandTest, TheFileIsTypedByItsBytesAndLimitedTo5MB) {
    struct Case {
        const char* name;
        std::string content;
        std::string mime;  // empty: refused with `text`
        std::string text;
    };
    const std::string png = bytes_of({0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a}, 64);
    // File names mislead on purpose: PNG bytes named .jpg are still image/png. WebP needs 12
    // bytes, RIFF, four size bytes and WEBP, and short.webp stops at 11. The s suffix keeps the
    // NUL bytes, where a plain literal would be cut after five characters. A file of exactly
    // kMaxAvatarBytes passes and one byte more is refused.
    const std::vector<Case> cases = {
        {"avatar.jpg", png, "image/png", {}},
        {"avatar.png", "GIF89a" + std::string(40, 'x'), {}, std::string(kAvatarTypeText)},
        {"jpeg.png", bytes_of({0xff, 0xd8, 0xff}, 20), "image/jpeg", {}},
        {"full.webp", "RIFF\x10\0\0\0WEBPVP8 "s, "image/webp", {}},
        {"short.webp", "RIFF\x10\0\0\0WEB"s, {}, std::string(kAvatarTypeText)},
        {"limit.png", bytes_of({0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a}, kMaxAvatarBytes), "image/png", {}},
        {"over.png", bytes_of({0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a}, kMaxAvatarBytes + 1), {},
         std::string(kAvatarTooLargeText)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = temp / c.name;
        fakes::write_file(file, c.content);
        choose(file);
        auto reply = pick();
        if (c.mime.empty()) {
            ASSERT_FALSE(reply.ok);
            EXPECT_EQ(reply.value, c.text);
            continue;
        }
        ASSERT_TRUE(reply.ok) << reply.value;
        EXPECT_EQ(reply.value.at("mime"), c.mime);
        const std::string data = reply.value.at("data");
        // Padded base64 turns each started group of three bytes into four characters: 64 bytes
        // give 66 / 3 * 4 = 88.
        EXPECT_EQ(data.size(), (c.content.size() + 2) / 3 * 4);
        if (c.mime == "image/png") {
            // The first ten characters come from the PNG signature alone; the eleventh also takes
            // two bits of the ninth byte, which is zero in these files.
            EXPECT_EQ(data.substr(0, 11), "iVBORw0KGgo");
        }
    }
    const auto& request = dialogs->opened.back();
    EXPECT_EQ(request.title, "选择头像");
    EXPECT_EQ(request.owner_label, "main");
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].name, "图片");
    EXPECT_EQ(request.filters[0].extensions, (std::vector<std::string>{"png", "jpg", "jpeg", "webp"}));
}

TEST_F(ProfileAvatarCommandTest, CancelOtherWindowsAndMissingFiles) {
    dialogs->on_open = [](const platform::OpenFileRequest&) { return std::vector<std::string>{}; };
    auto cancelled = pick();
    ASSERT_TRUE(cancelled.ok);
    EXPECT_EQ(cancelled.value, nullptr);

    auto refused = pick("settings");
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "请从主面板更换头像");

    choose(temp / "gone.png");
    auto missing = pick();
    ASSERT_FALSE(missing.ok);
    // Only the start of the message is compared, leaving the reason that follows it open.
    EXPECT_EQ(missing.value.get<std::string>().rfind("无法读取所选图片：", 0), 0u) << missing.value;
}

TEST_F(ProfileAvatarCommandTest, ASecondPickWhileTheDialogIsOpenGetsNull) {
    std::promise<void> opened;
    std::promise<void> close;
    // A shared future can be copied along with the callback that captures it, which a plain future
    // cannot.
    auto closing = close.get_future().share();
    fakes::write_file(temp / "a.png", bytes_of({0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a}, 16));
    dialogs->on_open = [&, closing](const platform::OpenFileRequest&) {
        // A second dialog would set this promise again and throw.
        opened.set_value();
        closing.wait();
        return std::vector<std::string>{(temp / "a.png").string()};
    };
    auto first = std::async(std::launch::async, [this] { return pick(); });
    // Without this wait the second pick could arrive first and become the one that opens the
    // dialog.
    opened.get_future().wait();
    auto second = pick();
    // Released only after the second pick has its answer, which shows that it did not wait for the
    // dialog. It also comes before the ASSERTs, because leaving the test early would otherwise
    // block on the future of the first pick.
    close.set_value();
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(second.value, nullptr);
    auto picked = first.get();
    ASSERT_TRUE(picked.ok) << picked.value;
    EXPECT_EQ(picked.value.at("mime"), "image/png");
    EXPECT_EQ(dialogs->opened.size(), 1u);
}

}  // namespace
}  // namespace quorvelle::attachments
