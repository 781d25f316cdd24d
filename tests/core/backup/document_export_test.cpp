// Note documents written where the user chose: the note check, the target, HTML and Word bytes, and the
// PDF conversion's waiting and clean-up with scripted print pages in place of the desktop's.
#include "backup/document_export.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backup/export_results.h"
#include "core/commands/data_space_fixture.h"
#include "fakes/scoped_tmpdir.h"
#include "privacy/private_codec.h"

namespace quorvelle::backup {
namespace {

namespace fs = std::filesystem;
using commands::Json;
using commands::Outcome;
using fakes::read_file;
using fakes::write_file;

// A print page that does what its script says with each job; jobs it keeps stay unanswered.
class ScriptedPrinter final : public DocumentPrinter {
  public:
    // Must be set before a print starts, because calling an empty std::function throws.
    std::function<void(PrintJob&)> script;
    // Holding a job keeps its outcome alive, so the waiting export sees neither an answer nor a
    // closed page and has to run into its time limit.
    std::vector<PrintJob> kept;
    std::vector<std::string> closed;
    std::vector<std::string> labels;

    Result<> start(PrintJob job) override {
        // Noted before the script runs, so a job whose script fails it is listed too.
        labels.push_back(job.label);
        script(job);
        // A script that has answered resets the outcome, and the job is then dropped here. An
        // outcome still set means the job is unanswered.
        if (job.outcome)
            kept.push_back(std::move(job));
        return {};
    }
    void close(std::string_view label) override { closed.emplace_back(label); }
};

// Prints the page's own file: its HTML bytes behind a PDF signature.
void print_page_file(PrintJob& job) {
    const std::string prefix = "file://";
    // The prefix is cut off without undoing percent escapes, so this works for page paths that
    // need none.
    const fs::path page(job.file_url.substr(prefix.size()));
    // The file has to be complete before the answer is sent, because the export goes on to read it
    // once it hears of success.
    write_file(job.pdf, "%PDF-1.4\n" + read_file(page));
    job.outcome->send({});
    job.outcome.reset();
}

std::vector<std::string> print_leftovers(const fs::path& folder) {
    std::vector<std::string> names;
    // The page's HTML lies in the temporary directory and the unfinished PDF beside the target, so
    // both places are searched.
    for (const fs::path& place : {folder, fs::temp_directory_path()}) {
        for (const auto& entry : fs::directory_iterator(place)) {
            // The label may stand in the middle of a name, as in "failed.document-print-….pdf", so
            // a test of the name's start would miss it.
            if (entry.path().filename().string().find("document-print-") != std::string::npos)
                names.push_back(entry.path().string());
        }
    }
    return names;
}

class DocumentExportTest : public commands::fixtures::DataSpaceFixture<> {
  protected:
    void SetUp() override {
        // The 200 milliseconds bound the wait for a print, which lets the case that never answers
        // end quickly.
        serve({check_export_notes_command(), write_document_export_command(std::chrono::milliseconds(200))});
        // The registry shares ownership, so the commands and the tests look at the same printer
        // object.
        app.registry.manage(std::shared_ptr<DocumentPrinter>(printer));
        DataSpaceFixture::SetUp();
        // Two rows of kind 0 serve as notes. The row "list" has kind 1 and must be refused where a
        // note is asked for.
        run("INSERT INTO categories(id,title,kind,sort_order,content,created_at,updated_at,is_floating,"
            "float_width,float_height,is_float_pinned,is_archived,tag_ids_json,title_references_json) VALUES "
            "('n1','周报',0,0,'内容','c','u',0,300,340,0,0,'[]','[]'),"
            "('n2','日记',0,1,'秘密','c','u',0,300,340,0,0,'[]','[]'),"
            "('list','待办',1,2,'','c','u',0,300,340,0,0,'[]','[]')");
        // The default script succeeds; tests that need another course replace it before they
        // export.
        printer->script = print_page_file;
    }

    Outcome document(const fs::path& path, const std::string& content, Json ids = Json::array({"n1"})) {
        return call("write_document_export", {{"path", path.string()}, {"content", content}, {"noteIds", ids}});
    }

    std::shared_ptr<ScriptedPrinter> printer = std::make_shared<ScriptedPrinter>();
    fakes::TempFolder own_temporary;
    // Takes its path from own_temporary, which must therefore be declared first.
    fakes::ScopedTmpdir tmpdir{own_temporary.path() / "tmp"};
};

TEST_F(DocumentExportTest, NotesAreCheckedBeforeAnythingIsRead) {
    // The same id 1001 times: the limit counts the entries of the list, not different notes.
    std::vector<std::string> many;
    for (int i = 0; i < 1001; ++i)
        many.push_back("n1");
    with_store([](store::Store& store) { store.privacy().config.protected_notes.insert("n2"); });
    struct Case {
        std::string name;
        Json ids;
        std::string answer;  // empty: passes; "PRIVACY_EXPORT: " a prefix
    };
    // The limit is 1000 inclusive, so 1000 ids pass and 1001 do not. An empty list passes while a
    // data space is open.
    const std::vector<Case> cases = {
        {"1001 ids", Json(many), "本次导出便签过多，请分批导出"},
        {"1000 ids", Json(std::vector<std::string>(1000, "n1")), ""},
        {"a missing note", Json::array({"n1", "gone"}), "便签已不存在，请刷新后重试"},
        {"a to-do list is no note", Json::array({"list"}), "便签已不存在，请刷新后重试"},
        {"a protected note", Json::array({"n2"}), "PRIVACY_EXPORT: "},
        {"no notes", Json::array(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome checked = call("check_export_notes", {{"noteIds", c.ids}});
        if (c.answer.empty()) {
            EXPECT_TRUE(checked.ok) << checked.value;
            EXPECT_EQ(checked.value, Json(nullptr));
        } else {
            // A prefix is enough for the privacy text, whose rest is not fixed here; the fixed
            // texts match as prefixes of themselves.
            EXPECT_TRUE(checked.value.get<std::string>().starts_with(c.answer)) << checked.value;
        }
    }
    // Too many ids are refused before the store is looked at, even while no data space is open.
    {
        // The block gives the guard back before the calls below, which ask for the store
        // themselves.
        auto guard = state->lock_store();
        guard->slot().space_id.reset();
    }
    EXPECT_EQ(call("check_export_notes", {{"noteIds", many}}).value, Json("本次导出便签过多，请分批导出"));
    // An empty list is within the limit, so this call gets as far as the store and meets the
    // locked answer.
    EXPECT_EQ(call("check_export_notes", {{"noteIds", Json::array()}}).value,
              Json(std::string(commands::kAccountDataLockedText)));
    // An id that is a number is refused, not turned into text.
    EXPECT_FALSE(call("check_export_notes", {{"noteIds", Json::array({1})}}).ok);
}

TEST_F(DocumentExportTest, TargetsAndContentsAreRefusedBeforeAnyFile) {
    // Has an accepted extension, so the refusal must come from its being a folder.
    fs::create_directories(temp.path() / "folder.html");
    struct Case {
        std::string name;
        std::string path;
        std::string content;
        std::string answer;
    };
    const std::string place = "请选择有效的 HTML、PDF 或 Word 文件保存位置";
    // The NUL path passes its length of 8, since a plain literal would end at the NUL. "html" is a
    // whole name with no extension. "UEsDBA" would be the ZIP signature PK\3\4 if it ended in
    // "==", so it fails for its missing padding and not for its bytes. The "%PDF" row is valid
    // Base64 and fails one step later, at the format.
    const std::vector<Case> cases = {
        {"a relative path", "doc.html", "<p>x</p>", place},
        {"an existing folder", (temp.path() / "folder.html").string(), "<p>x</p>", place},
        {"a text file", (temp.path() / "a.txt").string(), "x", place},
        {"no extension", (temp.path() / "html").string(), "x", place},
        {"a NUL in the path", temp.path().string() + std::string("/a\0.html", 8), "x", place},
        {"a path that is not UTF-8", (temp.path() / "a\xff.html").string(), "x", place},
        {"64 MiB and one byte", (temp.path() / "big.html").string(), std::string(kDocumentExportLimit + 1, 'x'),
         "导出内容过大，请分批导出"},
        {"Base64 that is not", (temp.path() / "a.docx").string(), "UEsDBA=!", "Word 文档数据无效"},
        {"unpadded Base64", (temp.path() / "b.docx").string(), "UEsDBA", "Word 文档数据无效"},
        {"bytes that are no ZIP", (temp.path() / "c.docx").string(),
         privacy::encode_base64(std::vector<std::uint8_t>{'%', 'P', 'D', 'F'}), "Word 文档格式无效"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = document(c.path, c.content);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.value, Json(c.answer));
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(temp.path())) {
        const std::string name = entry.path().filename().string();
        // The fixture's database files live in the same folder and are left out of the comparison.
        if (name.find(".db") == std::string::npos)
            left.push_back(name);
    }
    EXPECT_EQ(left, std::vector<std::string>{"folder.html"});
    // No row here got as far as starting a print.
    EXPECT_TRUE(printer->labels.empty());
}

TEST_F(DocumentExportTest, EachFormatWritesItsBytesAndRecordsTheFile) {
    // A real Word file, because the export checks the decoded bytes for a ZIP format.
    const std::string docx = read_file(fs::path(QUORVELLE_FIXTURES) / "export" / "one-paragraph.docx");
    const std::string html = "<!doctype html><p>周报 &amp; 日记</p>";
    struct Case {
        std::string file;
        std::string content;
        std::string bytes;
    };
    // The extension decides the format whatever its case. For PDF the expected bytes are the
    // signature plus the unchanged HTML, as the scripted printer copies the page file it was
    // given.
    const std::vector<Case> cases = {
        {"a.html", html, html},
        {"Upper.HTML", html, html},
        {"b.docx", privacy::encode_base64(std::vector<std::uint8_t>(docx.begin(), docx.end())), docx},
        {"c.pdf", html, "%PDF-1.4\n" + html},
        {"X.PDF", html, "%PDF-1.4\n" + html},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path target = temp.path() / c.file;
        const Outcome outcome = document(target, c.content);
        ASSERT_TRUE(outcome.ok) << outcome.value;
        EXPECT_EQ(outcome.value, Json(target.string()));
        EXPECT_EQ(read_file(target), c.bytes);
        // The registry of exported files is asked by canonical path.
        EXPECT_EQ(exported_files().contains(fs::canonical(target)), Result<bool>(true));
    }
    // Two of the five rows are PDFs; HTML and Word files are written without a page. The next
    // check wants each page closed once, in the order they were started.
    EXPECT_EQ(printer->labels.size(), 2u);
    EXPECT_EQ(printer->closed, printer->labels);
    EXPECT_EQ(print_leftovers(temp.path()), std::vector<std::string>{});
}

TEST_F(DocumentExportTest, APrintJobNamesItsPageAndFilesAfterOneLabel) {
    std::optional<PrintJob> seen;
    printer->script = [&](PrintJob& job) {
        // The outcome is left null in the copy, because the job still needs its own to answer.
        seen = PrintJob{job.label, job.file_url, job.pdf, nullptr};
        EXPECT_EQ(fs::status(job.file_url.substr(7)).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        print_page_file(job);
    };
    ASSERT_TRUE(document(temp.path() / "周报.pdf", "<p>x</p>").ok);
    ASSERT_TRUE(seen.has_value());
    const std::string uuid = seen->label.substr(std::string("document-print-").size());
    EXPECT_TRUE(seen->label.starts_with("document-print-"));
    // A UUID as text has 32 hex digits and 4 dashes, 36 characters.
    EXPECT_EQ(uuid.size(), 36u);
    EXPECT_EQ(uuid.find_first_not_of("0123456789abcdef-"), std::string::npos) << uuid;
    EXPECT_EQ(seen->file_url, file_url_of(fs::temp_directory_path() / (seen->label + ".html")));
    // The printer writes beside the target under a name of its own, so "周报.pdf" itself does not
    // appear until the result has been checked.
    EXPECT_EQ(seen->pdf, temp.path() / ("周报." + seen->label + ".pdf"));
    // Slashes stay, while a space becomes %20 and "周" its three UTF-8 bytes E5 91 A8. Left bare,
    // "#" and "?" would end the path part of the URL.
    EXPECT_EQ(file_url_of("/tmp/a b/周#?.html"), "file:///tmp/a%20b/%E5%91%A8%23%3F.html");
}

TEST_F(DocumentExportTest, AFailedPrintLeavesNoTemporaryFilesAndNoTarget) {
    struct Case {
        std::string name;
        std::function<void(PrintJob&)> script;
        std::string answer;
    };
    // The first script keeps its outcome and times out, the second drops it unanswered, and the
    // third sends an error whose text is passed on. The last two report success, so the refusal
    // comes from looking at the file: one has no PDF signature, the other was never written.
    const std::vector<Case> cases = {
        {"a page that never finishes", [](PrintJob& job) { write_file(job.pdf, "%PDF-half"); },
         "PDF 生成超时，请减少导出内容后重试"},
        {"a page closed without an answer",
         [](PrintJob& job) {
             write_file(job.pdf, "%PDF-");
             job.outcome.reset();
         },
         "PDF 排版组件已关闭"},
        {"a failed load",
         [](PrintJob& job) {
             job.outcome->send(std::unexpected(std::string("PDF 内容加载失败")));
             job.outcome.reset();
         },
         "PDF 内容加载失败"},
        {"a file that is no PDF",
         [](PrintJob& job) {
             write_file(job.pdf, "<html>");
             job.outcome->send({});
             job.outcome.reset();
         },
         "PDF 文件校验失败"},
        {"no file at all",
         [](PrintJob& job) {
             job.outcome->send({});
             job.outcome.reset();
         },
         "无法读取 PDF："},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        printer->script = c.script;
        const fs::path target = temp.path() / "failed.pdf";
        const Outcome outcome = document(target, "<p>x</p>");
        EXPECT_FALSE(outcome.ok);
        EXPECT_TRUE(outcome.value.get<std::string>().starts_with(c.answer)) << outcome.value;
        EXPECT_FALSE(fs::exists(target));
        // Holds even for the rows that left a partial PDF behind.
        EXPECT_EQ(print_leftovers(temp.path()), std::vector<std::string>{});
        // The page is closed after a failure as well, including the one that never answered.
        EXPECT_EQ(printer->closed.back(), printer->labels.back());
    }
}

TEST_F(DocumentExportTest, ANoteDeletedDuringThePrintStopsTheExport) {
    printer->script = [&](PrintJob& job) {
        // The note existed when the print began, so the refusal comes from a second check made
        // after it.
        run("DELETE FROM categories WHERE id='n1'");
        print_page_file(job);
    };
    const fs::path target = temp.path() / "late.pdf";
    EXPECT_EQ(document(target, "<p>x</p>").value, Json("便签已不存在，请刷新后重试"));
    EXPECT_FALSE(fs::exists(target));
}

}  // namespace
}  // namespace quorvelle::backup
