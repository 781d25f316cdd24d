/*
 * Sends the editor's attachment commands through a dispatcher and checks their replies, the stored
 * rows and the files left on disk. Each test seeds the store, scripts the fake dialogs or opener,
 * and then invokes a command as JSON under the label of a calling window. The fake callbacks run
 * in the middle of a command, which is where tests read the number of open dialogs or change the
 * account, the note or the lock behind the command's back. Cases in one test share a single
 * fixture, so a case that changes shared state has to put it back before the next one runs.
 */
#include "attachments/editor_file_commands.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/commands/data_space_fixture.h"
#include "core/store/store_test_support.h"
#include "fakes/fake_app.h"
#include "fakes/fake_attachment_protection.h"
#include "fakes/fake_file_dialogs.h"
#include "fakes/fake_privacy.h"
#include "fakes/fake_replies.h"
#include "fakes/fake_signed_in_account.h"
#include "fakes/temp_folder.h"
#include "notes/editor_files.h"
#include "notes/note_uploads.h"
#include "util/task_pool.h"
#include "windows/shared_window_states.h"

namespace quorvelle::attachments {
namespace {

namespace fs = std::filesystem;
using commands::Json;
using store::testing::exec;
using store::testing::int_of;
using store::testing::text_of;

using commands::fixtures::kDataSpace;
// Written into the store slot to play an account switch; what matters is that it differs from
// kDataSpace, which the slot is opened with.
constexpr std::string_view kOtherSpace = "1111111111111111111111111111111111111111111111111111111111111111";
// The ids here and in kTodo have to match the rows that SetUp inserts, or the commands would
// refuse the owner before reaching what a test is about.
const Json kNote = {{"kind", "note"}, {"id", "n1"}};
const Json kTodo = {{"kind", "todo"}, {"id", "t1"}};

// A file of `size` bytes, sparse so that large ones cost nothing.
fs::path sized_file(const fs::path& path, std::uintmax_t size) {
    // The file has to exist before resize_file can stretch it. A size of 10 gives one "x" followed
    // by nine zero bytes, and a size of 0 leaves an empty file.
    fakes::write_file(path, size > 0 ? "x" : "");
    fs::resize_file(path, size);
    return path;
}

// Reads in binary so that bytes compare exactly. The stream is not checked: a missing file reads
// as an empty string, so comparing with non-empty text also proves that the file exists.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// An open account data space with the note "n1" (window "note-n1") and the to-do "t1"; the system's
// temporary folder is a folder of the test. The fake dialog's user is scripted per test.
class EditorFileCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* previous = std::getenv("TMPDIR");
        // TMPDIR belongs to the whole process, so the old value is kept for TearDown. nullopt
        // records that it was unset, which is not the same as set to an empty text.
        previous_tmpdir = previous ? std::optional<std::string>(previous) : std::nullopt;
        // The folder is created before TMPDIR names it, so that copies written for opening have a
        // place to go and a test can count them there.
        fs::create_directories(temp / "tmp");
        ::setenv("TMPDIR", (temp / "tmp").c_str(), 1);
        app.registry.manage(state);
        app.registry.manage(note_windows);
        app.registry.manage(policy);
        app.registry.manage(picks);
        app.registry.manage(copies);
        // The cast hands the fake over as its interface type. Both pointers share one object, so a
        // script set later through `dialogs` is the one the commands meet; the opener below works
        // the same way.
        app.registry.manage(std::shared_ptr<platform::NativeFileDialogs>(dialogs));
        app.registry.manage(std::shared_ptr<platform::Opener>(opener));
        // Ties the window label to its note. Calls made as "note-n1" depend on this entry, and one
        // test clears it to play a closed window.
        note_windows->note_by_label["note-n1"] = "n1";
        // The data space must be open before with_store is used, because with_store asserts that
        // the store can be locked.
        commands::fixtures::open_data_space(*state, temp / "data", journal);
        with_store([](store::Store& store, commands::StoreSlot&) {
            // Both rows start with deleted_at NULL, which means not trashed; tests set that column
            // to put the note or the to-do in the trash.
            exec(store.connection(),
                 "INSERT INTO categories(id,title,kind,sort_order,content,created_at,updated_at,is_floating,"
                 "float_width,float_height,is_float_pinned,is_archived,deleted_at) VALUES"
                 "('n1','n',0,0,'','t','t',0,1,1,0,0,NULL);"
                 "INSERT INTO todos(id,title,is_done,created_at,reminder_fired,notes,sort_order,priority,"
                 "category_id,steps_json,deleted_at) VALUES('t1','t',0,'t',0,'',0,0,'','[]',NULL)");
        });
    }
    // Restores the variable exactly, unsetting it if it was unset, so that tests running later in
    // the same process do not inherit a folder that is gone.
    void TearDown() override {
        if (previous_tmpdir)
            ::setenv("TMPDIR", previous_tmpdir->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

    // Runs one command to its end and returns its outcome. A reply that arrives as ready JSON text
    // is parsed into `value`, so tests compare both kinds of reply in the same way.
    commands::Outcome call(const std::string& command, Json arguments, const std::string& caller = "main") {
        fakes::ReplyRecorder replies;
        EXPECT_TRUE(fakes::bridge_invoke(dispatcher,
                                         fakes::make_invocation(command, std::move(arguments), caller, replies)));
        // The reply may come from a pool thread, so it is awaited before it is read; at(0) below
        // throws if none came.
        EXPECT_TRUE(replies.wait_for(1));
        auto outcome = replies.outcomes().at(0);
        if (outcome.ready_json)
            outcome.value = Json::parse(*outcome.ready_json);
        // Checked after each command, whether it succeeded, was refused or was cancelled: a hold
        // on the open-dialog count that is not released shows up here with the command's name.
        EXPECT_EQ(policy->open_dialogs.load(), 0u) << command;
        return outcome;
    }
    // The reply value as text: the error text, or the value's JSON.
    std::string answer(const std::string& command, Json arguments, const std::string& caller = "main") {
        // dump() keeps the JSON spelling, so an empty reply reads "null" and a done save reads
        // "true". An error has to be a JSON string, since get<std::string> throws on anything
        // else.
        auto outcome = call(command, std::move(arguments), caller);
        return outcome.ok ? outcome.value.dump() : outcome.value.get<std::string>();
    }
    // The user picks `paths` in every open dialog; the number of open dialogs seen meanwhile is kept.
    void choose(std::vector<std::string> paths) {
        // `paths` is captured by value because the callback outlives this call. It stays in place
        // until a test sets another one, so one choose() can serve several commands.
        dialogs->on_open = [this, paths](const platform::OpenFileRequest&) {
            seen_open_dialogs = policy->open_dialogs.load();
            return paths;
        };
    }
    // Runs `check` with the store locked; the guard is held until `check` returns. The assertion
    // leaves only this helper when the lock fails, so the calling test carries on with `check` not
    // run.
    template <class Check>
    void with_store(Check check) {
        auto guard = state->lock_store();
        ASSERT_TRUE(guard.has_value());
        check(*guard->slot().store, guard->slot());
    }
    std::int64_t count(std::string_view sql) {
        // No row count is negative, so -1 keeps a failed lock from passing as an empty table.
        std::int64_t value = -1;
        with_store([&](store::Store& store, commands::StoreSlot&) { value = int_of(store.connection(), sql); });
        return value;
    }
    // Stores a file through the insert command; its id.
    std::string inserted(const fs::path& path, const Json& owner = kNote) {
        // Replaces the open dialog's script with this path and leaves it set. On failure the
        // expectation is recorded and an empty id comes back, so the test goes on instead of
        // throwing.
        choose({path.string()});
        auto outcome = call("insert_editor_file", {{"owner", owner}, {"activeIds", Json::array()}});
        EXPECT_TRUE(outcome.ok) << outcome.value;
        return outcome.ok ? outcome.value.at("id").get<std::string>() : std::string();
    }
    // Puts an image row straight into the store, without any command and its checks, which allows
    // types such as GIF. The values are pasted into the SQL between single quotes, so none may
    // contain one. The cast stores the text's bytes as a blob, and byte_size follows from them.
    void insert_note_image(const std::string& id, const std::string& name, const std::string& mime,
                           const std::string& data) {
        with_store([&](store::Store& store, commands::StoreSlot&) {
            exec(store.connection(),
                 fmt::format("INSERT INTO note_attachments(id,category_id,file_name,mime_type,byte_size,width,height,"
                             "data,created_at) VALUES('{}','n1','{}','{}',{},1,1,CAST('{}' AS BLOB),'t')",
                             id, name, mime, data.size(), data));
        });
    }

    std::optional<std::string> previous_tmpdir;
    fakes::TempFolder temp;
    fakes::FakeRestoreJournal journal;
    // Declared before `state`, whose initialiser takes it; members are initialised in the order
    // they are declared.
    std::shared_ptr<fakes::FakePrivacyLayer> privacy = std::make_shared<fakes::FakePrivacyLayer>();
    std::shared_ptr<commands::AppState> state = std::make_shared<commands::AppState>(privacy);
    std::shared_ptr<windows::NoteWindows> note_windows = std::make_shared<windows::NoteWindows>();
    std::shared_ptr<windows::WindowPolicy> policy = std::make_shared<windows::WindowPolicy>();
    std::shared_ptr<notes::ImagePicks> picks = std::make_shared<notes::ImagePicks>();
    std::shared_ptr<notes::OpenedCopies> copies = std::make_shared<notes::OpenedCopies>();
    std::shared_ptr<fakes::FakeFileDialogs> dialogs = std::make_shared<fakes::FakeFileDialogs>();
    std::shared_ptr<fakes::FakeOpener> opener = std::make_shared<fakes::FakeOpener>();
    // Neither 0 nor 1, the two values the tests expect, so a dialog that did not open cannot pass
    // for one that did.
    std::uint32_t seen_open_dialogs = 99;
    fakes::FakeAttachmentProtection protection;
    fakes::FakeSignedInAccount account;
    fakes::FakeApp app;
    util::TaskPool pool{2};
    // Declared last because it takes the app, the pool, the protection and the account.
    // Destruction runs in reverse, so the dispatcher goes first, then the pool, and the objects
    // they use go after them.
    commands::Dispatcher dispatcher{app, pool, editor_file_commands({protection, account})};
};

// Tries sizes on and just past a limit. 26214400 is 25 * 1024 * 1024 and is stored as a .docx,
// while one byte more is refused with size, limit and name joined by bars. The .zip passes at 90 *
// 1024 * 1024, so the limit depends on the kind of file, and photo.PNG meets the 10485760 of
// images despite its capitals.
TEST_F(EditorFileCommandsTest, InsertChecksTheChosenFile) {
    fs::create_directories(temp / "folder");
    // The target is a regular, non-empty PDF of 10 bytes that would be accepted by itself, so the
    // refusal of link.pdf comes from its being a link.
    fs::create_symlink(sized_file(temp / "target.pdf", 10), temp / "link.pdf");
    const struct {
        std::string name;
        std::uintmax_t size;  // of a file created under `name`; none for the prepared entries
        std::string result;
    } cases[] = {
        {"report.docx", 26214400, "stored"},
        {"big.docx", 26214401, "EDITOR_FILE_LIMIT|26214401|26214400|big.docx"},
        {"archive.zip", 94371840, "stored"},
        {"photo.PNG", 11534336, "EDITOR_FILE_LIMIT|11534336|10485760|photo.PNG"},
        {"empty.txt", 0, "该文件为空，请选择有内容的文件"},
        {"folder", 0, "请选择一个普通文件"},
        {"link.pdf", 0, "请选择一个普通文件"},
    };
    // Rises only when a case is stored, so the count after each case proves that a refusal left no
    // row: after big.docx it is still 1.
    std::int64_t stored = 0;
    for (const auto& c : cases) {
        const fs::path path = temp / c.name;
        // Leaves the prepared folder and link alone; symlink_status looks at the link itself
        // instead of following it.
        if (!fs::exists(fs::symlink_status(path)))
            sized_file(path, c.size);
        choose({path.string()});
        auto outcome = call("insert_editor_file", {{"owner", kNote}, {"activeIds", Json::array()}});
        EXPECT_EQ(seen_open_dialogs, 1u) << c.name;
        if (c.result == "stored") {
            ASSERT_TRUE(outcome.ok) << c.name << ": " << outcome.value;
            EXPECT_EQ(outcome.value.at("fileName"), c.name);
            EXPECT_EQ(outcome.value.at("byteSize"), c.size);
            EXPECT_EQ(outcome.value.at("id").get<std::string>().size(), 32u);
            ++stored;
        } else {
            ASSERT_FALSE(outcome.ok) << c.name;
            EXPECT_EQ(outcome.value, c.result) << c.name;
        }
        EXPECT_EQ(count("SELECT count(*) FROM editor_files"), stored) << c.name;
    }
    // The chosen files are left as they were.
    EXPECT_EQ(fs::file_size(temp / "big.docx"), 26214401u);
    EXPECT_TRUE(fs::is_symlink(temp / "link.pdf"));

    const platform::OpenFileRequest& request = dialogs->opened.front();
    EXPECT_EQ(request.owner_label, "main");
    EXPECT_EQ(request.title, "插入附件");
    EXPECT_FALSE(request.multiple);
    // The dialog must hand back the link as chosen. If it resolved links, the command would
    // receive target.pdf and could not refuse link.pdf.
    EXPECT_FALSE(request.resolve_symlinks);
    ASSERT_EQ(request.filters.size(), 3u);
    EXPECT_EQ(request.filters[0].name, "所有文件");
    EXPECT_EQ(request.filters[0].extensions, std::vector<std::string>{"*"});
    EXPECT_EQ(request.filters[1].name, "文档与数据");
    EXPECT_EQ(request.filters[1].extensions.size(), 23u);
    EXPECT_EQ(request.filters[2].name, "音频与视频");
    EXPECT_EQ(request.filters[2].extensions.size(), 15u);
}

// A cancelled open dialog returns no paths and a cancelled save dialog returns nullopt. Neither is
// an error: the first replies null, the second false, and no row or pick remains.
TEST_F(EditorFileCommandsTest, CancelledDialogsReplyNothingAndReleaseTheHold) {
    insert_note_image("img1", "a.png", "image/png", "png-bytes");
    const struct {
        std::string command;
        Json arguments;
        std::string reply;
    } cases[] = {
        {"insert_editor_file", {{"owner", kNote}, {"activeIds", Json::array()}}, "null"},
        {"pick_editor_images", {{"owner", kNote}}, "null"},
        {"save_editor_image_as", {{"owner", kNote}, {"id", "img1"}}, "false"},
    };
    for (const auto& c : cases) {
        // Reset for each case so that the 1 expected below must come from this case's own dialog.
        // The second call then has to turn that 1 into 0, which proves that its callback ran too.
        seen_open_dialogs = 99;
        dialogs->on_open = [this](const platform::OpenFileRequest&) {
            seen_open_dialogs = policy->open_dialogs.load();
            return std::vector<std::string>{};
        };
        dialogs->on_save = [this](const platform::SaveFileRequest&) {
            seen_open_dialogs = policy->open_dialogs.load();
            return std::nullopt;
        };
        EXPECT_EQ(answer(c.command, c.arguments), c.reply) << c.command;
        EXPECT_EQ(seen_open_dialogs, 1u) << c.command;
        // Another window than "main" holds nothing.
        EXPECT_EQ(answer(c.command, c.arguments, "note-n1"), c.reply) << c.command;
        EXPECT_EQ(seen_open_dialogs, 0u) << c.command;
    }
    EXPECT_EQ(count("SELECT count(*) FROM editor_files"), 0);
    EXPECT_TRUE(picks->by_window.empty());
}

// Each case is refused by the arguments, the calling window or the owner alone. No dialog callback
// is set, and the list of opened dialogs is checked once after the loop, which covers all the
// cases.
TEST_F(EditorFileCommandsTest, RefusalsBeforeTheDialogOpenNone) {
    const Json too_many = Json(std::vector<std::string>(4097, "x"));
    const struct {
        std::string caller;
        Json arguments;
        std::string result;
    } cases[] = {
        {"main", {{"owner", kNote}, {"activeIds", too_many}}, "附件列表过长"},
        {"main", {{"owner", {{"kind", "folder"}, {"id", "n1"}}}, {"activeIds", Json::array()}}, "invalid args `owner`"},
        {"main", {{"owner", kNote}}, "invalid args `activeIds`"},
        {"note-n1", {{"owner", kTodo}, {"activeIds", Json::array()}}, "附件不属于当前便签"},
        {"export", {{"owner", kNote}, {"activeIds", Json::array()}}, "请从待办备注或便签打开附件"},
        {"main", {{"owner", {{"kind", "note"}, {"id", "gone"}}}, {"activeIds", Json::array()}}, "便签已不存在"},
    };
    // Compares the start of the text because an argument error carries more detail after the
    // argument's name.
    for (const auto& c : cases)
        EXPECT_TRUE(answer("insert_editor_file", c.arguments, c.caller).starts_with(c.result)) << c.result;
    EXPECT_TRUE(dialogs->opened.empty());
}

// The callback makes its change and then returns a valid file, so the command has already passed
// its first checks. Only a second check after the dialog can give these refusals and keep the row
// count at 0.
TEST_F(EditorFileCommandsTest, ChangesWhileTheDialogIsOpenAreCaughtAfterIt) {
    const fs::path file = sized_file(temp / "a.pdf", 100);
    const struct {
        std::string name;
        std::string caller;
        // Runs inside the dialog callback. Two of the cases take the store lock here, so the test
        // relies on that lock being free while the dialog is open.
        std::function<void()> meanwhile;
        std::string result;
    } cases[] = {
        {"account switched", "main",
         [this] { with_store([](store::Store&, commands::StoreSlot& slot) { slot.space_id = std::string(kOtherSpace); }); },
         "账号已切换，请重新选择附件"},
        {"note window closed", "note-n1", [this] { note_windows->note_by_label.clear(); }, "便签窗口已关闭或账号已切换"},
        {"note trashed", "main",
         [this] { with_store([](store::Store& store, commands::StoreSlot&) {
             exec(store.connection(), "UPDATE categories SET deleted_at='t' WHERE id='n1'"); }); },
         "便签已不存在"},
    };
    for (const auto& c : cases) {
        dialogs->on_open = [&](const platform::OpenFileRequest&) {
            c.meanwhile();
            return std::vector<std::string>{file.string()};
        };
        EXPECT_EQ(answer("insert_editor_file", {{"owner", kNote}, {"activeIds", Json::array()}}, c.caller), c.result)
            << c.name;
        EXPECT_EQ(count("SELECT count(*) FROM editor_files"), 0) << c.name;
        // Undoes all three changes whichever case ran, so the next case starts from an open
        // window, the first account and a live note.
        note_windows->note_by_label["note-n1"] = "n1";
        with_store([](store::Store& store, commands::StoreSlot& slot) {
            slot.space_id = std::string(kDataSpace);
            exec(store.connection(), "UPDATE categories SET deleted_at=NULL WHERE id='n1'");
        });
    }
}

TEST_F(EditorFileCommandsTest, WithoutContextTheActiveIdsCountAsFiles) {
    const fs::path file = sized_file(temp / "a.txt", 10);
    std::vector<std::string> hundred, twenty;
    // Ids 0 to 19 go to `twenty` and 20 to 99 to `hundred`, which then gets the twenty as well:
    // 100 different ids, each of 32 hex digits.
    for (int i = 0; i < 100; ++i)
        (i < 20 ? twenty : hundred).push_back(fmt::format("{:032x}", i));
    hundred.insert(hundred.end(), twenty.begin(), twenty.end());
    // A null context counts as none, so the 100 active ids leave no room for another file. An
    // empty context object says that no files are in use, and the same ids no longer block the
    // insert. In the last case 20 files plus the new one make 21, one over a record's 20.
    const struct {
        Json arguments;
        std::string result;
    } cases[] = {
        // A note holds 100 attachments: the active ids fill it without a context.
        {{{"owner", kNote}, {"activeIds", hundred}}, "ATTACHMENT_COUNT|"},
        {{{"owner", kNote}, {"activeIds", hundred}, {"context", nullptr}}, "ATTACHMENT_COUNT|"},
        {{{"owner", kNote}, {"activeIds", hundred}, {"context", Json::object()}}, "{"},
        {{{"owner", kNote}, {"activeIds", twenty}}, "{"},
        // A timeline record holds 20.
        {{{"owner", kNote}, {"activeIds", Json::array()}, {"context", {{"fileIds", twenty}, {"timelineRecord", true}}}},
         "ATTACHMENT_COUNT|"},
    };
    choose({file.string()});
    for (const auto& c : cases) {
        // Success is recognised by the opening brace, since the reply holds a newly made id. The
        // third and fourth cases succeed, hence the two rows counted at the end.
        const std::string result = answer("insert_editor_file", c.arguments);
        EXPECT_TRUE(result.starts_with(c.result)) << result;
    }
    EXPECT_EQ(count("SELECT count(*) FROM editor_files"), 2);
}

// The note is protected but unlocked, so the command may work on it and has to seal what it
// stores.
TEST_F(EditorFileCommandsTest, PrivateNoteFileIsStoredSealed) {
    with_store([](store::Store& store, commands::StoreSlot&) {
        store.privacy().config.protected_notes = {"n1"};
        store.privacy().unlocked_notes = {"n1"};
    });
    fakes::write_file(temp / "secret.txt", "secret words");
    const std::string id = inserted(temp / "secret.txt");
    with_store([&](store::Store& store, commands::StoreSlot&) {
        // byte_size keeps the plain length, 12 for "secret words", although the sealed data is
        // longer: 24 + 32 + 12 = 68 bytes, or 136 hex digits.
        EXPECT_EQ(int_of(store.connection(), "SELECT byte_size FROM editor_files"), 12);
        const std::string data = text_of(store.connection(), "SELECT hex(data) FROM editor_files");
        EXPECT_TRUE(data.starts_with("005A512D505249564154452D4154544143484D454E540100")) << data;
        EXPECT_EQ(data.size(), 2 * (24 + 32 + 12));  // marker, the id bound in by the fake seal, the bytes
    });
    // Saving a copy back gives the plain bytes.
    dialogs->on_save = [&](const platform::SaveFileRequest&) { return (temp / "back.txt").string(); };
    EXPECT_EQ(answer("save_editor_file_as", {{"owner", kNote}, {"id", id}}), "true");
    EXPECT_EQ(read_text(temp / "back.txt"), "secret words");
    // One sealing for the insert and none for the save, which only has to undo it.
    EXPECT_EQ(protection.protected_count, 1);
}

// Follows one file from the store to the opener. The copy's name gets a prefix, loses its quotes
// and angle brackets, and has its extension put in lower case.
TEST_F(EditorFileCommandsTest, OpenWritesAPrivateCopyAndHandsItOver) {
    fakes::write_file(temp / "A \"b\" <c>.PDF", "%PDF-1");
    const std::string pdf = inserted(temp / "A \"b\" <c>.PDF");
    fakes::write_file(temp / "tool.exe", "MZ");
    const std::string exe = inserted(temp / "tool.exe");

    // Checked at the moment of the handover: the file must already be complete, readable and
    // writable by its owner alone, and inside a folder that only the owner can enter.
    opener->on_file = [](const fs::path& copy) {
        EXPECT_EQ(read_text(copy), "%PDF-1");
        EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(fs::status(copy.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    };
    EXPECT_EQ(answer("open_editor_file", {{"owner", kNote}, {"id", pdf}}), "null");
    ASSERT_EQ(opener->files.size(), 1u);
    const fs::path copy = opener->files.front();
    EXPECT_EQ(copy.filename(), "Quorvelle-A b c.pdf");
    EXPECT_TRUE(copy.parent_path().filename().string().starts_with("Quorvelle-attachment-"));
    EXPECT_EQ(copy.parent_path().parent_path(), temp / "tmp");
    EXPECT_EQ(copies->copies(), std::vector<fs::path>{copy});

    opener->on_file = nullptr;
    const struct {
        std::string id;
        // The empty value means that the opener would succeed, so in the cases for the .exe and
        // the unknown id the refusal has to come from the command itself.
        std::expected<void, platform::OpenFailure> opened;
        std::string result;
    } cases[] = {
        {exe, {}, "当前附件类型不支持直接打开，请另存后查看"},
        {pdf, std::unexpected(platform::OpenFailure{platform::OpenFailure::Kind::NoApplication, 0}),
         "系统没有关联可打开此附件的应用，可先另存为"},
        {pdf, std::unexpected(platform::OpenFailure{platform::OpenFailure::Kind::Status, 4}), "系统无法打开附件（错误码 4）"},
        {"0123456789abcdef0123456789abcdef", {}, "附件不存在或不属于当前内容"},
    };
    for (const auto& c : cases) {
        opener->file_result = c.opened;
        EXPECT_EQ(answer("open_editor_file", {{"owner", kNote}, {"id", c.id}}), c.result);
        // Only the first, successful copy is left.
        EXPECT_EQ(std::distance(fs::directory_iterator(temp / "tmp"), fs::directory_iterator()), 1) << c.result;
    }
    EXPECT_EQ(copies->copies().size(), 1u);
}

// One unsuitable file refuses the whole pick, and the message names it: b.gif spoils a.png and
// c.png. The files hold no real picture data, so the type reported follows from the extension,
// with .JPE giving image/jpeg.
TEST_F(EditorFileCommandsTest, ImagePicksAreCheckedAsAWhole) {
    fakes::write_file(temp / "a.png", "a");
    fakes::write_file(temp / "b.gif", "b");
    fakes::write_file(temp / "c.png", "c");
    // 10485760 is 10 * 1024 * 1024 and is still accepted; over.png has one byte more.
    sized_file(temp / "max.webp", 10485760);
    sized_file(temp / "over.png", 10485761);
    sized_file(temp / "empty.jpg", 0);
    fakes::write_file(temp / "caps.JPE", "jpe");
    fs::create_directories(temp / "dir.png");
    const struct {
        std::vector<std::string> names;
        std::string result;
    } cases[] = {
        {{"a.png", "b.gif", "c.png"}, "b.gif：仅支持 PNG、JPEG 和 WebP 图片"},
        {{"max.webp"}, R"(["max.webp","image/webp",10485760])"},
        {{"over.png"}, "over.png：图片须为非空文件，单张不能超过 10 MB"},
        {{"empty.jpg"}, "empty.jpg：图片须为非空文件，单张不能超过 10 MB"},
        {{"dir.png"}, "dir.png：图片须为非空文件，单张不能超过 10 MB"},
        {{"missing.png"}, "无法读取所选图片 missing.png：No such file or directory (os error 2)"},
        {{"caps.JPE"}, R"(["caps.JPE","image/jpeg",3])"},
    };
    // Empty until max.webp succeeds. The four refusals after it must leave that token in place,
    // and caps.JPE then replaces it.
    std::optional<std::string> last_token;
    for (const auto& c : cases) {
        std::vector<std::string> paths;
        for (const auto& name : c.names)
            paths.push_back((temp / name).string());
        choose(paths);
        auto outcome = call("pick_editor_images", {{"owner", kNote}});
        if (outcome.ok) {
            ASSERT_EQ(outcome.value.at("files").size(), 1u);
            const Json& file = outcome.value.at("files").at(0);
            EXPECT_EQ(Json::array({file.at("name"), file.at("mimeType"), file.at("byteSize")}).dump(), c.result);
            last_token = outcome.value.at("token").get<std::string>();
        } else {
            EXPECT_EQ(outcome.value, c.result);
        }
        // A refused pick leaves the window's older one as it was.
        if (last_token)
            EXPECT_EQ(picks->by_window.at("main").token, *last_token) << c.result;
        else
            EXPECT_TRUE(picks->by_window.empty()) << c.result;
    }
    const platform::OpenFileRequest& request = dialogs->opened.front();
    EXPECT_EQ(request.title, "插入图片");
    EXPECT_TRUE(request.multiple);
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].name, "图片");
    EXPECT_EQ(request.filters[0].extensions, (std::vector<std::string>{"png", "jpg", "jpeg", "jpe", "webp"}));
}

// A pick is bound to its window, token, owner and account, and each of these is varied alone. The
// window picks twice, so `first` is the token of a selection that the second pick has replaced.
TEST_F(EditorFileCommandsTest, PickedImagesAreReadByTheirWindowTokenAndRange) {
    // Larger than the longest piece that may be read, so a length of 196609 is refused although
    // the file has that many bytes.
    const std::string bytes(200000, 'p');
    fakes::write_file(temp / "a.png", bytes);
    choose({(temp / "a.png").string()});
    const std::string first = call("pick_editor_images", {{"owner", kNote}}).value.at("token");
    const std::string token = call("pick_editor_images", {{"owner", kNote}}).value.at("token");
    // Turns each outcome into one text: the error itself, or the number of bytes after decoding,
    // so that the table can hold both.
    auto read = [&](std::string token_used, std::uint64_t index, std::uint64_t offset, std::uint64_t length,
                    const std::string& caller = "main", const Json& owner = kNote) {
        auto outcome = call("read_picked_editor_image", {{"owner", owner}, {"token", token_used}, {"index", index},
                                                         {"offset", offset}, {"length", length}}, caller);
        if (!outcome.ok)
            return outcome.value.get<std::string>();
        auto decoded = notes::decode_base64_image_data(outcome.value.get<std::string>());
        return decoded ? fmt::format("{} bytes", decoded->size()) : std::string("not base64");
    };
    // 3392 + 196608 = 200000 ends exactly at the end of the file, and an offset of 3393 runs one
    // byte past it. The largest 64-bit offset plus 2 wraps round to 1, so a plain sum would seem
    // to be in range; it must be refused all the same.
    const struct {
        std::string token;
        std::uint64_t index, offset, length;
        std::string caller;
        Json owner;
        std::string result;
    } cases[] = {
        {token, 0, 0, 196608, "main", kNote, "196608 bytes"},
        {token, 0, 3392, 196608, "main", kNote, "196608 bytes"},
        {token, 0, 3393, 196608, "main", kNote, "图片读取范围无效"},
        {token, 0, 0, 196609, "main", kNote, "图片读取范围无效"},
        {token, 0, 0, 0, "main", kNote, "图片读取范围无效"},
        {token, 0, ~std::uint64_t(0), 2, "main", kNote, "图片读取范围无效"},
        {token, 1, 0, 10, "main", kNote, "未选中该图片"},
        {first, 0, 0, 10, "main", kNote, "图片选择已经失效，请重新选择"},
        {token, 0, 0, 10, "todo-editor", kNote, "图片选择已经失效，请重新选择"},
        {token, 0, 0, 10, "main", kTodo, "图片选择已经失效，请重新选择"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read(c.token, c.index, c.offset, c.length, c.caller, c.owner), c.result)
            << c.index << " " << c.offset << " " << c.length << " " << c.caller;

    // Clearing with another token keeps the pick; its own token ends it.
    EXPECT_EQ(answer("clear_editor_image_pick", {{"token", first}}), "null");
    EXPECT_EQ(read(token, 0, 0, 10), "10 bytes");
    // The same size rewritten is read as it is now; another size is refused.
    fakes::write_file(temp / "a.png", std::string(200000, 'q'));
    EXPECT_EQ(read(token, 0, 0, 10), "10 bytes");
    fakes::write_file(temp / "a.png", "short");
    EXPECT_EQ(read(token, 0, 0, 10), "所选图片已被修改，请重新选择");
    // Puts the right size back first, so that the next refusal can come only from the switched
    // account.
    fakes::write_file(temp / "a.png", bytes);
    with_store([](store::Store&, commands::StoreSlot& slot) { slot.space_id = std::string(kOtherSpace); });
    EXPECT_EQ(read(token, 0, 0, 10), "账号已切换，请重新选择图片");
    with_store([](store::Store&, commands::StoreSlot& slot) { slot.space_id = std::string(kDataSpace); });
    EXPECT_EQ(answer("clear_editor_image_pick", {{"token", token}}), "null");
    EXPECT_EQ(read(token, 0, 0, 10), "图片选择已经失效，请重新选择");
}

// The proposed name drops any folder part, with either slash, and the blanks around the rest; its
// extension follows the stored type. " . .. " leaves nothing usable and becomes 图片.png. The chosen
// name must keep the format: .jpeg and .JPG both suit a JPEG, while .png or no extension does not.
TEST_F(EditorFileCommandsTest, SavedPicturesKeepTheirExtension) {
    insert_note_image("jpeg1", "a/ 图.JPG", "image/jpeg", "jpeg-bytes");
    insert_note_image("png1", "dir\\ 图.PNG", "image/png", "png-bytes");
    insert_note_image("dots", " . .. ", "image/png", "png-bytes");
    insert_note_image("gif1", "a.gif", "image/gif", "gif-bytes");
    const struct {
        std::string id;
        std::string chosen;  // empty: not asked
        std::string result;
        std::string proposal;
    } cases[] = {
        {"jpeg1", "x.jpeg", "true", "图.jpg"},
        {"jpeg1", "y.JPG", "true", "图.jpg"},
        {"jpeg1", "z.png", "请保留图片扩展名 .jpg", "图.jpg"},
        {"jpeg1", "noext", "请保留图片扩展名 .jpg", "图.jpg"},
        {"png1", "p.PNG", "true", "图.png"},
        {"dots", "d.png", "true", "图片.png"},
        {"gif1", "", "图片格式无效", ""},
        {"other", "", "图片不存在或不属于当前内容", ""},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that one entry means this case asked once and none means it
        // was refused before asking.
        dialogs->saved.clear();
        dialogs->on_save = [&](const platform::SaveFileRequest&) { return (temp / c.chosen).string(); };
        EXPECT_EQ(answer("save_editor_image_as", {{"owner", kNote}, {"id", c.id}}), c.result) << c.id << " " << c.chosen;
        if (c.proposal.empty()) {
            EXPECT_TRUE(dialogs->saved.empty());
            continue;
        }
        ASSERT_EQ(dialogs->saved.size(), 1u);
        EXPECT_EQ(dialogs->saved[0].title, "另存图片");
        EXPECT_EQ(dialogs->saved[0].file_name, c.proposal);
        EXPECT_EQ(dialogs->saved[0].filters.at(0).name, "原图片格式");
        // Each case that asks chooses a different name, so a file found here cannot be left over
        // from an earlier case.
        EXPECT_EQ(fs::exists(temp / c.chosen), c.result == "true") << c.chosen;
    }
    EXPECT_EQ(read_text(temp / "x.jpeg"), "jpeg-bytes");
}

TEST_F(EditorFileCommandsTest, ChangesWhileTheSaveDialogIsOpenWriteNothing) {
    insert_note_image("img1", "a.png", "image/png", "png-bytes");
    // Unlocked at first so that the commands get as far as the dialog; the first case takes the
    // unlock away while the dialog is open.
    with_store([](store::Store& store, commands::StoreSlot&) {
        store.privacy().config.protected_notes = {"n1"};
        store.privacy().unlocked_notes = {"n1"};
    });
    fakes::write_file(temp / "doc.pdf", "pdf");
    const std::string file = inserted(temp / "doc.pdf");
    // These stand for existing files that the user picks to replace. Their content must still be
    // "old" after each refusal, so nothing may be written before the last check.
    fakes::write_file(temp / "old.png", "old");
    fakes::write_file(temp / "old.pdf", "old");
    const struct {
        std::string command, id, target;
        std::function<void()> meanwhile;
        std::string result;
    } cases[] = {
        {"save_editor_image_as", "img1", "old.png",
         [this] { with_store([](store::Store& store, commands::StoreSlot&) { store.privacy().unlocked_notes.clear(); }); },
         "便签已锁定，请先输入隐私锁密码"},
        {"save_editor_image_as", "img1", "old.png",
         [this] { with_store([](store::Store&, commands::StoreSlot& slot) { slot.space_id = std::string(kOtherSpace); }); },
         "账号已切换，请重新选择图片"},
        {"save_editor_file_as", file, "old.pdf",
         [this] { with_store([](store::Store&, commands::StoreSlot& slot) { slot.space_id = std::string(kOtherSpace); }); },
         "账号已切换，请重新选择附件"},
        {"save_editor_file_as", file, "old.png", [] {}, "请保留原文件扩展名 .pdf"},
    };
    for (const auto& c : cases) {
        dialogs->on_save = [&](const platform::SaveFileRequest&) {
            c.meanwhile();
            return (temp / c.target).string();
        };
        EXPECT_EQ(answer(c.command, {{"owner", kNote}, {"id", c.id}}), c.result);
        EXPECT_EQ(read_text(temp / c.target), "old") << c.result;
        // Brings back the account and the unlock before the next case, which has to reach its
        // dialog again.
        with_store([](store::Store& store, commands::StoreSlot& slot) {
            slot.space_id = std::string(kDataSpace);
            store.privacy().unlocked_notes = {"n1"};
        });
    }
    // Looks through the folder that holds the targets for unfinished output that a refused save
    // could have left beside them.
    for (const auto& entry : fs::directory_iterator(temp.path()))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".part")) << entry.path();
}

// Being in the trash does not stop a to-do's picture from being saved, unlike inserting a file
// into a trashed note. The chosen .WEBP also shows that the capitals of an extension do not
// matter.
TEST_F(EditorFileCommandsTest, TrashedTodoPictureCanStillBeSavedButNotByAnotherOwner) {
    with_store([](store::Store& store, commands::StoreSlot&) {
        exec(store.connection(),
             "INSERT INTO todo_local_images(id,todo_id,step_id,file_name,mime_type,byte_size,width,height,data,"
             "created_at) VALUES('ti1','t1','','图.webp','image/webp',4,1,1,CAST('webp' AS BLOB),'t');"
             "UPDATE todos SET deleted_at='t' WHERE id='t1'");
    });
    dialogs->on_save = [&](const platform::SaveFileRequest& request) {
        EXPECT_EQ(request.file_name, "图.webp");
        return (temp / "saved.WEBP").string();
    };
    EXPECT_EQ(answer("save_editor_image_as", {{"owner", kTodo}, {"id", "ti1"}}), "true");
    EXPECT_EQ(read_text(temp / "saved.WEBP"), "webp");
    // The note's owner does not reach the to-do's picture, nor a step the picture is not of.
    EXPECT_EQ(answer("save_editor_image_as", {{"owner", kNote}, {"id", "ti1"}}), "图片不存在或不属于当前内容");
    // The to-do was inserted with an empty step list, so s9 names no step, and the reply is about
    // the step rather than the picture.
    EXPECT_EQ(answer("save_editor_image_as", {{"owner", {{"kind", "todo"}, {"id", "t1"}, {"stepId", "s9"}}}, {"id", "ti1"}}),
              "子任务已不存在");
}

// With no extension to keep, the dialog offers no filter and both "copy" and "copy.txt" are
// accepted, whereas a stored .pdf would insist on its own.
TEST_F(EditorFileCommandsTest, FileWithoutExtensionSavesUnderAnyName) {
    fakes::write_file(temp / "README", "read me");
    const std::string id = inserted(temp / "README", kTodo);
    for (const std::string name : {"copy", "copy.txt"}) {
        dialogs->on_save = [&](const platform::SaveFileRequest& request) {
            EXPECT_EQ(request.title, "另存附件");
            EXPECT_EQ(request.file_name, "README");
            EXPECT_TRUE(request.filters.empty());
            return (temp / name).string();
        };
        EXPECT_EQ(answer("save_editor_file_as", {{"owner", kTodo}, {"id", id}}), "true");
        EXPECT_EQ(read_text(temp / name), "read me");
    }
}

}  // namespace
}  // namespace quorvelle::attachments
