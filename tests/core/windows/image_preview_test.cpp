// The image preview window over the fake auxiliary windows and the fake desktop's virtual clock.
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/windows/aux_window_fixture.h"
#include "notes/note_uploads.h"
#include "windows/dock_state.h"
#include "windows/image_preview.h"
#include "windows/window_events.h"

namespace quorvelle::windows {
namespace {

using commands::Json;

const std::string kZeros(32, '0');
const std::string kPng = "data:image/png;base64,iVBORw0KGgo=";

// Pads to 32 hexadecimal digits, the form of an attachment id; id_of(95) ends in 5f. Different
// numbers give different ids, which the sibling test relies on.
std::string id_of(int n) {
    return fmt::format("{:032x}", n);
}

// A data URL whose Base64 text decodes to `bytes` bytes.
std::string png_of_size(std::size_t bytes) {
    // The content is one repeated byte and not a real picture. That is enough, since the tests
    // here depend on the type prefix, valid Base64 and the size, not on what the bytes show.
    return "data:image/png;base64," + notes::base64_encode(std::vector<std::uint8_t>(bytes, 0x42));
}

class ImagePreviewTest : public testing::AuxWindowTest {
  protected:
    [[nodiscard]] std::vector<commands::Command> table() const override {
        std::vector<commands::Command> commands;
        commands.push_back(show_note_image_preview_command());
        commands.push_back(note_image_preview_ready_command());
        commands.push_back(get_note_image_preview_payload_command());
        commands.push_back(note_image_preview_status_command());
        return commands;
    }

    // Sends the picture itself as a data URL, so no data space has to be open, unlike for a stored
    // picture that is named by its id alone.
    commands::Outcome show_inline(const std::string& src = kPng, const Json& ids = Json::array(),
                                  const std::string& id = kZeros) {
        return call("show_note_image_preview", {{"attachmentId", id}, {"attachmentIds", ids}, {"imageSrc", src}});
    }

    // With each event's payload.
    [[nodiscard]] std::vector<std::string> events() const {
        // An event with an empty target is written with `*`. There is one entry for each emitted
        // event, in order, so a count taken from app.emitted() also serves as an offset into this
        // list.
        std::vector<std::string> names;
        for (const auto& e : app.emitted())
            names.push_back((e.target.empty() ? "*" : e.target) + " " + e.event + " " + e.payload.dump());
        return names;
    }

    // Copies the payload while preview_mutex is held, so the caller can compare it after the lock
    // is gone.
    [[nodiscard]] std::optional<NoteImagePreviewPayload> payload() const {
        std::lock_guard lock(policy->preview_mutex);
        return policy->preview_payload;
    }

    // The window is built by the first request, so its existence is checked before it is looked
    // up.
    bool preview_visible() { return aux->exists("note-image-preview") && aux->window("note-image-preview").visible; }
};

// These are compared as text with the dumped JSON, so key order and spacing count. The two flags
// start out together, but keepsPanelOpen can drop while open stays true, as the focus test shows.
const std::string kOpenState = R"(* note-image-preview-state {"keepsPanelOpen":true,"open":true})";
const std::string kClosedState = R"(* note-image-preview-state {"keepsPanelOpen":false,"open":false})";

// A request stores the payload, builds the window hidden and emits its events. The page then
// fetches the payload and reports ready, and that report shows and focuses the window, so it does
// not appear before its page has something to draw.
TEST_F(ImagePreviewTest, TheWindowIsShownOnlyOnceThePageReportsReady) {
    const auto shown = show_inline();
    ASSERT_TRUE(shown.ok) << shown.value;
    EXPECT_EQ(shown.value, Json(nullptr));
    ASSERT_TRUE(aux->exists("note-image-preview"));
    const auto& spec = *aux->window("note-image-preview").spec;
    EXPECT_EQ(spec.url, "index.html?note-image-preview=1");
    EXPECT_EQ(spec.owner, std::optional<std::string>("main"));
    EXPECT_FALSE(preview_visible());
    EXPECT_TRUE(policy->preview_open);
    EXPECT_FALSE(policy->preview_ready);
    // The state event comes first, then the change addressed to the preview window. With no
    // siblings given, the list holds just the shown id.
    EXPECT_EQ(events(),
              (std::vector<std::string>{
                  kOpenState, "note-image-preview note-image-preview-change " +
                                  Json{{"attachmentId", kZeros}, {"attachmentIds", Json::array({kZeros})}, {"imageSrc", kPng}}.dump()}));

    const auto answer = call("get_note_image_preview_payload", Json::object(), "note-image-preview");
    ASSERT_TRUE(answer.ready_json.has_value());
    // Compared as raw text, because this command answers with finished JSON whose keys come in the
    // order imageSrc, attachmentId, attachmentIds.
    EXPECT_EQ(*answer.ready_json,
              R"({"imageSrc":")" + kPng + R"(","attachmentId":")" + kZeros + R"(","attachmentIds":[")" + kZeros + "\"]}");

    // A ready report counts only when it comes from the preview window; from main it is an error
    // and must not reveal the picture.
    const auto foreign = call("note_image_preview_ready", Json::object(), "main");
    EXPECT_FALSE(foreign.ok);
    EXPECT_EQ(foreign.value, Json("无效的图片预览窗口"));
    EXPECT_FALSE(preview_visible());

    ASSERT_TRUE(call("note_image_preview_ready", Json::object(), "note-image-preview").ok);
    EXPECT_TRUE(preview_visible());
    EXPECT_TRUE(aux->window("note-image-preview").focused);
    EXPECT_TRUE(policy->preview_ready);
    EXPECT_EQ(call("note_image_preview_status").value, (Json{{"open", true}, {"keepsPanelOpen", true}}));

    // A second picture hides the window until its page is ready again.
    ASSERT_TRUE(show_inline(png_of_size(30)).ok);
    EXPECT_FALSE(preview_visible());
    EXPECT_FALSE(policy->preview_ready);
    // The hidden window is reused, so one build serves both pictures.
    EXPECT_EQ(aux->builds, 1);
}

TEST_F(ImagePreviewTest, ARefusedRequestLeavesThePreviousPreviewAsItWas) {
    ASSERT_TRUE(show_inline().ok);
    ASSERT_TRUE(call("note_image_preview_ready", Json::object(), "note-image-preview").ok);
    // Snapshots of a preview that is ready and visible. Each case below has to leave them equal,
    // which shows that a request is checked in full before anything is stored, hidden or emitted.
    const auto before = payload();
    const std::uint64_t generation = policy->preview_generation;
    const std::size_t emitted = app.emitted().size();

    // 30 bytes make 40 Base64 characters, and offset 30 lies within them, behind the 22 characters
    // of the prefix. With the spaces the text is 40 characters over its limit although the picture
    // is tiny, so the text length has to be limited as well as the decoded size.
    std::string spaced = png_of_size(30);
    spaced.insert(30, std::string(kPreviewMaxBase64Chars, ' '));
    struct Case {
        std::string name;
        Json args;
        std::string text;
    };
    // Each row replaces part of the default arguments. The last one has no imageSrc and so asks
    // for a stored picture, which needs an open data space; its empty text marks a reply that is
    // checked by its prefix.
    const std::vector<Case> cases = {
        {"gif", {{"imageSrc", "data:image/gif;base64,R0lGODlh"}}, "图片格式无效"},
        {"upper-case type", {{"imageSrc", "data:image/PNG;base64,iVBORw0KGgo="}}, "图片格式无效"},
        {"no data url", {{"imageSrc", ""}}, "图片格式无效"},
        {"2 MiB + 1", {{"imageSrc", png_of_size(kPreviewMaxBytes + 1)}}, "图片超过预览大小限制"},
        {"too much text", {{"imageSrc", spaced}}, "图片超过预览大小限制"},
        {"broken base64", {{"imageSrc", "data:image/webp;base64,abc"}}, std::string(notes::kBadBase64)},
        {"31 digits", {{"imageSrc", kPng}, {"attachmentId", kZeros.substr(1)}}, "图片标识无效"},
        {"a g", {{"imageSrc", kPng}, {"attachmentId", std::string(31, 'a') + "g"}}, "图片标识无效"},
        {"stored, no data space", {{"attachmentId", id_of(7)}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json args = {{"attachmentId", kZeros}, {"attachmentIds", Json::array()}};
        args.update(c.args);
        const auto outcome = call("show_note_image_preview", args);
        EXPECT_FALSE(outcome.ok);
        if (c.text.empty())
            EXPECT_TRUE(outcome.value.get<std::string>().starts_with("ACCOUNT_DATA_LOCKED: ")) << outcome.value;
        else
            EXPECT_EQ(outcome.value, Json(c.text));
        EXPECT_EQ(payload(), before);
        EXPECT_EQ(policy->preview_generation, generation);
        EXPECT_TRUE(policy->preview_ready);
        EXPECT_TRUE(preview_visible());
        EXPECT_EQ(app.emitted().size(), emitted);
    }
    // One byte more is refused above, so the limit itself is still allowed.
    EXPECT_TRUE(show_inline(png_of_size(kPreviewMaxBytes)).ok) << "exactly 2 MiB is allowed";
}

TEST_F(ImagePreviewTest, TheSiblingsAreCutToTheFirstHundredWithoutRepeatsAndTheShownIdAppended) {
    // 90 distinct ids, 20 repeats, 40 more: the first 100 valid entries hold 90 distinct ids.
    Json ids = Json::array({"not-an-id", id_of(0).substr(2)});
    // The two malformed entries are dropped. The first 100 valid ones are then 0 to 89 followed by
    // the repeats 0 to 9, so the cut comes before the repeats are removed; the other way round, 90
    // to 99 would get in as well.
    for (int i = 0; i < 90; ++i)
        ids.push_back(id_of(i));
    for (int i = 0; i < 20; ++i)
        ids.push_back(id_of(i));
    for (int i = 90; i < 130; ++i)
        ids.push_back(id_of(i));
    // This id is in the list but behind the cut, so it has to be appended and becomes the 91st
    // entry.
    const std::string shown = id_of(95);
    ASSERT_TRUE(show_inline(kPng, ids, shown).ok);
    std::vector<std::string> expected;
    for (int i = 0; i < 90; ++i)
        expected.push_back(id_of(i));
    expected.push_back(shown);
    ASSERT_TRUE(payload().has_value());
    EXPECT_EQ(payload()->attachment_ids, expected);
    EXPECT_EQ(payload()->attachment_id, shown);

    const std::vector<std::string> upper = {std::string(32, 'A'), id_of(1), std::string(32, 'A')};
    // Upper-case digits are accepted and kept as written. The repeat goes, the order stays, and
    // the shown id is not added a second time because it is already there.
    EXPECT_EQ(clean_preview_siblings(upper, id_of(1)), (std::vector<std::string>{std::string(32, 'A'), id_of(1)}));
}

TEST_F(ImagePreviewTest, APageNeverReadyIsGivenUpAfterTenSecondsOfItsOwnRequest) {
    ASSERT_TRUE(show_inline().ok);
    // Counted from the first request, the second one comes at 6000. The first deadline, 10000,
    // passes within the next advance, which stops at 15999, one millisecond before the second
    // deadline at 16000.
    desktop->advance(6000);
    // A newer request restarts the wait: the first one's ten seconds close nothing.
    ASSERT_TRUE(show_inline(png_of_size(9)).ok);
    desktop->advance(9999);
    EXPECT_TRUE(policy->preview_open);
    EXPECT_TRUE(payload().has_value());
    const std::size_t emitted = app.emitted().size();
    desktop->advance(1);
    EXPECT_FALSE(policy->preview_open);
    EXPECT_FALSE(policy->preview_keeps_panel_open);
    EXPECT_FALSE(payload().has_value());
    EXPECT_FALSE(preview_visible());
    // Giving up emits one event, the closed state. A close request for the window sends
    // note-image-preview-closed before it.
    ASSERT_EQ(app.emitted().size(), emitted + 1);
    EXPECT_EQ(events().back(), kClosedState);
    EXPECT_EQ(desktop->armed_timers(), 0u);
}

TEST_F(ImagePreviewTest, AReadyPageOutlivesTheWatchdog) {
    ASSERT_TRUE(show_inline().ok);
    ASSERT_TRUE(call("note_image_preview_ready", Json::object(), "note-image-preview").ok);
    // Twice the time after which a page that is not ready is given up.
    desktop->advance(20000);
    EXPECT_TRUE(policy->preview_open);
    EXPECT_TRUE(preview_visible());
}

TEST_F(ImagePreviewTest, AReadyAfterTheCloseDoesNothing) {
    // No preview is open, so a late report has nothing to show. It is answered with success and
    // null, not with an error, and no event goes out.
    const auto outcome = call("note_image_preview_ready", Json::object(), "note-image-preview");
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.value, Json(nullptr));
    EXPECT_TRUE(app.emitted().empty());
    EXPECT_EQ(call("get_note_image_preview_payload", Json::object(), "note-image-preview").value, Json(nullptr));
}

TEST_F(ImagePreviewTest, FailuresAfterTheStoreCloseThePreview) {
    ASSERT_TRUE(show_inline().ok);
    // The second request has passed its checks and fails while hiding the window of the first. A
    // request refused by a check keeps the old preview; a failure this late clears the state
    // instead, even though hide is still failing at that moment.
    aux->fail("hide", "cannot hide");
    const auto hidden = show_inline();
    EXPECT_EQ(hidden.value, Json("cannot hide"));
    EXPECT_FALSE(policy->preview_open);
    EXPECT_FALSE(payload().has_value());
    EXPECT_EQ(events().back(), kClosedState);

    aux->heal("hide");
    ASSERT_TRUE(show_inline().ok);
    // This time the request succeeds and the ready report fails, which closes the preview in the
    // same way.
    aux->fail("focus", "cannot focus");
    EXPECT_EQ(call("note_image_preview_ready", Json::object(), "note-image-preview").value, Json("cannot focus"));
    EXPECT_FALSE(policy->preview_open);
    EXPECT_FALSE(policy->preview_ready);
    EXPECT_EQ(events().back(), kClosedState);
}

TEST_F(ImagePreviewTest, ClosingWhileThePanelWasKeptReturnsToItAndHoldsIt) {
    ASSERT_TRUE(show_inline().ok);
    ASSERT_TRUE(call("note_image_preview_ready", Json::object(), "note-image-preview").ok);
    // Collapsed on purpose, so that the return can be seen: closing expands the panel again and
    // holds it for 4000 ms from the present time.
    policy->collapsed = true;
    const std::size_t emitted = app.emitted().size();
    // True goes with a close that was handled here, by hiding the window; the focus and destroy
    // events in these tests return false.
    EXPECT_TRUE(route_window_event(app, "note-image-preview", WindowEventKind::CloseRequested));
    EXPECT_TRUE(aux->exists("note-image-preview")) << "hidden for reuse, not destroyed";
    EXPECT_FALSE(preview_visible());
    EXPECT_FALSE(policy->collapsed);
    EXPECT_EQ(policy->expand_hold_until_ms, *desktop->now_ms() + 4000);
    EXPECT_FALSE(policy->preview_open);
    EXPECT_FALSE(payload().has_value());
    const auto all = events();
    // Skips what was emitted before the close. The closed notice has to come ahead of the state
    // event.
    EXPECT_EQ(std::vector<std::string>(all.begin() + long(emitted), all.end()),
              (std::vector<std::string>{R"(* note-image-preview-closed {"returnToPanel":true})", kClosedState}));
}

TEST_F(ImagePreviewTest, FocusInAnotherProgramEndsTheKeepAfterEightyMilliseconds) {
    ASSERT_TRUE(show_inline().ok);
    ASSERT_TRUE(call("note_image_preview_ready", Json::object(), "note-image-preview").ok);
    // A lost focus is judged after 80 ms: with a foreign window in the foreground the keep ends,
    // with one of ours it stays. The preview itself stays open either way.
    auto& other = desktop->add_foreign("editor", {0, 0, 800, 600});
    desktop->set_foreground(other.id);
    EXPECT_FALSE(route_window_event(app, "note-image-preview", WindowEventKind::FocusLost));
    desktop->advance(79);
    EXPECT_TRUE(policy->preview_keeps_panel_open);
    desktop->advance(1);
    EXPECT_FALSE(policy->preview_keeps_panel_open);
    EXPECT_EQ(call("note_image_preview_status").value, (Json{{"open", true}, {"keepsPanelOpen", false}}));
    EXPECT_EQ(events().back(), R"(* note-image-preview-state {"keepsPanelOpen":false,"open":true})");

    // Back into any of ours: kept again at once.
    const std::size_t emitted = app.emitted().size();
    EXPECT_FALSE(route_window_event(app, "note-1", WindowEventKind::FocusGained));
    EXPECT_TRUE(policy->preview_keeps_panel_open);
    EXPECT_EQ(app.emitted().size(), emitted + 1);
    EXPECT_FALSE(route_window_event(app, "main", WindowEventKind::FocusGained));
    EXPECT_EQ(app.emitted().size(), emitted + 1) << "no change, no event";

    // Passing between two of ours keeps it; a check begun for an older request is dropped.
    desktop->set_foreground(desktop->window("main").id);
    EXPECT_FALSE(route_window_event(app, "note-image-preview", WindowEventKind::FocusLost));
    desktop->advance(80);
    EXPECT_TRUE(policy->preview_keeps_panel_open);
    desktop->set_foreground(other.id);
    EXPECT_FALSE(route_window_event(app, "note-image-preview", WindowEventKind::FocusLost));
    // The new request comes before the 80 ms are over, so the pending check belongs to an older
    // one and must not end the new keep, although the foreign window is still in front. The page
    // is not ready again after this, but the remaining steps take 160 ms, far less than the ten
    // seconds after which the preview would be given up.
    ASSERT_TRUE(show_inline().ok);
    desktop->advance(80);
    EXPECT_TRUE(policy->preview_keeps_panel_open);

    // Closed while another program holds the focus: no return to the panel, no hold.
    EXPECT_FALSE(route_window_event(app, "note-image-preview", WindowEventKind::FocusLost));
    desktop->advance(80);
    EXPECT_FALSE(policy->preview_keeps_panel_open);
    EXPECT_TRUE(route_window_event(app, "note-image-preview", WindowEventKind::CloseRequested));
    EXPECT_EQ(policy->expand_hold_until_ms, 0u);
    // The closed state is the last event, so the closed notice is the one before it.
    EXPECT_EQ(events().at(events().size() - 2), R"(* note-image-preview-closed {"returnToPanel":false})");
}

TEST_F(ImagePreviewTest, FocusChangesWithoutAPreviewChangeNothing) {
    EXPECT_FALSE(route_window_event(app, "main", WindowEventKind::FocusLost));
    EXPECT_FALSE(route_window_event(app, "main", WindowEventKind::FocusGained));
    // Well past the 80 ms, so a check armed without a preview would have run by now.
    desktop->advance(1000);
    EXPECT_FALSE(policy->preview_keeps_panel_open);
    EXPECT_TRUE(app.emitted().empty());
}

TEST_F(ImagePreviewTest, ADestroyedWindowClearsTheState) {
    ASSERT_TRUE(show_inline().ok);
    // The window is already gone, so there is no close to hold back; what remains is to clear the
    // state and report it.
    EXPECT_FALSE(route_window_event(app, "note-image-preview", WindowEventKind::Destroyed));
    EXPECT_FALSE(policy->preview_open);
    EXPECT_FALSE(payload().has_value());
    EXPECT_EQ(events().back(), kClosedState);
}

TEST_F(ImagePreviewTest, AStoredPictureMustStillBelongToItsToDoOrAnUnlockedNote) {
    open_data_space();
    {
        auto guard = state->lock_store();
        ASSERT_TRUE(guard.has_value());
        // Picture 1 belongs to note n1, pictures 2 and 3 to the to-do t1. Picture 3 also names
        // step s9, but the steps_json of t1 is an empty list, so its row exists while the step it
        // belonged to does not.
        store::testing::exec(
            guard->store().connection(),
            fmt::format("INSERT INTO categories(id,title,kind,sort_order,content,created_at,updated_at,is_floating,"
                        "float_width,float_height,is_float_pinned,is_archived,deleted_at) VALUES"
                        "('n1','n',0,0,'','t','t',0,1,1,0,0,NULL);"
                        "INSERT INTO todos(id,title,is_done,created_at,reminder_fired,notes,sort_order,priority,"
                        "category_id,steps_json,deleted_at) VALUES('t1','t',0,'t',0,'',0,0,'','[]',NULL);"
                        "INSERT INTO note_attachments VALUES('{}','n1','a','image/png',1,1,1,X'00','t');"
                        "INSERT INTO todo_local_images VALUES('{}','t1','','z.png','image/png',1,1,1,X'00','t'),"
                        "('{}','t1','s9','z.png','image/png',1,1,1,X'00','t')",
                        id_of(1), id_of(2), id_of(3)));
    }
    struct Case {
        std::string id;
        bool locked;
        std::string text;  // empty: shown
    };
    // The order matters: the refused rows expect preview_open to be false, and nothing here closes
    // a preview between rows, so the rows that open one have to come last.
    const std::vector<Case> cases = {
        {id_of(7), false, "图片不存在"},
        {id_of(1), true, "便签已锁定，请先输入隐私锁密码"},
        {id_of(3), false, "图片不存在或已删除"},  // its step is no longer listed
        {id_of(1), false, ""},
        {id_of(2), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        {
            // Protection and unlocking are written anew for each row and concern only the picture
            // of n1. The inner block releases the store before the command runs, since the command
            // has to read the picture's record from it.
            auto guard = state->lock_store();
            ASSERT_TRUE(guard.has_value());
            guard->store().privacy().config.protected_notes = {"n1"};
            guard->store().privacy().unlocked_notes.clear();
            if (!c.locked)
                guard->store().privacy().unlocked_notes.insert("n1");
        }
        const auto outcome = call("show_note_image_preview", {{"attachmentId", c.id}, {"attachmentIds", Json::array()}});
        EXPECT_EQ(outcome.ok, c.text.empty()) << outcome.value;
        if (!c.text.empty()) {
            EXPECT_EQ(outcome.value, Json(c.text));
            EXPECT_FALSE(policy->preview_open);
        } else {
            ASSERT_TRUE(payload().has_value());
            // A stored picture is passed on by its id; the payload carries no image text for it.
            EXPECT_EQ(payload()->image_src, std::nullopt);
            EXPECT_EQ(payload()->attachment_ids, std::vector<std::string>{c.id});
        }
    }
}

TEST_F(ImagePreviewTest, TheWindowIsSizedAndCentredOnTheMainWindowsMonitor) {
    struct Case {
        platform::PixelRect work;
        double scale;
        PreviewPlacement expected;
    };
    // The size is 820 by 620 logical px, scaled, rounded and cut to 0.8 of the work area, then
    // centred. In the first row x is (1920 - 820) / 2 = 550. In the second, 1230 by 930 is too
    // large for 1000 by 600 and becomes 800 by 480, leaving 100 and 60 px on each side. In the
    // third, (2561 - 1230) / 2 = 665.5 drops to 665, and the left edge at 100 makes it 765.
    const std::vector<Case> cases = {
        {{0, 0, 1920, 1040}, 1.0, {550, 210, 820, 620}},
        {{0, 0, 1000, 600}, 1.5, {100, 60, 800, 480}},           // 0.8 of a small work area
        {{100, 50, 2661, 1491}, 1.5, {765, 305, 1230, 930}},     // half pixels dropped
        {{0, 0, 1920, 1040}, 1.125, {498, 171, 923, 698}},       // 922.5 and 697.5 rounded up
        {{-1280, 0, 0, 1000}, 1.0, {-1050, 190, 820, 620}},      // left of the origin
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        EXPECT_EQ(preview_placement({c.work, c.work, c.scale}), c.expected);
    }

    aux->set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0}, {{1920, 0, 2920, 640}, {1920, 0, 2920, 600}, 1.5}});
    // The preview follows the monitor of main. The second one starts at x 1920 with a work area of
    // 1000 by 600 at scale 1.5, so the size is 800 by 480 and x is 1920 + 100 = 2020.
    aux->window("main").monitor = 1;
    ASSERT_TRUE(show_inline().ok);
    const auto& w = aux->window("note-image-preview");
    EXPECT_EQ(w.inner, (platform::PixelSize{800, 480}));
    EXPECT_EQ(w.position, (platform::PixelPoint{2020, 60}));
    // The limits are in logical pixels while inner is in physical ones: 800 px at scale 1.5 are
    // about 533.3.
    EXPECT_DOUBLE_EQ(w.max_width, 800 / 1.5);
    EXPECT_DOUBLE_EQ(w.min_width, 320);

    // Without a known monitor the window keeps its size and place, and the picture still opens.
    aux->window("main").monitor = std::nullopt;
    aux->set_monitors({});
    ASSERT_TRUE(show_inline().ok);
    // This is the size the previous request gave the window, not a newly calculated one.
    EXPECT_EQ(aux->window("note-image-preview").inner, (platform::PixelSize{800, 480}));
}

}  // namespace
}  // namespace quorvelle::windows
