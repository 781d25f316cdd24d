// The readable copy on a real store: the exact head and style sheet, what each section selects, the
// to-do, note and template markup, the rich note renderer with its links and pictures, the private
// notes opened, and the command's folder and privacy checks.
#include "backup/readable_copy.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backup/export_results.h"
#include "core/commands/data_space_fixture.h"
#include "model/app_snapshot.h"
#include "store/replace_all_import.h"

namespace quorvelle::backup {
namespace {

namespace fs = std::filesystem;
using commands::Json;
using commands::Outcome;
using fakes::read_file;

// Opens "sealed:{note id}:{text}" for its own note only, and pictures that begin "SEALED" by dropping it.
class OpeningPrivacy final : public fakes::FakePrivacyLayer {
  public:
    // The note id is part of the prefix, so text sealed for one note fails for another. With id
    // "secret", "sealed:secret:只给自己看" loses its first 14 bytes and gives the text back, while
    // "sealed:other:x" does not match "sealed:secret:" and is an error. Text without the prefix is
    // an error too, not plain text passed through.
    Result<std::string> unseal_private_text(std::string text, std::string_view note_id) const override {
        const std::string prefix = "sealed:" + std::string(note_id) + ":";
        if (!text.starts_with(prefix))
            return std::unexpected(std::string("隐私数据格式异常"));
        return text.substr(prefix.size());
    }
    // Three outcomes, tried in order: the marker is cut off, bytes that begin "BAD" are an error,
    // and other bytes come back unchanged. The last lets a test store an ordinary picture with no
    // marker.
    Result<std::vector<std::uint8_t>> unseal_private_image(std::vector<std::uint8_t> bytes,
                                                           std::string_view) const override {
        const std::string marker = "SEALED";
        // The size test has to come first: std::equal with one end iterator reads as many bytes as
        // the marker has, which would run past the end of a shorter picture.
        if (bytes.size() >= marker.size() && std::equal(marker.begin(), marker.end(), bytes.begin()))
            return std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(marker.size()), bytes.end());
        if (bytes.size() >= 3 && bytes[0] == 'B' && bytes[1] == 'A' && bytes[2] == 'D')
            return std::unexpected(std::string("隐私数据格式异常"));
        return bytes;
    }
};

// The fields of "extra" are merged last and replace defaults of the same name, so a test can add
// "isArchived" or override any default. Kind 0 sets these records apart from kList, which has kind
// 1.
Json note(const std::string& id, const std::string& title, const std::string& content, Json extra = Json::object()) {
    Json record = {{"id", id},          {"kind", 0},          {"title", title}, {"content", content},
                   {"sortOrder", 1},    {"createdAt", "c"},   {"updatedAt", "u"}};
    record.update(extra);
    return record;
}

// Belongs to the list with id "list", so the categories loaded beside it include kList. As in
// note(), "extra" wins over the defaults: {"isDone", true} turns the open to-do into a finished
// one.
Json todo(const std::string& id, const std::string& title, Json extra = Json::object()) {
    Json record = {{"id", id}, {"title", title}, {"categoryId", "list"}, {"createdAt", "c"}, {"isDone", false}};
    record.update(extra);
    return record;
}

const Json kList = {{"id", "list"}, {"kind", 1}, {"title", "待办"}, {"sortOrder", 0}, {"createdAt", "c"}, {"updatedAt", "u"}};

class ReadableCopyTest : public commands::fixtures::DataSpaceFixture<OpeningPrivacy> {
  protected:
    void SetUp() override {
        serve({export_readable_data_command()});
        DataSpaceFixture::SetUp();
    }

    // Puts records into the store by way of the snapshot reader and the importer instead of
    // hand-written SQL. "extra" adds top-level keys such as "templates" or "tags". The meta line
    // test calls this once per case with the same to-do id, so it relies on a later import taking
    // the place of the earlier rows. A failed ASSERT here leaves this function but does not stop
    // the calling test.
    void load(Json todos, Json categories, Json extra = Json::object()) {
        Json value = {{"todos", std::move(todos)}, {"categories", std::move(categories)}};
        value.update(extra);
        auto snapshot = model::read_app_snapshot(value);
        ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
        with_store([&](store::Store& store) {
            auto imported = store::import_snapshot_rows(store.connection(), *snapshot);
            ASSERT_TRUE(imported.has_value()) << store::store_error_text(imported.error());
        });
    }

    // The copy's text written into "out", or the command's refusal.
    std::string copy() {
        // The command refuses a folder that does not exist, so it is made first. Making it again
        // is harmless, which lets one test call copy() several times.
        fs::create_directories(temp.path() / "out");
        const Outcome outcome = call("export_readable_data", {{"directory", (temp.path() / "out").string()}});
        EXPECT_TRUE(outcome.ok) << outcome.value;
        // On a refusal the value is a message and not a path, so it is returned as it is. The
        // caller's search then fails with the message in its output.
        if (!outcome.ok)
            return outcome.value.dump();
        return read_file(fs::path(outcome.value.get<std::string>()));
    }

    // Calls the renderer directly, without the command or a file. A store error becomes "error: "
    // and its text, so a table of cases can expect failures and markup in the same string field.
    std::string render(const Json& node) {
        std::string html;
        with_store([&](store::Store& store) {
            auto rendered = render_rich_text_html({store, *privacy}, node);
            html = rendered ? *rendered : "error: " + store::store_error_text(rendered.error());
        });
        return html;
    }
};

// Cuts by the byte length of the stored head and does not compare the contents; the exact match is
// checked by the test with empty sections. The document has to be at least as long as the head,
// because substr throws std::out_of_range for a start beyond the end.
std::string after_head(const std::string& document) {
    return document.substr(read_file(fs::path(QUORVELLE_FIXTURES) / "export" / "readable-head.html").size());
}

// With no records there are still three sections, each with its own empty text, but no template
// section. The one category loaded is a list, and it does not appear among the notes.
TEST_F(ReadableCopyTest, AnAccountWithoutRecordsHasEmptySectionsAroundTheExactHead) {
    load(Json::array(), Json::array({kList}));
    const std::string document = copy();
    const std::string head = read_file(fs::path(QUORVELLE_FIXTURES) / "export" / "readable-head.html");
    // Fatal on purpose: after_head() cuts by length, so the comparison below means nothing unless
    // the document really begins with the head.
    ASSERT_TRUE(document.starts_with(head));
    EXPECT_EQ(head.size(), 1899u);
    EXPECT_EQ(after_head(document),
              "</style></head><body><header><span>Quorvelle</span><h1>我的数据副本</h1></header><main>\n"
              "<section><h2>未完成待办</h2><div class=\"todo-list\">\n<p class=\"empty\">没有内容</p></div></section>"
              "<section><h2>已完成待办</h2><div class=\"todo-list\">\n<p class=\"empty\">没有内容</p></div></section>"
              "<section><h2>便签</h2><div class=\"note-grid\">\n<p class=\"empty\">没有便签</p></div></section>"
              "</main><footer>这是Quorvelle生成的可阅读副本，仅用于查看；如需迁移回Quorvelle，请另行导出迁移文件。</footer>"
              "</body></html>");
}

// Deletion counts differently per kind: the deleted to-do t3 appears nowhere, while the deleted
// note n2 is still listed, with no mark. The archived note n1 is listed with a label. Finished
// to-dos move to their own section, so t1 and t4 become neighbours in the open one.
TEST_F(ReadableCopyTest, SectionsSelectTheirRecordsInStoredOrder) {
    load(Json::array({todo("t1", "买<b>牛奶</b>", {{"notes", "  先去超市\n"}}),
                      todo("t2", "已交报告", {{"isDone", true}}),
                      todo("t3", "删掉的", {{"deletedAt", "2026-01-01T00:00:00Z"}}),
                      todo("t4", "只有空白", {{"notes", " \n\t "}, {"steps", Json::array({{{"id", "s1"}, {"title", "第一步"}, {"isDone", true}, {"notes", "细节"}}, {{"id", "s2"}, {"title", "第二步"}}})}})}),
         Json::array({kList, note("n1", "归档的", "旧", {{"isArchived", true}}),
                      note("n2", "回收站的", "扔了", {{"deletedAt", "2026-01-02T00:00:00Z"}})}),
         {{"templates", Json::array({{{"id", "p1"}, {"name", "周报模板"}, {"title", "写周报"}, {"notes", "周五"},
                                     {"steps", Json::array({{{"id", "ps"}, {"title", "汇总"}}})}}})}});
    const std::string body = after_head(copy());
    // The string runs from the heading to the closing tag, so an extra article or another order
    // would break the match. The notes of t1 keep their leading spaces and final newline, while
    // the notes of t4 hold whitespace alone and give no details paragraph. Step s2 has no "isDone"
    // and counts as unfinished.
    const std::string open = "<section><h2>未完成待办</h2><div class=\"todo-list\">\n"
                             "<article class=\"todo\"><h3>买&lt;b&gt;牛奶&lt;/b&gt;<small>未完成</small></h3>"
                             "<p class=\"details\">  先去超市\n</p></article>\n"
                             "<article class=\"todo\"><h3>只有空白<small>未完成</small></h3><ol class=\"steps\">"
                             "<li>第一步 <small>已完成</small><p class=\"details\">细节</p></li>"
                             "<li>第二步 <small>未完成</small></li></ol></article>\n</div></section>";
    const std::string done = "<section><h2>已完成待办</h2><div class=\"todo-list\">\n"
                             "<article class=\"todo\"><h3>已交报告<small>已完成</small></h3></article>\n</div></section>";
    const std::string notes = "<section><h2>便签</h2><div class=\"note-grid\">\n"
                              "<article class=\"note\"><h3>归档的<small>已归档</small></h3><div class=\"note-content\">"
                              "<p class=\"details\">旧</p></div></article>\n"
                              "<article class=\"note\"><h3>回收站的</h3><div class=\"note-content\">"
                              "<p class=\"details\">扔了</p></div></article>\n</div></section>";
    // Ends with the closing main tag, which pins the templates as the last section. A template
    // shows its name as the heading and its to-do title in a paragraph below.
    const std::string templates = "<section><h2>待办模板</h2><div class=\"todo-list\">"
                                  "<article class=\"todo\"><h3>周报模板</h3><p class=\"title\">写周报</p>"
                                  "<p class=\"details\">周五</p><ol class=\"steps\"><li>汇总 <small>未完成</small></li>"
                                  "</ol></article>\n</div></section></main>";
    EXPECT_NE(body.find(open), std::string::npos) << body;
    EXPECT_NE(body.find(done), std::string::npos) << body;
    EXPECT_NE(body.find(notes), std::string::npos) << body;
    EXPECT_NE(body.find(templates), std::string::npos) << body;
    EXPECT_EQ(body.find("删掉的"), std::string::npos);
}

// The parts come in a fixed order, schedule, reminder, priority, tags, joined by " · ", with the
// tag names joined by "、" and escaped. Priorities 0 and -1 give no part, and 5 lies outside the
// named values and reads "未知".
TEST_F(ReadableCopyTest, TheMetaLineNamesScheduleReminderPriorityAndTags) {
    struct Case {
        Json fields;
        std::string meta;  // empty: no meta line
    };
    const std::vector<Case> cases = {
        {{{"priority", 0}}, ""},
        {{{"priority", -1}}, ""},
        {{{"priority", 1}}, "优先级 低"},
        {{{"priority", 2}}, "优先级 中"},
        {{{"priority", 3}}, "优先级 高"},
        {{{"priority", 5}}, "优先级 未知"},
        {{{"dueDate", "2026-03-01"}, {"remindAt", "2026-02-28T09:00:00+08:00"}, {"priority", 3}, {"tagIds", {"g1", "g2"}}},
         "安排 2026-03-01 · 提醒 2026-02-28T09:00:00+08:00 · 优先级 高 · 标签 工作、家&amp;人"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields.dump());
        load(Json::array({todo("t", "事", c.fields)}), Json::array({kList}),
             {{"tags", Json::array({{{"id", "g1"}, {"name", "工作"}}, {{"id", "g2"}, {"name", "家&人"}}})}});
        const std::string body = copy();
        // Heading, optional meta line and closing article tag are matched as one string. When no
        // meta line is expected the two tags must touch, so an empty meta paragraph would fail the
        // case as well.
        const std::string expected = "<h3>事<small>未完成</small></h3>" +
                                     (c.meta.empty() ? std::string() : "<p class=\"meta\">" + c.meta + "</p>") +
                                     "</article>";
        // 1899 is the size of the head checked above; the failure message skips it and shows the
        // next 400 bytes.
        EXPECT_NE(body.find(expected), std::string::npos) << body.substr(1899, 400);
    }
}

TEST_F(ReadableCopyTest, RichNodesRenderAsTheirMarkup) {
    run("INSERT INTO categories(id,title,kind,sort_order,content,created_at,updated_at,is_floating,float_width,"
        "float_height,is_float_pinned,is_archived,tag_ids_json,title_references_json) VALUES "
        "('n','图','0',0,'','c','u',0,300,340,0,0,'[]','[]')");
    // One picture for each outcome: a plain one, one with the marker, a type that is not shown,
    // and one the privacy layer refuses. The bmp bytes pass through the privacy layer unchanged,
    // so its placeholder comes from the renderer and not from a failed opening.
    run("INSERT INTO note_attachments(id,category_id,file_name,mime_type,byte_size,width,height,data,created_at) VALUES "
        "('png','n','a\"b.png','image/png',3,1,1,X'010203','c'),"
        "('sealed','n','s.webp','image/webp',9,1,1,X'5345414C4544FFFE','c'),"
        "('bmp','n','b.bmp','image/bmp',3,1,1,X'424D00','c'),"
        "('broken','n','x.gif','image/gif',3,1,1,X'424144','c')");
    // Every link case shares this text, which needs escaping and carries a bold mark as well. The
    // expected markup has no tag for bold, and when the target is refused the escaped text remains
    // without an anchor.
    const auto link = [](const std::string& href) {
        return Json{{"type", "text"}, {"text", "看<这>"}, {"marks", {{{"type", "bold"}}, {{"type", "link"}, {"attrs", {{"href", href}}}}}}};
    };
    const auto image = [](const std::string& id) { return Json{{"type", "noteImage"}, {"attrs", {{"attachmentId", id}}}}; };
    struct Case {
        std::string name;
        Json node;
        std::string html;
    };
    // A refused link loses its anchor but keeps its text, and an unavailable picture leaves a
    // placeholder. A picture that cannot be opened is different: it fails the whole render, even
    // though the png before it in the same paragraph would have worked. The sealed picture shows
    // that the marker is cut before encoding: the two bytes left after it become "//4=".
    const std::vector<Case> cases = {
        {"plain text", {{"type", "text"}, {"text", "a & 'b'"}}, "a &amp; &#39;b&#39;"},
        {"text without text", {{"type", "text"}}, ""},
        {"an https link with a query", link("https://example.com/?a=1&b=2"),
         "<a href=\"https://example.com/?a=1&amp;b=2\" rel=\"noreferrer noopener\">看&lt;这&gt;</a>"},
        {"an http link written in capitals", link("HTTP://Example.com"),
         "<a href=\"HTTP://Example.com\" rel=\"noreferrer noopener\">看&lt;这&gt;</a>"},
        {"a script link", link("javascript:alert(1)"), "看&lt;这&gt;"},
        {"a relative link", link("/notes/1"), "看&lt;这&gt;"},
        {"a link without a host", link("https://"), "看&lt;这&gt;"},
        {"a mail link", link("mailto:a@b.c"), "看&lt;这&gt;"},
        {"a link whose target is no text", {{"type", "text"}, {"text", "x"}, {"marks", {{{"type", "link"}, {"attrs", {{"href", 7}}}}}}}, "x"},
        {"a break", {{"type", "hardBreak"}}, "<br>"},
        {"a heading of any level", {{"type", "heading"}, {"attrs", {{"level", 1}}}, {"content", {{{"type", "text"}, {"text", "标题"}}}}}, "<h3>标题</h3>"},
        {"lists and quotes",
         {{"type", "doc"}, {"content", {{{"type", "bulletList"}, {"content", {{{"type", "listItem"}, {"content", {{{"type", "paragraph"}, {"content", {{{"type", "text"}, {"text", "一"}}}}}}}}}}},
                                        {{"type", "orderedList"}, {"content", Json::array()}},
                                        {{"type", "blockquote"}, {"content", {{{"type", "codeBlock"}, {"content", {{{"type", "text"}, {"text", "q"}}}}}}}}}}},
         "<ul><li><p>一</p></li></ul><ol></ol><blockquote>q</blockquote>"},
        {"no type and content that is no list", {{"content", "x"}}, ""},
        {"a png picture", image("png"), "<img src=\"data:image/png;base64,AQID\" alt=\"a&quot;b.png\">"},
        {"a sealed picture opened", image("sealed"), "<img src=\"data:image/webp;base64,//4=\" alt=\"s.webp\">"},
        {"a bmp picture", image("bmp"), "<p class=\"empty\">[图片不可用]</p>"},
        {"a missing picture", image("gone"), "<p class=\"empty\">[图片不可用]</p>"},
        {"a picture without an id", {{"type", "noteImage"}}, "<p class=\"empty\">[图片不可用]</p>"},
        {"a picture that cannot be opened", {{"type", "paragraph"}, {"content", {image("png"), image("broken")}}},
         "error: 导入数据无效：隐私数据格式异常"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render(c.node), c.html);
    }
}

// The prefix "zq-rich-note-v1:" alone does not make a body rich. If the JSON after it cannot be
// read, the stored text is shown whole, prefix included, and the copy still succeeds. A sealed
// body that cannot be opened stops the copy instead.
TEST_F(ReadableCopyTest, NoteBodiesAreRenderedOpenedOrShownAsStored) {
    const Json rich = {{"type", "doc"}, {"content", {{{"type", "paragraph"}, {"content", {{{"type", "text"}, {"text", "富文本"}}}}}}}};
    load(Json::array(), Json::array({kList, note("rich", "富", "zq-rich-note-v1:" + rich.dump()),
                                     note("bad", "坏", "zq-rich-note-v1:{not json"),
                                     note("secret", "密", "sealed:secret:只给自己看")}));
    with_store([](store::Store& store) { store.privacy().config.protected_notes.insert("secret"); });
    // With a protected note the command needs a verification that is still valid. An end one hour
    // ahead on the steady clock lets it through; the last test leaves this out and gets the
    // privacy refusal.
    with_store([](store::Store& store) { store.privacy().export_verification = std::chrono::steady_clock::now() + std::chrono::hours(1); });
    const std::string body = copy();
    EXPECT_NE(body.find("<div class=\"note-content\"><p>富文本</p></div>"), std::string::npos) << body;
    EXPECT_NE(body.find("<div class=\"note-content\"><p class=\"details\">zq-rich-note-v1:{not json</p></div>"),
              std::string::npos);
    EXPECT_NE(body.find("<div class=\"note-content\"><p class=\"details\">只给自己看</p></div>"), std::string::npos);
    EXPECT_EQ(body.find("sealed:"), std::string::npos);

    // The text is now sealed for "other", so opening it for "secret" fails. The whole command is
    // refused; the note is neither skipped nor shown sealed. The command is called directly
    // because copy() expects success.
    run("UPDATE categories SET content='sealed:other:x' WHERE id='secret'");
    fs::create_directories(temp.path() / "out");
    const Outcome refused = call("export_readable_data", {{"directory", (temp.path() / "out").string()}});
    EXPECT_EQ(refused.value, Json("导入数据无效：隐私数据格式异常"));
}

TEST_F(ReadableCopyTest, TheCommandChecksTheFolderAndThePrivacyLockAndRecordsTheFile) {
    load(Json::array(), Json::array({kList}));
    fakes::write_file(temp.path() / "file.txt", "x");
    // A relative path, a missing folder, a file, a path with a NUL byte and a path that is not
    // UTF-8 share one refusal. The length 3 given to std::string keeps the NUL and the "x" after
    // it; without it the text would end at the slash.
    for (const std::string& directory : {std::string("relative/out"), (temp.path() / "missing").string(),
                                         (temp.path() / "file.txt").string(), temp.path().string() + std::string("/\0x", 3),
                                         temp.path().string() + "/\xff"}) {
        SCOPED_TRACE(directory);
        EXPECT_EQ(call("export_readable_data", {{"directory", directory}}).value, Json("请选择有效的保存文件夹"));
    }

    // Without a directory the copy goes into "exports" under the test's own root.
    const Outcome written = call("export_readable_data", Json::object());
    ASSERT_TRUE(written.ok) << written.value;
    const fs::path file(written.value.get<std::string>());
    EXPECT_EQ(file.parent_path(), temp.path() / "exports");
    const std::string name = file.filename().string();
    // "Quorvelle可阅读副本-" then %Y%m%d-%H%M%S-%3f and ".html".
    ASSERT_TRUE(name.starts_with("Quorvelle可阅读副本-")) << name;
    const std::string stamp = name.substr(std::string("Quorvelle可阅读副本-").size());
    EXPECT_EQ(stamp.size(), std::string("20260101-120000-123.html").size()) << name;
    // The length above is that of the sample stamp, 24 bytes. This line limits the characters to
    // digits, dash, dot and the letters of "html".
    EXPECT_EQ(stamp.find_first_not_of("0123456789-.html"), std::string::npos) << name;
    // The written file is recorded under its canonical path, so the lookup must use the same form.
    // Comparing with a Result holding true also fails if the lookup itself reports an error.
    EXPECT_EQ(exported_files().contains(fs::canonical(file)), Result<bool>(true));

    with_store([](store::Store& store) { store.privacy().config.protected_notes.insert("n"); });
    // Removing the folder first makes its absence afterwards telling: the lock is checked before
    // the command creates anything. No note "n" was loaded, so an entry in the protected set is
    // enough to lock the export.
    fs::remove_all(temp.path() / "exports");
    const Outcome locked = call("export_readable_data", Json::object());
    EXPECT_TRUE(locked.value.get<std::string>().starts_with("PRIVACY_EXPORT: ")) << locked.value;
    EXPECT_FALSE(fs::exists(temp.path() / "exports"));
}

}  // namespace
}  // namespace quorvelle::backup
