// `read_clipboard_document_rtf` as the web side calls it: its arguments, its record and its refusals.
#include "attachments/rich_clipboard_commands.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_app.h"
#include "fakes/fake_clipboard.h"
#include "fakes/fake_replies.h"
#include "notes/rich_clipboard.h"
#include "util/task_pool.h"

namespace quorvelle::attachments {
namespace {

using commands::Json;

// Keeps one app and one clipboard for the whole test, so a reader registered between two calls is
// there for the later ones.
class RichClipboardCommandTest : public ::testing::Test {
  protected:
    // The RTF is one byte longer than the 196608 bytes a reply carries, so reading it takes two
    // chunks, the second holding a single byte. The replies below show sequence 2 for this
    // content.
    RichClipboardCommandTest() { clipboard->put(u"粘贴的文字", std::string(196609, 'r')); }

    // The reply's text: the record as written, or the error text.
    std::pair<bool, std::string> call(const Json& args, const std::string& caller = "note-n1") {
        fakes::ReplyRecorder replies;
        // Built anew for each call, while the registry it works with belongs to app and persists.
        commands::Dispatcher dispatcher(app, pool, {read_clipboard_document_rtf_command()});
        EXPECT_TRUE(dispatcher.invoke_handler(
            fakes::make_invocation("read_clipboard_document_rtf", args, caller, replies)));
        EXPECT_TRUE(replies.wait_for(1));
        const commands::Outcome outcome = replies.outcomes().at(0);
        // A ready record is returned as written, so the comparisons also cover its key order and
        // spacing. An error string is returned without JSON quotes, and other values are dumped.
        return {outcome.ok, outcome.ready_json ? *outcome.ready_json
                                               : outcome.value.is_string() ? outcome.value.get<std::string>()
                                                                           : outcome.value.dump()};
    }

    fakes::FakeApp app;
    util::TaskPool pool{1};
    std::shared_ptr<fakes::FakeClipboard> clipboard = std::make_shared<fakes::FakeClipboard>();
};

TEST_F(RichClipboardCommandTest, ArgumentsAndReplies) {
    // Has to run before the reader is registered below; it shows that missing state is reported as
    // an error reply.
    EXPECT_EQ(call({{"expectedText", "x"}}),
              (std::pair<bool, std::string>{false, "state not managed for field `clipboard` on command "
                                                   "`read_clipboard_document_rtf`. You must call `.manage()` "
                                                   "before using this command"}));
    app.registry.manage(std::make_shared<notes::RtfClipboardReader>(clipboard));

    // nextOffset is where the next chunk begins, and done is false because one byte remains.
    const std::string first = std::string(R"({"data":")") + std::string(196608, 'r') +
                              R"(","nextOffset":196608,"sequence":2,"done":false})";
    struct Case {
        const char* name;
        Json args;
        std::pair<bool, std::string> reply;
    };
    // A read from the start compares expectedText with the clipboard text, and a mismatch is a
    // success with an empty, finished record. A later read is tied to the clipboard by its
    // sequence, so expectedText may be empty there, while a missing or outdated sequence is
    // refused. The second chunk ends at 196608 + 1 = 196609, and offset 196610 lies beyond it.
    const std::vector<Case> cases = {
        {"offset left out", {{"expectedText", "粘贴的文字"}}, {true, first}},
        {"offset null", {{"expectedText", "粘贴的文字"}, {"offset", nullptr}, {"sequence", nullptr}}, {true, first}},
        {"from any window", {{"expectedText", "粘贴的文字"}, {"offset", 0}}, {true, first}},
        {"the second chunk",
         {{"expectedText", ""}, {"offset", 196608}, {"sequence", 2}},
         {true, R"({"data":"r","nextOffset":196609,"sequence":2,"done":true})"}},
        {"other text", {{"expectedText", "别的"}}, {true, R"({"data":"","nextOffset":0,"sequence":0,"done":true})"}},
        {"offset without sequence", {{"expectedText", ""}, {"offset", 196608}}, {false, "剪贴板读取序号缺失"}},
        {"stale sequence", {{"expectedText", ""}, {"offset", 196608}, {"sequence", 1}},
         {false, "复制的内容已改变，请重新粘贴"}},
        {"past the end", {{"expectedText", ""}, {"offset", 196610}, {"sequence", 2}},
         {false, "剪贴板文档数据过大或读取位置无效"}},
        {"text missing", {{"offset", 0}},
         {false, "invalid args `expectedText` for command `read_clipboard_document_rtf`: command "
                 "read_clipboard_document_rtf missing required key expectedText"}},
    };
    // Only "from any window" begins with f, so that case alone is sent from the main window and
    // must get the same record.
    for (const auto& c : cases)
        EXPECT_EQ(call(c.args, c.name[0] == 'f' ? "main" : "note-n1"), c.reply) << c.name;

    // A sequence beyond 32 bits is no sequence of the clipboard: an argument error, not a read.
    const auto wide = call({{"expectedText", ""}, {"offset", 196608}, {"sequence", 4294967296ULL}});
    EXPECT_FALSE(wide.first);
    // 4294967296 is one more than the largest unsigned 32-bit number. Only the start of the
    // message is fixed; the wording after the command name is left open.
    EXPECT_TRUE(wide.second.starts_with("invalid args `sequence` for command `read_clipboard_document_rtf`"))
        << wide.second;
}

}  // namespace
}  // namespace quorvelle::attachments
