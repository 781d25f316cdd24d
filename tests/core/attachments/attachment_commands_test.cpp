/*
 * Drives the attachment commands end to end against a real store and checks exact replies, refusal
 * texts, database rows and the part files on disk. Pictures travel through begin, append and
 * finish, and are then read back in chunks, listed, counted, reconciled, deleted or served as
 * scheme replies. The fixture's helpers wrap these calls, so a test that needs a stored picture
 * gets it the way a window would. Privacy settings, the fake account and the window registry are
 * shared state that tests change between calls, so the order of statements within a test matters.
 * A derived fixture swaps in a protection that throws, to see how a failing worker is answered.
 */
#include "attachments/attachment_commands.h"

#include <sys/resource.h>

#include <csignal>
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
#include "fakes/fake_attachment_protection.h"
#include "fakes/fake_replies.h"
#include "fakes/fake_signed_in_account.h"
#include "notes/note_uploads.h"
#include "windows/shared_window_states.h"

namespace quorvelle::attachments {
namespace {

namespace fs = std::filesystem;
using commands::Json;
using store::testing::exec;
using store::testing::text_of;

// Builds repeatable test bytes: the PNG signature, then i * 7 cut to 8 bits, so index 8 holds 56.
// Two calls with the same size give equal bytes, which lets a test compare a reply with a fresh
// png(size) instead of keeping the original.
std::vector<std::uint8_t> png(std::size_t size) {
    std::vector<std::uint8_t> bytes{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    for (std::size_t i = bytes.size(); i < size; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i * 7));
    // Matters for sizes below 8, where the loop adds nothing and the signature has to be cut:
    // png(4) is its first four bytes.
    bytes.resize(size);
    return bytes;
}

// Encodes with the notes code's own encoder, so slices sent and chunks expected use the same
// base64 form.
std::string b64(const std::vector<std::uint8_t>& bytes) { return notes::base64_encode(bytes); }

// An open account data space with a note "n1" (protected notes are configured per test), a trashed
// note "n2", another note "n3", a to-do "t1" with the step "s1" and a trashed to-do "t2"; the note
// window "note-n1" is registered for "n1".
class AttachmentCommandsTest : public commands::fixtures::DataSpaceFixture<> {
  protected:
    // Joins the upload and the read commands in one list, so a test can store a picture and read
    // it back through the same dispatcher. Both factories get the same protection fake and
    // account, and changes a test makes to these later, such as account.sign_in, reach the
    // commands.
    AttachmentCommandsTest() {
        const AttachmentServices services{protection, account};
        auto list = upload_commands(services);
        for (auto& command : image_read_commands(services))
            list.push_back(std::move(command));
        serve(std::move(list));
    }
    // The base SetUp comes first because the inserts need the open store. In the rows a deleted_at
    // of 't' puts n2 and t2 in the trash, while NULL leaves the others live. Only t1 has an entry
    // in steps_json, so "s1" is the one step id that counts as existing.
    void SetUp() override {
        DataSpaceFixture::SetUp();
        app.registry.manage(note_windows);
        // The map is filled after manage() has the object; both sides hold the same shared object,
        // so the commands see this entry.
        note_windows->note_by_label["note-n1"] = "n1";
        run("INSERT INTO categories(id,title,kind,sort_order,content,created_at,updated_at,is_floating,"
            "float_width,float_height,is_float_pinned,is_archived,deleted_at) VALUES"
            "('n1','n',0,0,'','t','t',0,1,1,0,0,NULL),('n2','n',0,0,'','t','t',0,1,1,0,0,'t'),"
            "('n3','n',0,0,'','t','t',0,1,1,0,0,NULL);"
            "INSERT INTO todos(id,title,is_done,created_at,reminder_fired,notes,sort_order,priority,category_id,"
            "steps_json,deleted_at) VALUES('t1','t',0,'t',0,'',0,0,'','[{\"id\":\"s1\"}]',NULL),"
            "('t2','t',0,'t',0,'',0,0,'','[]','t')");
    }

    // The error text of a refused call, or "accepted".
    std::string refusal(const std::string& command, Json arguments, const std::string& caller = "main") {
        // A refused call carries its text as a JSON string, which get<std::string> needs. On
        // success the reply is dropped, so tests that need the value use call() directly.
        auto outcome = call(command, std::move(arguments), caller);
        return outcome.ok ? std::string("accepted") : outcome.value.get<std::string>();
    }

    // Uses EXPECT because the fatal ASSERT macros need a function returning void. A failed begin
    // therefore records the failure and returns an empty id, and the calling test goes on.
    std::string begin(std::uint64_t size) {
        auto outcome = call("begin_note_attachment_upload", {{"expectedSize", size}});
        EXPECT_TRUE(outcome.ok) << outcome.value;
        return outcome.ok ? outcome.value.get<std::string>() : std::string();
    }
    // Returns the refusal text or "accepted", so callers can compare one string for both outcomes.
    std::string append(const std::string& id, std::uint64_t offset, const std::vector<std::uint8_t>& slice) {
        return refusal("append_note_attachment_upload", {{"uploadId", id}, {"offset", offset}, {"base64Data", b64(slice)}});
    }
    // Begins and sends a whole picture; the upload id.
    std::string upload(const std::vector<std::uint8_t>& bytes) {
        // Slices go out in order and without gaps, since an append is taken only at the current
        // end of the part file. For 200000 bytes the loop sends 196608 at offset 0 and 3392 at
        // offset 196608. The slice size is divisible by three, so full slices encode without
        // padding, and it lies below the 262144 bytes an append accepts.
        const std::string id = begin(bytes.size());
        for (std::size_t at = 0; at < bytes.size(); at += 196608) {
            const std::size_t end = std::min(bytes.size(), at + 196608);
            EXPECT_EQ(append(id, at, {bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                      bytes.begin() + static_cast<std::ptrdiff_t>(end)}),
                      "accepted");
        }
        return id;
    }
    // Arguments for finishing a note picture with a valid 10 by 10 size. The byte size is passed
    // separately from the upload so that a test can declare a wrong one. There is no "context"
    // key, so the stored document is what the picture count is checked against unless a test adds
    // one.
    Json note_finish(const std::string& id, std::uint64_t size, std::string note = "n1") {
        return {{"uploadId", id}, {"categoryId", std::move(note)}, {"fileName", "a.png"}, {"mimeType", "image/png"},
                {"expectedSize", size}, {"width", 10}, {"height", 10}};
    }
    // The to-do counterpart of note_finish. Without a "stepId" key the picture belongs to the
    // to-do itself; tests add the key to aim at a step.
    Json todo_finish(const std::string& id, std::uint64_t size, std::string todo = "t1") {
        return {{"uploadId", id}, {"todoId", std::move(todo)}, {"fileName", "a.png"}, {"mimeType", "image/png"},
                {"expectedSize", size}, {"width", 10}, {"height", 10}};
    }
    // A note picture stored through the commands; its id.
    std::string note_picture(const std::vector<std::uint8_t>& bytes, const std::string& note = "n1") {
        // Runs begin, the appends and finish in full; upload() is evaluated while the finish
        // arguments are built, so the part file is complete before finish is called.
        auto outcome = call("finish_note_attachment_upload", note_finish(upload(bytes), bytes.size(), note));
        EXPECT_TRUE(outcome.ok) << outcome.value;
        return outcome.ok ? outcome.value.at("id").get<std::string>() : std::string();
    }
    std::string todo_picture(const std::vector<std::uint8_t>& bytes, std::optional<std::string> step = {}) {
        // The step is added only when given, because leaving out the key is what selects the
        // to-do's own pictures.
        Json finish = todo_finish(upload(bytes), bytes.size());
        if (step)
            finish["stepId"] = *step;
        auto outcome = call("finish_todo_image_upload", finish);
        EXPECT_TRUE(outcome.ok) << outcome.value;
        return outcome.ok ? outcome.value.at("id").get<std::string>() : std::string();
    }
    // The result of upload_part_path is dereferenced unchecked, so pass only ids that came from
    // begin, not the malformed ones some cases send.
    fs::path part_of(const std::string& id) { return *notes::upload_part_path(temp.path(), id); }

    // Kept by the fixture as well as by the registry, so that SetUp can register windows after
    // handing the object over.
    std::shared_ptr<windows::NoteWindows> note_windows = std::make_shared<windows::NoteWindows>();
    // Counts its protect calls, which lets a test prove that a picture was sealed exactly once.
    fakes::FakeAttachmentProtection protection;
    fakes::FakeSignedInAccount account;
};

// Covers both edges of the size limits. A declared size of 10485760, which is 10 * 1024 * 1024,
// passes, while 0 and one byte more are refused with the limit text.
TEST_F(AttachmentCommandsTest, BeginAndAppendBounds) {
    EXPECT_EQ(refusal("begin_note_attachment_upload", {{"expectedSize", 0}}), "单张图片不能超过 10 MB");
    EXPECT_EQ(refusal("begin_note_attachment_upload", {{"expectedSize", 10485761}}), "单张图片不能超过 10 MB");
    // A negative size fails while the arguments are read, before the limit check, so the text
    // differs. Only its start is compared.
    EXPECT_TRUE(refusal("begin_note_attachment_upload", {{"expectedSize", -1}}).starts_with("invalid args `expectedSize`"));
    // Begin already creates the part file, empty; the offsets checked below are measured against
    // its length.
    const std::string id = begin(10485760);
    ASSERT_EQ(id.size(), 32u);
    EXPECT_TRUE(fs::exists(part_of(id)));
    EXPECT_EQ(fs::file_size(part_of(id)), 0u);

    // The rows run in order on one upload. Refused slices write nothing, so offset 0 is still
    // right when the 262144-byte slice arrives. After that the file ends at 262144, which makes
    // offset 0 a repeat and 262145 a gap of one byte. The malformed ids have 31 characters, 33
    // characters or a "-" in them, and get another text than the well-formed id that names no
    // upload.
    const struct {
        std::string upload;
        std::uint64_t offset;
        std::string base64;
        std::string result;
    } cases[] = {
        {id, 0, "", "图片分块大小异常"},
        {id, 0, b64(png(262145)), "图片分块大小异常"},
        {id, 0, "ab=c", "无法读取剪贴板图片"},
        {id.substr(1), 0, b64(png(4)), "图片上传标识无效"},
        {id + "0", 0, b64(png(4)), "图片上传标识无效"},
        {id.substr(0, 31) + "-", 0, b64(png(4)), "图片上传标识无效"},
        {std::string(32, 'e'), 0, b64(png(4)), "图片缓存已失效，请重新粘贴"},
        {id, 0, b64(png(262144)), "accepted"},
        // The same slice again, and one after a gap.
        {id, 0, b64(png(262144)), "图片分块顺序异常，请重新粘贴"},
        {id, 262145, b64(png(10)), "图片分块顺序异常，请重新粘贴"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal("append_note_attachment_upload",
                          {{"uploadId", c.upload}, {"offset", c.offset}, {"base64Data", c.base64}}),
                  c.result)
            << c.upload << " " << c.offset << " " << c.base64.size();
    // Exactly the one accepted slice is on disk, so neither the refusals before it nor those after
    // it added bytes.
    EXPECT_EQ(fs::file_size(part_of(id)), 262144u);

    // Abort of an id no begin made succeeds, twice; the real one deletes its file.
    EXPECT_EQ(refusal("abort_note_attachment_upload", {{"uploadId", std::string(32, 'd')}}), "accepted");
    EXPECT_EQ(refusal("abort_note_attachment_upload", {{"uploadId", std::string(32, 'd')}}), "accepted");
    EXPECT_EQ(refusal("abort_note_attachment_upload", {{"uploadId", id}}), "accepted");
    EXPECT_FALSE(fs::exists(part_of(id)));
}

// The id is changed to upper case after begin, and append and finish still find the upload, so ids
// are matched without regard to case.
TEST_F(AttachmentCommandsTest, AnUpperCaseUploadIdNamesTheSameUpload) {
    const auto bytes = png(300);
    std::string id = begin(bytes.size());
    for (char& c : id)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(append(id, 0, bytes), "accepted");
    auto outcome = call("finish_note_attachment_upload", note_finish(id, bytes.size()));
    ASSERT_TRUE(outcome.ok) << outcome.value;
    EXPECT_FALSE(fs::exists(part_of(id)));
}

// Old part files are swept when a new upload begins, not by a timer. The two ages stand on either
// side of the cutoff: 25 hours goes, 23 hours stays.
TEST_F(AttachmentCommandsTest, StaleUploadsGoAtTheNextBegin) {
    const fs::path folder = temp.path() / "note-upload-temp";
    fs::create_directories(folder);
    const auto now = fs::file_time_type::clock::now();
    for (const auto& [name, hours] : {std::pair{"old.part", 25}, std::pair{"young.part", 23}}) {
        // The temporary stream closes at the end of this statement, so the write is finished
        // before the next line sets the time; a later flush would make the file young again.
        std::ofstream(folder / name) << "x";
        fs::last_write_time(folder / name, now - std::chrono::hours(hours));
    }
    begin(10);
    EXPECT_FALSE(fs::exists(folder / "old.part"));
    EXPECT_TRUE(fs::exists(folder / "young.part"));
}

// Forces a real partial write through the process's file size limit. The second slice starts at
// 200000 and the limit is 300000, so 100000 of its 200000 bytes reach the disk and the file ends
// where no slice the client knows of begins.
TEST_F(AttachmentCommandsTest, AShortWriteLeavesAnUploadNoSliceContinues) {
    const std::string id = begin(400000);
    ASSERT_EQ(append(id, 0, png(200000)), "accepted");
    // The file may not grow past 300000 bytes: the next write stops part way.
    struct rlimit kept {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &kept), 0);
    // Going over the limit raises SIGXFSZ, whose default action ends the process. With the signal
    // ignored the write fails with an error instead, which the command can report.
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = kept;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards without privileges.
    small.rlim_cur = 300000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string failed = append(id, 200000, png(200000));
    // The limit and the handler are put back before any check, because both apply to the whole
    // process and would affect later writes, other tests included.
    setrlimit(RLIMIT_FSIZE, &kept);
    std::signal(SIGXFSZ, previous_handler);
    EXPECT_TRUE(failed.starts_with("图片缓存写入失败：")) << failed;
    EXPECT_EQ(fs::file_size(part_of(id)), 300000u);
    // Sending the failed slice again is refused, as the file length is now 300000 and not 200000.
    // Finish is refused too, since 300000 bytes are not the declared 400000, so the picture has to
    // be pasted anew.
    EXPECT_EQ(append(id, 200000, png(200000)), "图片分块顺序异常，请重新粘贴");
    EXPECT_EQ(refusal("finish_note_attachment_upload", note_finish(id, 400000)), "图片数据不完整，请重新粘贴");
}

// The nine refusals use one upload in turn, so each row also proves that the refusal before it
// left the part file in place. After them a corrected finish of the same id succeeds.
TEST_F(AttachmentCommandsTest, FinishChecksAndARefusedFinishKeepsItsUpload) {
    const auto bytes = png(1000);
    const std::string id = upload(bytes);
    // Takes the arguments by value and returns the changed copy, so calls can be nested to change
    // several keys without touching the original.
    const auto with = [&](Json finish, const char* key, Json value) {
        finish[key] = std::move(value);
        return finish;
    };
    // The rows pair the two finish commands, whose rules and texts differ: a wrong size of 999
    // gets a different message for a note than for a to-do, and " image/png " with spaces is
    // refused for a to-do but accepted for a note further down. The note "zz" does not exist, "t2"
    // is in the trash and "s9" is not a step of t1.
    const struct {
        Json finish;
        std::string result;
    } cases[] = {
        {with(note_finish(id, 1000), "width", 0), "图片尺寸过大，请先缩小后再粘贴"},
        {with(with(note_finish(id, 1000), "width", 12000), "height", 2001), "图片尺寸过大，请先缩小后再粘贴"},
        {note_finish(id, 999), "图片数据不完整，请重新粘贴"},
        {with(note_finish(id, 1000), "mimeType", "image/jpeg"), "图片格式与文件内容不一致"},
        {note_finish(id, 1000, "zz"), "便签不存在或已被删除"},
        {todo_finish(id, 999), "图片数据不完整或超过 10 MB"},
        {with(todo_finish(id, 1000), "mimeType", " image/png "), "图片格式与文件内容不一致"},
        {todo_finish(id, 1000, "t2"), "待办已不存在，请重新打开后重试"},
        {with(todo_finish(id, 1000), "stepId", "s9"), "子任务已不存在"},
    };
    for (const auto& c : cases) {
        // Only note arguments have "categoryId", so its presence picks the command.
        const bool note = c.finish.contains("categoryId");
        EXPECT_EQ(refusal(note ? "finish_note_attachment_upload" : "finish_todo_image_upload", c.finish), c.result)
            << c.finish;
    }
    // No refusal may leave a row behind in either picture table.
    EXPECT_EQ(number("SELECT count(*) FROM note_attachments"), 0);
    EXPECT_EQ(number("SELECT count(*) FROM todo_local_images"), 0);
    ASSERT_TRUE(fs::exists(part_of(id)));

    // Corrected, with the declared type trimmed for a note, the largest allowed sides, a name to clean.
    Json finish = with(with(with(note_finish(id, 1000), "mimeType", " image/png "), "width", 12000), "height", 2000);
    // Cleaning trims the outer spaces and drops the slash, the colon and the question mark, so the
    // stored name is "abc.png".
    finish["fileName"] = "  a/b:c?.png  ";
    auto outcome = call("finish_note_attachment_upload", finish);
    ASSERT_TRUE(outcome.ok) << outcome.value;
    ASSERT_TRUE(outcome.ready_json.has_value());
    const std::string saved_id = outcome.value.at("id").get<std::string>();
    // Compares the ready-made reply text and not parsed JSON, so the order of the keys is checked
    // as well.
    EXPECT_EQ(*outcome.ready_json,
              fmt::format(R"({{"id":"{}","fileName":"abc.png","mimeType":"image/png","width":12000,"height":2000}})",
                          saved_id));
    // A finish that succeeds removes the part file, in contrast to the refusals above.
    EXPECT_FALSE(fs::exists(part_of(id)));
    with_store([&](store::Store& store) {
        // The columns are joined without a separator: "n1", 1000 and "image/png" read as
        // "n11000image/png".
        EXPECT_EQ(text_of(store.connection(), "SELECT category_id||byte_size||mime_type FROM note_attachments"),
                  "n11000image/png");
    });
    // A note in the trash still takes pictures.
    EXPECT_FALSE(note_picture(png(20), "n2").empty());
}

TEST_F(AttachmentCommandsTest, APrivateNotesPictureIsStoredSealedOnce) {
    // The note must be both protected and unlocked: protected so that the picture gets sealed,
    // unlocked so that the commands accept it at all.
    with_store([](store::Store& store) {
        store.privacy().config.protected_notes = {"n1"};
        store.privacy().unlocked_notes = {"n1"};
    });
    const auto bytes = png(64);
    const std::string id = note_picture(bytes);
    with_store([&](store::Store& store) {
        auto row = store.connection().prepare("SELECT data, byte_size FROM note_attachments");
        ASSERT_TRUE(row && *row->step());
        const auto data = row->column_blob(0);
        // The expected blob is the marker kPrivateImageForm, then the picture's id, then the 64
        // picture bytes. The id in front shows that the sealed form is tied to this picture.
        std::vector<std::uint8_t> expected(notes::kPrivateImageForm.begin(), notes::kPrivateImageForm.end());
        expected.insert(expected.end(), id.begin(), id.end());
        expected.insert(expected.end(), bytes.begin(), bytes.end());
        EXPECT_EQ(data, expected);
        // byte_size stays the length of the picture itself, without the marker and the id stored
        // in front of it.
        EXPECT_EQ(row->column_int64(1), 64);
    });
    EXPECT_EQ(protection.protected_count, 1);
    // Reading goes back through the protection: the caller gets the plain bytes, and offsets count
    // from the start of the picture rather than of the stored blob.
    auto chunk = call("load_note_attachment_chunk", {{"id", id}, {"offset", 0}, {"length", 262144}});
    ASSERT_TRUE(chunk.ok) << chunk.value;
    EXPECT_EQ(chunk.value, Json(b64(bytes)));
    // Locked again, nothing reads it.
    with_store([](store::Store& store) { store.privacy().unlocked_notes.clear(); });
    EXPECT_EQ(refusal("load_note_attachment_chunk", {{"id", id}, {"offset", 0}, {"length", 10}}),
              "便签已锁定，请先输入隐私锁密码");
    // Begin and append still work while the note is locked, since upload() checks them itself; the
    // lock is enforced at finish.
    EXPECT_EQ(refusal("finish_note_attachment_upload", note_finish(upload(bytes), bytes.size())),
              "便签已锁定，请先输入隐私锁密码");
}

TEST_F(AttachmentCommandsTest, QuotaWithAndWithoutAContext) {
    // Builds a note document with 100 image nodes, i0 to i99. None of these ids is a stored
    // picture, so the count can only come from the document. The prefix is a plain raw string,
    // while the loop's text goes through fmt and therefore doubles its braces.
    std::string content = R"(zq-rich-note-v1:{"type":"doc","content":[)";
    Json ids = Json::array();
    for (int i = 0; i < 100; ++i) {
        content += fmt::format(R"({}{{"type":"noteImage","attrs":{{"attachmentId":"i{}"}}}})", i ? "," : "", i);
        ids.push_back(fmt::format("i{}", i));
    }
    content += "]}";
    with_store([&](store::Store& store) {
        auto update = store.connection().prepare("UPDATE categories SET content=?1 WHERE id='n1'");
        ASSERT_TRUE(update && update->bind_text(1, content) && update->step());
    });
    const auto bytes = png(100);
    // Without a context the stored document counts: it already holds 100.
    const std::string id = upload(bytes);
    EXPECT_EQ(refusal("finish_note_attachment_upload", note_finish(id, bytes.size())), "ATTACHMENT_COUNT|便签|100|100");
    Json finish = note_finish(id, bytes.size());
    // The ids sent in the context replace the stored document for the count. With 99 of them the
    // new picture is the hundredth and fits; with all 100, further down, it is refused.
    finish["context"] = {{"imageIds", Json(std::vector<Json>(ids.begin(), ids.begin() + 99))}};
    EXPECT_EQ(refusal("finish_note_attachment_upload", finish), "accepted");
    // A fresh upload is needed because the accepted finish used up the former one. The refused
    // finish after it keeps this upload, so the last call can use it again.
    finish = note_finish(upload(bytes), bytes.size());
    finish["context"] = {{"imageIds", ids}};
    EXPECT_EQ(refusal("finish_note_attachment_upload", finish), "ATTACHMENT_COUNT|便签|100|100");
    // The timeline case sends its own short list, so the 100 images in the stored document do not
    // count against it.
    finish["context"] = {{"imageIds", Json::array({"x"})}, {"timelineRecord", true}};
    EXPECT_EQ(refusal("finish_note_attachment_upload", finish), "accepted");
}

TEST_F(AttachmentCommandsTest, AToDoFinishWithoutAContextCountsItsStoredRemark) {
    // The same document of 100 images, this time stored as a to-do's remark. The empty step_id in
    // the insert marks the row as the to-do's own and not a step's.
    std::string content = R"(zq-rich-note-v1:{"type":"doc","content":[)";
    for (int i = 0; i < 100; ++i)
        content += fmt::format(R"({}{{"type":"noteImage","attrs":{{"attachmentId":"i{}"}}}})", i ? "," : "", i);
    content += "]}";
    with_store([&](store::Store& store) {
        auto insert = store.connection().prepare(
            "INSERT INTO todo_local_remark_documents(todo_id,step_id,content) VALUES('t1','',?1)");
        ASSERT_TRUE(insert && insert->bind_text(1, content) && insert->step());
    });
    const auto bytes = png(100);
    const std::string id = upload(bytes);
    EXPECT_EQ(refusal("finish_todo_image_upload", todo_finish(id, bytes.size())), "ATTACHMENT_COUNT|待办|100|100");
    // The step's own document is empty, but the to-do's remark is in its pool.
    Json step = todo_finish(id, bytes.size());
    step["stepId"] = "s1";
    EXPECT_EQ(refusal("finish_todo_image_upload", step), "ATTACHMENT_COUNT|待办|100|100");
    Json sent = todo_finish(id, bytes.size());
    // One upload serves all three calls, since the first two are refused. Here the context lists a
    // single image, which takes the place of the full stored remark.
    sent["context"] = {{"imageIds", Json::array({"i0"})}};
    EXPECT_EQ(refusal("finish_todo_image_upload", sent), "accepted");
}

// A surface label is "format-surface-", the label of the window that opened it, here "note-n1",
// then "-" and 32 hexadecimal digits.
constexpr const char* kSurfaceOfN1 = "format-surface-note-n1-0123456789abcdef0123456789abcdef";

TEST_F(AttachmentCommandsTest, AWindowsLabelNamesTheNoteWhosePicturesItReaches) {
    const struct {
        std::string label;
        // Three answers are possible: no value when the window is not tied to a note, a note's id
        // when it is, and the empty text when it should be tied but its note cannot be found. The
        // last row's tail is too short for a surface label, so it is not taken for one and gets no
        // value.
        std::optional<std::string> note;
    } cases[] = {
        {"main", std::nullopt},
        {"note-image-preview", std::nullopt},
        {"quick-add", std::nullopt},
        {"note-n1", "n1"},
        {kSurfaceOfN1, "n1"},
        // Bound to no note at all: the empty id matches no picture.
        {"note-n9", ""},
        {"format-surface-note-n9-0123456789abcdef0123456789abcdef", ""},
        {"format-surface-main-0123456789abcdef0123456789abcdef", ""},
        {"", ""},
        {"format-surface-note-n1-short", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(registered_note_of(app, c.label), c.note) << c.label;
}

// Pins which window may touch which picture. The helpers send slices as "main" while the rows
// finish from other windows, so an upload is not bound to the window that sent it; what is checked
// is the note or to-do named at finish.
TEST_F(AttachmentCommandsTest, NoteWindowsReachTheirOwnNotesPicturesOnly) {
    const std::string own = note_picture(png(50), "n1");
    const std::string other = note_picture(png(50), "n3");
    const std::string todo = todo_picture(png(50));
    const auto bytes = png(30);
    // The uploads in the rows happen while this array is built, before the first row is run. Rows
    // that finish have an upload each, so an accepted finish cannot affect another row.
    // "quick-add" is not tied to a note and yet may not reconcile: it gets a text of its own, so
    // having no bound note does not open every command.
    const struct {
        std::string command;
        Json arguments;
        std::string caller;
        std::string result;
    } cases[] = {
        {"finish_note_attachment_upload", note_finish(upload(bytes), 30, "n3"), "note-n1", "附件不属于当前便签"},
        {"finish_todo_image_upload", todo_finish(upload(bytes), 30), "note-n1", "附件不属于当前便签"},
        {"finish_note_attachment_upload", note_finish(upload(bytes), 30, "n1"), "note-n1", "accepted"},
        {"finish_note_attachment_upload", note_finish(upload(bytes), 30, "n3"), "note-image-preview", "accepted"},
        {"load_note_attachment_info", {{"id", other}}, "note-n1", "附件不属于当前便签"},
        {"load_note_attachment_info", {{"id", own}}, "note-n1", "accepted"},
        {"load_note_attachment_info", {{"id", other}}, "note-image-preview", "accepted"},
        {"load_note_attachment_chunk", {{"id", todo}, {"offset", 0}, {"length", 10}}, "note-n1", "附件不属于当前便签"},
        {"load_note_attachment_chunk", {{"id", other}, {"offset", 0}, {"length", 10}}, "note-n1", "附件不属于当前便签"},
        {"load_note_attachment_chunk", {{"id", own}, {"offset", 0}, {"length", 10}}, "note-n1", "accepted"},
        {"reconcile_note_attachments", {{"categoryId", "n3"}, {"activeIds", Json::array({other})}}, "note-n1",
         "附件不属于当前便签"},
        {"reconcile_note_attachments", {{"categoryId", "n3"}, {"activeIds", Json::array({other})}}, "quick-add",
         "请从待办备注或便签打开附件"},
        {"editor_attachment_usage", {{"owner", {{"kind", "todo"}, {"id", "t1"}}}}, "note-n1", "附件不属于当前便签"},
        // A format surface acts for its opener's note, and a window no longer registered for none.
        {"load_note_attachment_info", {{"id", other}}, kSurfaceOfN1, "附件不属于当前便签"},
        {"load_note_attachment_info", {{"id", own}}, kSurfaceOfN1, "accepted"},
        {"load_note_attachment_chunk", {{"id", other}, {"offset", 0}, {"length", 10}}, kSurfaceOfN1, "附件不属于当前便签"},
        {"finish_note_attachment_upload", note_finish(upload(bytes), 30, "n3"), kSurfaceOfN1, "附件不属于当前便签"},
        {"finish_todo_image_upload", todo_finish(upload(bytes), 30), kSurfaceOfN1, "附件不属于当前便签"},
        {"load_note_attachment_info", {{"id", own}}, "note-n9", "附件不属于当前便签"},
        {"load_note_attachment_info", {{"id", own}}, "format-surface-note-n9-0123456789abcdef0123456789abcdef", "附件不属于当前便签"},
        {"load_note_attachment_chunk", {{"id", todo}, {"offset", 0}, {"length", 10}}, "note-n9", "附件不属于当前便签"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(c.command, c.arguments, c.caller), c.result) << c.command << " " << c.arguments;
}

// Lengths from 1 to 262144 are valid. A range that runs past the end is cut, so offset 90 with
// length 1000 gives the last ten of 100 bytes. An offset at or beyond the end gives an empty text
// and no error, so a reader can simply go on until nothing comes.
TEST_F(AttachmentCommandsTest, ChunkRangesAndInfo) {
    const auto bytes = png(100);
    const std::string id = note_picture(bytes);
    const std::vector<std::uint8_t> last(bytes.begin() + 90, bytes.end());
    const struct {
        std::int64_t offset;
        std::int64_t length;
        std::string result;
    } cases[] = {
        {-1, 10, "图片读取范围异常"}, {0, 0, "图片读取范围异常"}, {0, 262145, "图片读取范围异常"},
        {0, 262144, b64(bytes)},      {90, 1000, b64(last)},   {100, 10, ""},
        {5000, 10, ""},
    };
    for (const auto& c : cases) {
        auto outcome = call("load_note_attachment_chunk", {{"id", id}, {"offset", c.offset}, {"length", c.length}});
        // Data and refusals are both JSON strings, so one comparison covers both kinds of row.
        EXPECT_EQ(outcome.value, Json(c.result)) << c.offset << " " << c.length;
    }
    EXPECT_EQ(refusal("load_note_attachment_chunk", {{"id", "nope"}, {"offset", 0}, {"length", 1}}), "图片不存在");
    EXPECT_TRUE(refusal("load_note_attachment_chunk", {{"id", id}, {"offset", 0.5}, {"length", 1}})
                    .starts_with("invalid args `offset`"));

    auto info = call("load_note_attachment_info", {{"id", id}});
    ASSERT_TRUE(info.ok) << info.value;
    EXPECT_EQ(*info.ready_json, fmt::format(R"({{"id":"{}","fileName":"a.png","mimeType":"image/png","width":10,)"
                                            R"("height":10,"byteSize":100}})",
                                            id));
    // Sets an impossible stored size directly in the table, as finish would not produce one; info
    // then refuses instead of reporting zero bytes.
    with_store([&](store::Store& store) { exec(store.connection(), "UPDATE note_attachments SET byte_size=0"); });
    EXPECT_EQ(refusal("load_note_attachment_info", {{"id", id}}), "图片数据大小异常");
    // The picture exists, but as a to-do's; the info command looks among note pictures only.
    EXPECT_EQ(refusal("load_note_attachment_info", {{"id", todo_picture(png(10))}}), "图片不存在");
}

// Even the abort is refused here, although with an open data space it accepts ids it has never
// seen. The check for an open space thus comes before the commands' own rules.
TEST_F(AttachmentCommandsTest, WithoutAnOpenDataSpaceNothingWorks) {
    {
        // The inner block lets go of the store lock before the commands run.
        auto guard = state->lock_store();
        guard->slot().store.reset();
        guard->slot().space_id.reset();
    }
    for (const auto& [command, arguments] :
         {std::pair<std::string, Json>{"begin_note_attachment_upload", {{"expectedSize", 1}}},
          {"abort_note_attachment_upload", {{"uploadId", std::string(32, 'a')}}},
          {"load_note_attachment_info", {{"id", "x"}}}})
        EXPECT_EQ(refusal(command, arguments), commands::kAccountDataLockedText) << command;
}

TEST_F(AttachmentCommandsTest, ToDoPicturesListReadAndDelete) {
    // The picture is larger than one read chunk, so the reads below need two pieces to cover it.
    const std::string own = todo_picture(png(200000));
    const std::string step = todo_picture(png(30), "s1");
    with_store([&](store::Store& store) {
        // Gives the picture the same creation text as the two rows inserted next, so that the
        // order is decided by id. "gb" goes in before "ga" to show that insertion order plays no
        // part.
        exec(store.connection(), "UPDATE todo_local_images SET created_at='2025' WHERE id='" + own + "'");
        exec(store.connection(),
             "INSERT INTO todo_local_images VALUES('gb','t1','','z.png','image/png',1,1,1,X'00','2025'),"
             "('ga','t1','','y.png','image/png',1,1,1,X'00','2025')");
    });
    // A refusal is returned as a list with its text as the only item, so it shows up in the
    // comparison instead of looking like an empty list.
    const auto ids = [&](Json arguments) {
        auto outcome = call("list_todo_images", std::move(arguments));
        std::vector<std::string> list;
        if (!outcome.ok)
            return std::vector<std::string>{outcome.value.get<std::string>()};
        for (const Json& image : outcome.value)
            list.push_back(image.at("id").get<std::string>());
        return list;
    };
    // By creation text, then id (stored ids are hexadecimal, so "g…" sorts after them); the to-do's own
    // pictures only, never its steps'.
    EXPECT_EQ(ids({{"todoId", "t1"}}), (std::vector<std::string>{own, "ga", "gb"}));
    EXPECT_EQ(ids({{"todoId", "t1"}, {"stepId", "s1"}}), (std::vector<std::string>{step}));
    // An unknown step or to-do lists as empty and is not refused.
    EXPECT_EQ(ids({{"todoId", "t1"}, {"stepId", "s9"}}), std::vector<std::string>{});
    EXPECT_EQ(ids({{"todoId", "zz"}}), std::vector<std::string>{});
    auto listed = call("list_todo_images", {{"todoId", "t1"}, {"stepId", "s1"}});
    EXPECT_EQ(*listed.ready_json, fmt::format(R"([{{"id":"{}","fileName":"a.png","mimeType":"image/png",)"
                                              R"("byteSize":30,"width":10,"height":10}}])",
                                              step));

    const auto bytes = png(200000);
    // The largest chunk here is 196608 bytes, less than the 262144 of the note command. The two
    // valid ranges, 196608 and 3392, together make up the 200000 bytes, and an offset past the end
    // again gives an empty text.
    const struct {
        std::int64_t offset;
        std::int64_t length;
        std::string result;
    } cases[] = {
        {-1, 10, "无效的图片分块"},
        {0, 0, "无效的图片分块"},
        {0, 196609, "无效的图片分块"},
        {0, 196608, b64({bytes.begin(), bytes.begin() + 196608})},
        {196608, 3392, b64({bytes.begin() + 196608, bytes.end()})},
        {300000, 10, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(call("read_todo_image_chunk", {{"id", own}, {"offset", c.offset}, {"length", c.length}}).value,
                  Json(c.result))
            << c.offset << " " << c.length;
    // Base64 turns each started group of three bytes into four characters: 3392 bytes are 1130
    // full groups and two bytes over, so 1131 groups and 4524 characters.
    EXPECT_EQ(call("read_todo_image_chunk", {{"id", own}, {"offset", 196608}, {"length", 3392}})
                  .value.get<std::string>()
                  .size(),
              4524u);
    EXPECT_EQ(refusal("read_todo_image_chunk", {{"id", "nope"}, {"offset", 0}, {"length", 1}}), "图片不存在或已删除");

    // In the trash a to-do's pictures still list and read, but cannot be deleted.
    with_store([](store::Store& store) { exec(store.connection(), "UPDATE todos SET deleted_at='t' WHERE id='t1'"); });
    EXPECT_EQ(ids({{"todoId", "t1"}, {"stepId", "s1"}}), (std::vector<std::string>{step}));
    EXPECT_EQ(refusal("read_todo_image_chunk", {{"id", step}, {"offset", 0}, {"length", 8}}), "accepted");
    EXPECT_EQ(refusal("delete_todo_image", {{"id", step}}), "待办已不存在，请重新打开后重试");
    with_store([](store::Store& store) { exec(store.connection(), "UPDATE todos SET deleted_at=NULL WHERE id='t1'"); });
    EXPECT_EQ(refusal("delete_todo_image", {{"id", step}}), "accepted");
    EXPECT_EQ(ids({{"todoId", "t1"}, {"stepId", "s1"}}), std::vector<std::string>{});
}

TEST_F(AttachmentCommandsTest, LocalRemarksLoadForListedOwnersOnly) {
    const std::string own = "zq-rich-note-v1:{\"type\":\"doc\",\"content\":[]}";
    const std::string step = "zq-rich-note-v1:{\"type\":\"doc\"}";
    // Three rows for t1: its own remark, that of its step, and one for "gone", which steps_json
    // does not list.
    with_store([&](store::Store& store) {
        exec(store.connection(), "INSERT INTO todo_local_remark_documents(todo_id,step_id,content) VALUES"
                                 "('t1','','" + own + "'),('t1','s1','" + step + "'),('t1','gone','x')");
    });
    const struct {
        Json arguments;
        Json reply;
    } cases[] = {
        {{{"todoId", "t1"}}, Json(own)},
        {{{"todoId", "t1"}, {"stepId", "s1"}}, Json(step)},
        // A step no longer in the to-do (its row left), a to-do without one, and one not stored.
        {{{"todoId", "t1"}, {"stepId", "gone"}}, Json(nullptr)},
        {{{"todoId", "t9"}}, Json(nullptr)},
        {{{"todoId", "t2"}}, Json(nullptr)},
    };
    // A remark that cannot be shown is a successful call with a null reply, not a refusal, so both
    // parts are checked.
    for (const auto& c : cases) {
        auto outcome = call("load_todo_local_remark", c.arguments);
        EXPECT_TRUE(outcome.ok) << c.arguments.dump();
        EXPECT_EQ(outcome.value, c.reply) << c.arguments.dump();
    }
    // The trash still shows its remarks.
    with_store([](store::Store& store) { exec(store.connection(), "UPDATE todos SET deleted_at='t' WHERE id='t1'"); });
    EXPECT_EQ(call("load_todo_local_remark", {{"todoId", "t1"}, {"stepId", "s1"}}).value, Json(step));
}

TEST_F(AttachmentCommandsTest, UsageAndReconciliation) {
    // Numbers are dumped to text so that they compare like the refusals. Those are read as
    // strings, because dump would put quotes around them.
    const auto usage = [&](Json owner) {
        auto outcome = call("editor_attachment_usage", {{"owner", std::move(owner)}});
        return outcome.ok ? outcome.value.dump() : outcome.value.get<std::string>();
    };
    EXPECT_EQ(usage({{"kind", "note"}, {"id", "n1"}}), "0");
    const std::string a = note_picture(png(100));
    const std::string b = note_picture(png(200));
    const std::string c = note_picture(png(300));
    todo_picture(png(10));
    todo_picture(png(20), "s1");
    with_store([](store::Store& store) {
        exec(store.connection(),
             "INSERT INTO editor_files(id,todo_id,step_id,file_name,extension,byte_size,data) "
             "VALUES('f1','t1','s1','a.pdf','pdf',5,X'0102030405')");
    });
    // The note's total is 100 + 200 + 300.
    EXPECT_EQ(usage({{"kind", "note"}, {"id", "n1"}}), "600");
    // Naming a step still counts the whole to-do: 10 for its own picture, 20 for the step's
    // picture and 5 for the step's file.
    EXPECT_EQ(usage({{"kind", "todo"}, {"id", "t1"}, {"stepId", "s1"}}), "35");
    // A trashed note is still an owner and reports 0, whereas an unknown one is refused.
    EXPECT_EQ(usage({{"kind", "note"}, {"id", "n2"}}), "0");
    EXPECT_EQ(usage({{"kind", "note"}, {"id", "zz"}}), "便签已不存在");
    EXPECT_TRUE(usage({{"kind", "folder"}, {"id", "n1"}}).starts_with("invalid args `owner`"));
    EXPECT_TRUE(usage({{"id", "n1"}}).starts_with("invalid args `owner`"));

    const auto reconcile = [&](Json keep, std::string caller = "main") {
        auto outcome = call("reconcile_note_attachments", {{"categoryId", "n1"}, {"activeIds", std::move(keep)}}, caller);
        return outcome.ok ? outcome.value.dump() : outcome.value.get<std::string>();
    };
    // The list names what to keep. Two of the three pictures are missing from it and go, and the
    // reply is their number. The id that is not stored is ignored, and the same call again removes
    // nothing.
    EXPECT_EQ(reconcile(Json::array({a, "not-stored"})), "2");
    EXPECT_EQ(reconcile(Json::array({a, "not-stored"})), "0");
    EXPECT_EQ(number("SELECT count(*) FROM note_attachments WHERE category_id='n1'"), 1);
    // The note's own window may; the to-do pictures are not touched.
    EXPECT_EQ(reconcile(Json::array(), "note-n1"), "1");
    EXPECT_EQ(number("SELECT count(*) FROM todo_local_images"), 2);
    (void)b;
    (void)c;

    with_store([](store::Store& store) { store.privacy().config.protected_notes = {"n1"}; });
    // Protected but not unlocked, so even an empty keep list deletes nothing. The protection is
    // lifted again below so that the next picture can be saved.
    EXPECT_EQ(reconcile(Json::array()), "便签已锁定，请先输入隐私锁密码");
    with_store([](store::Store& store) { store.privacy().config.protected_notes.clear(); });

    // Signed in as someone whose data space is not the open one: nothing is deleted.
    note_picture(png(50));
    // The picture is saved before the account changes, so that there is something the refused call
    // could have deleted.
    account.sign_in("someone-else");
    EXPECT_EQ(reconcile(Json::array()), "账号已切换，未清理便签附件");
    EXPECT_EQ(number("SELECT count(*) FROM note_attachments WHERE category_id='n1'"), 1);
}

// Protection whose every call throws, as a failing worker would.
class ThrowingProtection : public notes::AttachmentProtection {
  public:
    // Throws instead of returning a failed Result, so the error leaves by the exception path and
    // not by the normal refusal path.
    Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t>, std::string_view) const override {
        throw std::runtime_error("boom");
    }
    Result<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t>, std::string_view) const override {
        throw std::runtime_error("boom");
    }
};

// A worker that fails by an exception is answered with its command's text; the store lock it held is
// broken from then on, as for every command.
class FailedWorkerTest : public AttachmentCommandsTest {
  protected:
    // Runs one command on a second dispatcher that has the throwing protection but the same app
    // and worker pool. The fixture's own dispatcher keeps the working fake, so pictures can be
    // prepared with it and the state afterwards examined.
    std::string refused(const std::string& command, Json arguments) {
        const AttachmentServices services{throwing, account};
        auto list = upload_commands(services);
        for (auto& each : image_read_commands(services))
            list.push_back(std::move(each));
        commands::Dispatcher failing{app, pool(), std::move(list)};
        fakes::ReplyRecorder replies;
        fakes::bridge_invoke(failing, fakes::make_invocation(command, std::move(arguments), "main", replies));
        // The reply comes from a worker, so it has to be awaited before it is read and before the
        // local dispatcher goes out of scope.
        EXPECT_TRUE(replies.wait_for(1));
        return replies.outcomes().at(0).value.get<std::string>();
    }
    // Unlocked as well as protected: a locked note would be refused before the protection is
    // called, and nothing would throw.
    void protect_n3() {
        with_store([&](store::Store& store) {
            store.privacy().config.protected_notes = {"n3"};
            store.privacy().unlocked_notes = {"n3"};
        });
    }
    ThrowingProtection throwing;
};

TEST_F(FailedWorkerTest, AChunkRead) {
    // Stored before the note is protected, so the picture is saved plain and needs no sealing.
    const std::string id = note_picture(png(40), "n3");
    protect_n3();
    with_store([&](store::Store& store) {
        // Puts the private marker in front of the plain data, so that the reader takes the blob
        // for a sealed one and calls unprotect, which throws.
        exec(store.connection(), "UPDATE note_attachments SET data=CAST('QVL-PRIVATE-IMAGE-1' AS BLOB)||X'00'||data");
    });
    EXPECT_EQ(refused("load_note_attachment_chunk", {{"id", id}, {"offset", 0}, {"length", 10}}),
              "图片分块读取任务异常：boom");
    // Asked through the fixture's working dispatcher, and still refused: the trouble is the broken
    // store, not the throwing protection.
    EXPECT_EQ(refusal("load_note_attachment_info", {{"id", id}}), "数据存储暂时不可用");
}

TEST_F(FailedWorkerTest, ANoteFinishWritesNothing) {
    protect_n3();
    const auto bytes = png(30);
    const std::string id = upload(bytes);
    // Sealing throws during the finish, and the part file outlives it just as it outlives a
    // refused finish.
    EXPECT_EQ(refused("finish_note_attachment_upload", note_finish(id, bytes.size(), "n3")), "图片保存任务异常：boom");
    EXPECT_TRUE(fs::exists(part_of(id)));
}

TEST_F(AttachmentCommandsTest, SchemeRepliesByOutcome) {
    // The id is the path without its leading slashes and without the query. Percent signs are not
    // decoded, so "a%20b" stays as it is.
    EXPECT_EQ(scheme_image_id("///abc?x=1"), "abc");
    EXPECT_EQ(scheme_image_id(""), "");
    EXPECT_EQ(scheme_image_id("/a%20b"), "a%20b");
    const std::string own = note_picture(png(40), "n1");
    const std::string other = note_picture(png(41), "n3");
    const std::string todo = todo_picture(png(42));
    with_store([](store::Store& store) { exec(store.connection(), "UPDATE todos SET deleted_at='t' WHERE id='t1'"); });
    constexpr std::string_view kOrigin = "quorvelle://localhost";
    // Calls the reply function directly, without a dispatcher. The window argument is the note the
    // asking window is bound to; without a value there is no such restriction.
    const auto display = [&](const std::string& id, std::optional<std::string> window = {}) {
        return note_image_reply(*state, protection, window, id, kOrigin).status;
    };
    const auto exported = [&](const std::string& id, std::optional<std::string> window = {}) {
        return export_image_reply(*state, protection, window, id, kOrigin).status;
    };
    const auto reply = note_image_reply(*state, protection, {}, own, kOrigin);
    EXPECT_EQ(reply.status, 200);
    // The body holds the raw picture bytes, unlike the chunk commands, which reply in base64.
    EXPECT_EQ(reply.body, png(40));
    EXPECT_EQ(reply.headers, (std::vector<std::pair<std::string, std::string>>{
                                 {"Content-Type", "image/png"},
                                 {"Cache-Control", "no-store"},
                                 {"Access-Control-Allow-Origin", "quorvelle://localhost"},
                                 {"X-Content-Type-Options", "nosniff"}}));
    EXPECT_EQ(note_image_reply(*state, protection, {}, "nope", kOrigin).headers.size(), 0u);
    // Display answers 404 for a missing picture and for another note's picture alike, so the two
    // cannot be told apart. Export answers 403 in both cases.
    const struct {
        int display;
        int exported;
        std::string id;
        std::optional<std::string> window;
    } cases[] = {
        {200, 200, own, std::nullopt},
        {404, 403, "nope", std::nullopt},
        // A trashed to-do's picture still shows; the export scheme serves note pictures only.
        {200, 403, todo, std::nullopt},
        {404, 403, other, "n1"},
        {200, 200, own, "n1"},
        {404, 403, todo, "n1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(display(c.id, c.window), c.display) << c.id;
        EXPECT_EQ(exported(c.id, c.window), c.exported) << c.id;
    }

    // A locked private note: hidden from display; exported only during an export verification.
    with_store([](store::Store& store) { store.privacy().config.protected_notes = {"n3"}; });
    EXPECT_EQ(display(other), 404);
    EXPECT_EQ(exported(other), 403);
    with_store([](store::Store& store) {
        // The verification is a point in time up to which export is allowed. Sixty seconds ahead
        // opens export for the locked note while display stays at 404; one second in the past
        // closes it again.
        store.privacy().export_verification = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    });
    EXPECT_EQ(exported(other), 200);
    EXPECT_EQ(display(other), 404);
    with_store([](store::Store& store) {
        store.privacy().export_verification = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    });
    EXPECT_EQ(exported(other), 403);
    // Without a protected note no verification is asked for.
    with_store([](store::Store& store) { store.privacy().config.protected_notes.clear(); });
    // The expired verification is still set here, yet export succeeds, because the deadline
    // matters only while a note is protected.
    EXPECT_EQ(exported(other), 200);
}

}  // namespace
}  // namespace quorvelle::attachments
