/*
 * Turns the rows of the open store into one self-contained HTML page: to-dos, notes and templates,
 * with pictures embedded as data URLs. The command picks the folder, takes the store lock and
 * checks that an export is allowed; the export then loads a snapshot, opens the protected notes in
 * memory, creates the file and streams the sections through a small write buffer. Stored text is
 * escaped by the helper that places it in markup, so finished fragments are joined without further
 * escaping. Write errors are remembered by the buffer and surface only when it is finished, which
 * therefore has to come last.
 */
#include "backup/readable_copy.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <span>
#include <unordered_map>

#include <fcntl.h>
#include <fmt/core.h>
#include <unistd.h>

#include "backup/export_results.h"
#include "commands/app_state.h"
#include "commands/command_catalogue.h"
#include "json/nesting.h"
#include "json/reader.h"
#include "notes/image_reads.h"
#include "privacy/private_codec.h"
#include "store/data_home_layout.h"
#include "store/row_loading.h"
#include "util/descriptor.h"
#include "util/io_errors.h"
#include "util/text_files.h"

namespace quorvelle::backup {

namespace fs = std::filesystem;
using commands::CommandContext;
using commands::CommandResult;
using commands::Json;
using store::StoreError;

namespace {

constexpr std::size_t kWriteBuffer = 8192;
// Deeper documents are shown as their stored text: the renderer recurses once per level.
constexpr std::size_t kRichNoteNesting = 512;
// The stored type goes into the data URL unescaped, so this list also limits what can appear
// there.
constexpr std::array<std::string_view, 4> kShownImageTypes = {"image/png", "image/jpeg", "image/gif", "image/webp"};

// Written as it stands, not through a formatter, so the braces of the CSS are single. Some pieces
// end in the middle of a word, such as "#fffdf" before "a"; adjacent literals join with nothing
// between them, so a space or line break added at a seam would change the style sheet.
constexpr std::string_view kHead =
    "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
    "content=\"width=device-width,initial-scale=1\"><title>Quorvelle数据副本</title><style>\n"
    R"css(:root{color-scheme:light;--ink:#282521;--muted:#766f68;--brand:#e96f47;--line:#eadfd5;--paper:#fffdf)css"
    R"css(a;--soft:#f8f3ed}*{box-sizing:border-box})css"
    R"css(body{margin:0;background:#f3ede6;color:var(--ink);font:15px/1.7 system-ui,-apple-system,"Segoe UI",")css"
    R"css(Microsoft YaHei",sans-serif}header,main,footer{width:min(920px,calc(100% - 32px));margin:auto})css"
    R"css(header{padding:56px 0 28px}header span{color:var(--brand);font-weight:700;letter-spacing:.08em})css"
    R"css(h1{margin:6px 0 0;font-size:34px}header p,footer,.meta,.empty{color:var(--muted)})css"
    R"css(main{display:grid;gap:20px})css"
    R"css(section{padding:24px;border:1px solid var(--line);border-radius:18px;background:var(--paper);box-sha)css"
    R"css(dow:0 8px 28px rgba(80,56,37,.05)}h2{margin:0 0 16px;font-size:20px})css"
    R"css(.todo-list,.note-grid{display:grid;gap:12px})css"
    R"css(.todo,.note{padding:16px;border:1px solid var(--line);border-radius:12px;background:#fff})css"
    R"css(.todo h3,.note h3{display:flex;align-items:center;gap:8px;margin:0;font-size:16px})css"
    R"css(.todo h3 small,.note h3 small{color:var(--brand);font-size:12px})css"
    R"css(.todo .title{margin:4px 0 0;font-weight:650}.meta{margin:5px 0 0;font-size:13px})css"
    R"css(.details{margin:9px 0 0;white-space:pre-wrap})css"
    R"css(.steps{margin:12px 0 0;padding:10px 12px 10px 30px;border-radius:9px;background:var(--soft)})css"
    R"css(.steps li+li{margin-top:6px}.steps small{color:var(--muted)})css"
    R"css(.note-content{margin-top:10px;overflow-wrap:anywhere}.note-content p{margin:7px 0})css"
    R"css(.note-content img{display:block;max-width:100%;height:auto;margin:12px 0;border-radius:10px})css"
    R"css(.note-content a{color:#1675c1})css"
    R"css(.note-content blockquote{margin:10px 0;padding-left:12px;border-left:3px solid var(--line);color:var)css"
    R"css((--muted)}footer{padding:24px 0 48px;font-size:13px}@media(max-width:600px){header{padding-top:32px})css"
    R"css(h1{font-size:28px}section{padding:17px;border-radius:14px}})css"
    "\n</style></head><body>";
constexpr std::string_view kPageHeader = "<header><span>Quorvelle</span><h1>我的数据副本</h1></header><main>\n";
// Closes the main element that the page header opened; the sections between them must be balanced
// on their own.
constexpr std::string_view kFooter =
    "</main><footer>这是Quorvelle生成的可阅读副本，仅用于查看；如需迁移回Quorvelle，请另行导出迁移文件。</footer>"
    "</body></html>";

// An open file behind an 8192-byte buffer; the first failure is kept and ends every later write.
class BufferedFile {
  public:
    // Keeps a reference, so the descriptor has to outlive this object. There is no flushing
    // destructor: bytes still buffered are lost unless finish is called.
    explicit BufferedFile(util::Descriptor& fd) : fd_(fd) { buffer_.reserve(kWriteBuffer); }

    void write(std::string_view text) {
        if (failed_)
            return;
        // Flushing first keeps the bytes in order. With 8000 bytes held, a text of 192 still fits
        // exactly and is appended, while one of 300 sends the 8000 out and then starts the buffer
        // anew.
        if (buffer_.size() + text.size() > kWriteBuffer)
            flush();
        // A text of a full buffer or more skips the copy. The buffer is empty by now: whatever it
        // held made the sum exceed the limit above.
        if (text.size() >= kWriteBuffer) {
            put(text);
            return;
        }
        buffer_.append(text);
    }
    // Ends the writing and tells whether all of it worked. A close error counts as a failed write,
    // since a file system may report a lost write only at that point. After an earlier failure the
    // close is not attempted here.
    [[nodiscard]] std::expected<void, StoreError> finish() {
        flush();
        if (!failed_) {
            if (std::error_code closed = fd_.close())
                fail(closed);
        }
        if (failed_)
            return std::unexpected(StoreError::io(util::io_error_text(*failed_)));
        return {};
    }

  private:
    void flush() {
        if (!failed_ && !buffer_.empty())
            put(buffer_);
        buffer_.clear();
    }
    void put(std::string_view bytes) {
        if (std::error_code error = util::write_all(fd_.get(), bytes))
            fail(error);
    }
    // Keeps the first error, because later ones tend to be consequences of it.
    void fail(std::error_code error) {
        if (!failed_)
            failed_ = error;
    }

    util::Descriptor& fd_;
    std::string buffer_;
    std::optional<std::error_code> failed_;
};

// Builds the part of the file name that tells exports apart, such as 20250304-050607-089 for 89
// milliseconds past 05:06:07. Seconds and milliseconds come from one clock reading, so they belong
// to the same moment, and the zero padding keeps names of equal length sorting by local time.
std::string local_stamp_with_milliseconds() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    // Filled by the reentrant call, since the static result of plain localtime could be
    // overwritten by another thread.
    std::tm local{};
    ::localtime_r(&seconds, &local);
    std::array<char, 32> text{};
    const std::size_t size = std::strftime(text.data(), text.size(), "%Y%m%d-%H%M%S", &local);
    return fmt::format("{}-{:03}", std::string_view(text.data(), size), millis);
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// An absolute http or https URL with a host, as a browser's parser would take it.
bool is_web_link(std::string_view target) {
    target = util::trim_ascii_space(target);
    const auto colon = target.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string scheme;
    for (char c : target.substr(0, colon))
        scheme.push_back(ascii_lower(c));
    if (scheme != "http" && scheme != "https")
        return false;
    // Browsers read a backslash like a slash in web addresses and tolerate a wrong number of them,
    // so any run of either is skipped.
    std::string_view rest = target.substr(colon + 1);
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\'))
        rest.remove_prefix(1);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    // A bracketed IPv6 host contains colons itself, so it ends at its bracket: "[::1]:80" gives
    // "[::1]". When the closing bracket is missing, npos + 1 wraps to 0 and the empty host is
    // refused below.
    std::string_view host = authority.substr(0, authority.starts_with('[') ? authority.find(']') + 1 : authority.find(':'));
    if (host.empty())
        return false;
    for (const char c : host) {
        // The cast matters where char is signed: a UTF-8 byte above 0x7F would otherwise be
        // negative and fail the control character test, refusing hosts with non-ASCII names.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || c == '<' || c == '>' || c == '^' || c == '|' || c == '%' || c == '"')
            return false;
    }
    return true;
}

// Looks a key up without throwing: a node that is not an object, or lacks the key, gives null. The
// pointer leads into `node` and is valid only as long as that value lives unchanged.
const Json* member(const Json& node, std::string_view key) {
    if (!node.is_object())
        return nullptr;
    const auto found = node.find(key);
    return found == node.end() ? nullptr : &*found;
}

// A missing member and one of another type both read as empty text, so a malformed note still
// renders instead of throwing.
std::string text_member(const Json& node, std::string_view key) {
    const Json* value = member(node, key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// Trimming only decides whether there is anything to show. The text itself is written with its
// spaces and line breaks, which the "details" style preserves.
std::string details_paragraph(std::string_view notes) {
    if (util::trim_white_space(notes).empty())
        return {};
    return fmt::format("<p class=\"details\">{}</p>", escape_html_text(notes));
}

std::string status_text(bool done) {
    return done ? "已完成" : "未完成";
}

// No steps give no list element at all; otherwise they are numbered by the browser in their stored
// order.
std::string step_list(const std::vector<model::TodoStep>& steps) {
    if (steps.empty())
        return {};
    std::string items;
    for (const model::TodoStep& step : steps)
        items += fmt::format("<li>{} <small>{}</small>{}</li>", escape_html_text(step.title), status_text(step.is_done),
                             details_paragraph(step.notes));
    return fmt::format("<ol class=\"steps\">{}</ol>", items);
}

// The caller leaves out priorities of 0 and below, so the default covers values above 3.
std::string priority_name(std::int64_t priority) {
    switch (priority) {
        case 1:
            return "低";
        case 2:
            return "中";
        case 3:
            return "高";
        default:
            return "未知";
    }
}

using TagNames = std::unordered_map<std::string, std::string>;

// Joins only the parts that exist, for example "安排 2025-03-04 · 优先级 高 · 标签 A、B". Dates and tag
// names are escaped as they are added, so the joined line must not be escaped again.
std::string meta_line(const model::TodoRecord& todo, const TagNames& tags) {
    std::vector<std::string> parts;
    if (todo.due_date)
        parts.push_back(fmt::format("安排 {}", escape_html_text(*todo.due_date)));
    if (todo.remind_at)
        parts.push_back(fmt::format("提醒 {}", escape_html_text(*todo.remind_at)));
    if (todo.priority > 0)
        parts.push_back(fmt::format("优先级 {}", priority_name(todo.priority)));
    std::string names;
    for (const std::string& id : todo.tag_ids) {
        // An id without a tag is skipped; if no id resolves, the whole tag part is dropped rather
        // than left as a bare label.
        const auto found = tags.find(id);
        if (found == tags.end())
            continue;
        if (!names.empty())
            names += "、";
        names += escape_html_text(found->second);
    }
    if (!names.empty())
        parts.push_back(fmt::format("标签 {}", names));
    if (parts.empty())
        return {};
    std::string joined;
    for (const std::string& part : parts) {
        if (!joined.empty())
            joined += " · ";
        joined += part;
    }
    return fmt::format("<p class=\"meta\">{}</p>", joined);
}

std::string todo_article(const model::TodoRecord& todo, const TagNames& tags) {
    return fmt::format("<article class=\"todo\"><h3>{}<small>{}</small></h3>{}{}{}</article>\n",
                       escape_html_text(todo.title), status_text(todo.is_done), meta_line(todo, tags),
                       details_paragraph(todo.notes), step_list(todo.steps));
}

// Called once with `done` false and once with true, so a to-do that is not deleted lands in
// exactly one of the two sections. The placeholder can be decided only after the loop, since
// skipped rows do not count as content.
void write_todo_section(BufferedFile& out, std::string_view title, const model::AppSnapshot& snapshot, bool done,
                        const TagNames& tags) {
    out.write(fmt::format("<section><h2>{}</h2><div class=\"todo-list\">\n", title));
    bool any = false;
    for (const model::TodoRecord& todo : snapshot.todos) {
        if (todo.is_done != done || todo.deleted_at)
            continue;
        any = true;
        out.write(todo_article(todo, tags));
    }
    if (!any)
        out.write("<p class=\"empty\">没有内容</p>");
    out.write("</div></section>");
}

// Chooses between plain and rich rendering. Rich text that is nested too deeply or does not parse
// falls back to its complete stored text, prefix included, so damage to one note hides nothing and
// does not stop the export. An error can come only from the renderer.
std::expected<std::string, StoreError> note_body(const ReadableSource& source, const std::string& content) {
    if (!content.starts_with(kRichNotePrefix))
        return details_paragraph(content);
    const std::string_view rest = std::string_view(content).substr(kRichNotePrefix.size());
    // Measured on the raw text, so a document that is too deep is never built, let alone walked.
    if (json::nesting_exceeds(rest, kRichNoteNesting))
        return details_paragraph(content);
    Json document = json::parse_text(rest, nullptr, false);
    if (document.is_discarded())
        return details_paragraph(content);
    return render_rich_text_html(source, document);
}

// Separates two outcomes: a picture that is absent or of a type not shown becomes a placeholder
// and the note goes on, while a database or unsealing error is returned and ends the export.
std::expected<std::string, StoreError> note_image(const ReadableSource& source, const Json& node) {
    std::string id;
    if (const Json* attrs = member(node, "attrs"))
        id = text_member(*attrs, "attachmentId");
    const std::string missing = "<p class=\"empty\">[图片不可用]</p>";
    auto statement = source.store.connection().prepare("SELECT file_name,mime_type,data FROM note_attachments WHERE id=?1");
    if (!statement)
        return std::unexpected(StoreError::database(statement.error()));
    if (auto bound = statement->bind_text(1, id); !bound)
        return std::unexpected(StoreError::database(bound.error()));
    auto row = statement->step();
    if (!row)
        return std::unexpected(StoreError::database(row.error()));
    if (!*row)
        return missing;
    const std::string mime = statement->column_text(1);
    // Tested before unsealing, so a type that cannot be shown costs no decryption and cannot fail
    // the export.
    if (std::ranges::find(kShownImageTypes, mime) == kShownImageTypes.end())
        return missing;
    auto bytes = source.privacy.unseal_private_image(statement->column_blob(2), id);
    if (!bytes)
        return std::unexpected(StoreError::invalid_import(bytes.error()));
    // Base64 turns 3 bytes into 4, so a 3 MB picture adds about 4 MB of text, held in memory until
    // its note is written.
    return fmt::format("<img src=\"data:{};base64,{}\" alt=\"{}\">", mime, privacy::encode_base64(*bytes),
                       escape_html_text(statement->column_text(0)));
}

// Of the marks only links are rendered; other marks leave the bare text. The first link mark
// decides: if its target is refused the text stays plain, and later marks are not tried.
std::string text_node(const Json& node) {
    const std::string text = escape_html_text(text_member(node, "text"));
    const Json* marks = member(node, "marks");
    if (marks == nullptr || !marks->is_array())
        return text;
    for (const Json& mark : *marks) {
        if (text_member(mark, "type") != "link")
            continue;
        const Json* attrs = member(mark, "attrs");
        const Json* href = attrs != nullptr ? member(*attrs, "href") : nullptr;
        if (href == nullptr || !href->is_string() || !is_web_link(href->get<std::string>()))
            return text;
        // The target is escaped too, since a quote in it would end the attribute. The rel values
        // keep the opened page from receiving a referrer or a handle on this one.
        return fmt::format("<a href=\"{}\" rel=\"noreferrer noopener\">{}</a>", escape_html_text(href->get<std::string>()),
                           text);
    }
    return text;
}

}  // namespace

// Works in one pass over the input, so an ampersand it writes is not escaped again: "a<b&c"
// becomes "a&lt;b&amp;c". Running it twice does change the text, so each value must be escaped
// exactly once. Going byte by byte suits UTF-8, whose multi-byte characters contain no ASCII
// bytes.
std::string escape_html_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// Renders children first and wraps their joined HTML, so a heading holding the text "Hi" gives
// "<h3>Hi</h3>". It recurses without a limit of its own; the caller has to bound the depth, as
// note_body does.
std::expected<std::string, StoreError> render_rich_text_html(const ReadableSource& source, const Json& node) {
    const std::string type = text_member(node, "type");
    if (type == "text")
        return text_node(node);
    if (type == "hardBreak")
        return std::string("<br>");
    if (type == "noteImage")
        return note_image(source, node);
    std::string inner;
    if (const Json* children = member(node, "content"); children != nullptr && children->is_array()) {
        for (const Json& child : *children) {
            auto html = render_rich_text_html(source, child);
            // The first failing child ends the rendering, and its error travels unchanged through
            // every level above.
            if (!html)
                return html;
            inner += *html;
        }
    }
    static const std::unordered_map<std::string_view, std::string_view> kWrappers = {
        {"paragraph", "p"}, {"heading", "h3"}, {"blockquote", "blockquote"},
        {"bulletList", "ul"}, {"orderedList", "ol"}, {"listItem", "li"},
    };
    const auto wrapper = kWrappers.find(type);
    // An unknown type, the document's root among them when it has no entry here, adds no element
    // but keeps its children, so its text is not lost.
    if (wrapper == kWrappers.end())
        return inner;
    return fmt::format("<{0}>{1}</{0}>", wrapper->second, inner);
}

// Runs the steps that can refuse before it creates anything: permission, loading and opening the
// protected notes all precede the file. Pictures are unsealed only while the notes are written, so
// that failure can still leave a partial page.
std::expected<fs::path, StoreError> export_readable_data(const ReadableSource& source, const fs::path& folder) {
    if (auto allowed = notes::require_privacy_export_verification(source.store.privacy()); !allowed)
        return std::unexpected(StoreError::invalid_import(allowed.error()));
    auto snapshot = store::load_all_rows(source.store);
    if (!snapshot)
        return std::unexpected(snapshot.error());
    const auto& protected_notes = source.store.privacy().config.protected_notes;
    // Replaces sealed contents in the snapshot only; nothing is written back to the store.
    // Unprotected entries keep the text they were loaded with.
    for (model::CategoryRecord& category : snapshot->categories) {
        if (!protected_notes.contains(category.id))
            continue;
        auto opened = source.privacy.unseal_private_text(std::move(category.content), category.id);
        if (!opened)
            return std::unexpected(StoreError::invalid_import(opened.error()));
        category.content = std::move(*opened);
    }
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return std::unexpected(StoreError::io(util::io_error_text(error)));
    const fs::path file = folder / fmt::format("Quorvelle可阅读副本-{}.html", local_stamp_with_milliseconds());
    // Mode 0600 lets only the owner read a newly made file, which matters because it holds private
    // notes in plain text. A file already bearing this name would be emptied and reused with its
    // old mode.
    util::Descriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    // errno has to be read right here, before another call can replace it.
    if (!fd.valid())
        return std::unexpected(StoreError::io(util::io_error_text({errno, std::system_category()})));
    BufferedFile out(fd);

    TagNames tags;
    // Names are looked up by id for each to-do; should an id repeat, the later name wins.
    for (const model::TagRecord& tag : snapshot->tags)
        tags[tag.id] = tag.name;
    out.write(kHead);
    out.write(kPageHeader);
    write_todo_section(out, "未完成待办", *snapshot, false, tags);
    write_todo_section(out, "已完成待办", *snapshot, true, tags);
    out.write("<section><h2>便签</h2><div class=\"note-grid\">\n");
    bool any_note = false;
    for (const model::CategoryRecord& category : snapshot->categories) {
        // The category rows hold more than notes, so other kinds are passed over.
        if (category.kind != model::kNoteKind)
            continue;
        any_note = true;
        auto body = note_body(source, category.content);
        // Finishing writes out what was rendered so far. Its own result is ignored so that the
        // reason the note failed is the one reported.
        if (!body) {
            (void)out.finish();
            return std::unexpected(body.error());
        }
        out.write(fmt::format("<article class=\"note\"><h3>{}{}</h3><div class=\"note-content\">{}</div></article>\n",
                              escape_html_text(category.title), category.is_archived ? "<small>已归档</small>" : "",
                              *body));
    }
    if (!any_note)
        out.write("<p class=\"empty\">没有便签</p>");
    out.write("</div></section>");
    // Without templates the section is left out entirely, unlike the ones above, which show a line
    // saying they are empty.
    if (!snapshot->templates.empty()) {
        out.write("<section><h2>待办模板</h2><div class=\"todo-list\">");
        for (const model::TodoTemplate& item : snapshot->templates)
            out.write(fmt::format("<article class=\"todo\"><h3>{}</h3><p class=\"title\">{}</p>{}{}</article>\n",
                                  escape_html_text(item.name), escape_html_text(item.title),
                                  details_paragraph(item.notes), step_list(item.steps)));
        out.write("</div></section>");
    }
    out.write(kFooter);
    // Earlier write failures show up only here, so the path may be returned only after this
    // succeeds.
    if (auto finished = out.finish(); !finished)
        return std::unexpected(finished.error());
    return file;
}

commands::Command export_readable_data_command() {
    return commands::command_for("export_readable_data")
        .state<commands::AppState>("state")
        .run([](CommandContext& context) -> CommandResult {
            std::optional<fs::path> directory;
            if (const auto* given = context.get_if<std::string>("directory")) {
                std::error_code error;
                // The NUL test comes first because the system would cut the path off at that byte
                // and check another folder. The error_code overload makes a missing or unreadable
                // folder a plain false instead of an exception.
                const bool valid = given->find('\0') == std::string::npos && util::is_valid_utf8(*given) &&
                                   fs::path(*given).is_absolute() && fs::is_directory(*given, error);
                if (!valid)
                    return std::unexpected(Json(std::string(kReadableFolderText)));
                directory = fs::path(*given);
            }
            auto& state = *context.state<commands::AppState>();
            // Held until the handler returns, so the snapshot, the pictures read later and the
            // folder of the slot all belong to the same open data space.
            auto guard = commands::lock_store_for_command(state);
            if (!guard)
                return std::unexpected(Json(std::move(guard.error())));
            // The idle lock is applied before the permission check, so that check judges the state
            // after a possible locking rather than a stale one.
            store::Store& store = guard->store();
            (void)state.privacy().enforce_privacy_idle_lock(store.privacy());
            if (auto allowed = notes::require_privacy_export_verification(store.privacy()); !allowed)
                return std::unexpected(Json(std::move(allowed.error())));
            const fs::path folder = directory.value_or(guard->slot().folder / store::kExportsFolderName);
            auto written = export_readable_data({store, state.privacy()}, folder);
            if (!written)
                return std::unexpected(Json(store::store_error_text(written.error())));
            // Reached only after a complete write, so a partial page is never offered for opening.
            record_exported_path(*written);
            return Json(util::display_path(*written));
        });
}

}  // namespace quorvelle::backup
