/*
 * Turns the content of a document export into an HTML, PDF or Word file at the path the request
 * names. write_document_export drives the run: it checks the notes, builds the whole file in
 * memory, checks the notes again and only then touches the target. A PDF takes a detour through a
 * temporary page and a DocumentPrinter, and the printing side and the waiting task meet in a
 * PrintOutcome::Channel that both hold by shared pointer. Each note check takes the store guard
 * anew, so the guard is not held while a document is being made.
 */
#include "backup/document_export.h"

#include <algorithm>
#include <span>
#include <unordered_set>

#include <fmt/core.h>

#include "backup/export_files.h"
#include "backup/export_results.h"
#include "commands/command_catalogue.h"
#include "notes/image_reads.h"
#include "privacy/private_codec.h"
#include "store/row_loading.h"
#include "store/store_error.h"
#include "util/io_errors.h"
#include "util/random_ids.h"
#include "util/text_files.h"

namespace quorvelle::backup {

namespace fs = std::filesystem;
using commands::CommandContext;
using commands::CommandResult;
using commands::Json;

namespace {

// The label built from this prefix names the page to the printer and is also part of both
// temporary file names.
constexpr std::string_view kPrintLabelPrefix = "document-print-";
constexpr std::string_view kPdfSignature = "%PDF-";
// A .docx file is a ZIP package, so its decoded bytes have to begin with the mark of a ZIP local
// file header.
constexpr std::string_view kZipSignature = "PK\x03\x04";

// Removes the files it holds when it goes, failures ignored.
class TemporaryFiles {
  public:
    TemporaryFiles() = default;
    // A copy would remove the same files when it went, perhaps while the first holder still needed
    // them.
    TemporaryFiles(const TemporaryFiles&) = delete;
    TemporaryFiles& operator=(const TemporaryFiles&) = delete;
    ~TemporaryFiles() {
        for (const fs::path& file : files_) {
            // With an error_code, remove reports instead of throwing out of the destructor, and a
            // path where nothing was ever created does not count as an error.
            std::error_code ignored;
            fs::remove(file, ignored);
        }
    }
    void add(fs::path file) { files_.push_back(std::move(file)); }

  private:
    std::vector<fs::path> files_;
};

// Blocks until an outcome is sent, the sender goes or the limit runs out. The predicate is tested
// under the mutex, before the first sleep too, so a spurious wake-up does not end the wait and an
// outcome sent earlier is not missed.
Result<> wait_for(PrintOutcome::Channel& channel, std::chrono::milliseconds limit) {
    std::unique_lock lock(channel.mutex);
    const bool ended = channel.changed.wait_for(lock, limit, [&] { return channel.outcome || channel.closed; });
    // Looked at before the other two cases, because a sender that sends and is then destroyed
    // leaves both outcome and closed set, and the outcome has to win. Moving out of it leaves the
    // optional engaged, so send still ignores a later result.
    if (channel.outcome)
        return std::move(*channel.outcome);
    if (!ended)
        return std::unexpected(std::string(kPdfTimeoutText));
    return std::unexpected(std::string(kPdfClosedText));
}

Result<std::string> document_bytes(const DocumentExport& request, const std::string& extension,
                                   DocumentPrinter* printer, std::chrono::milliseconds limit) {
    if (extension == "html")
        return request.content;
    if (extension == "docx") {
        auto bytes = privacy::decode_base64(request.content);
        if (!bytes)
            return std::unexpected(std::string(kWordDataText));
        std::string data(bytes->begin(), bytes->end());
        if (!data.starts_with(kZipSignature))
            return std::unexpected(std::string(kWordFormatText));
        return data;
    }
    // The caller lets only html, docx and pdf through, so pdf is what remains here. The printer
    // may be null up to this point, since the other two kinds do without it.
    return print_html_to_pdf(printer, request.content, fs::path(request.path), limit);
}

CommandResult fail(std::string text) {
    return std::unexpected(Json(std::move(text)));
}

}  // namespace

PrintOutcome::~PrintOutcome() {
    // The channel is used without a test, so a PrintOutcome has to be built on a non-null one.
    std::lock_guard lock(channel_->mutex);
    channel_->closed = true;
    channel_->changed.notify_all();
}

void PrintOutcome::send(Result<> outcome) {
    std::lock_guard lock(channel_->mutex);
    if (channel_->outcome || channel_->closed)
        return;
    channel_->outcome = std::move(outcome);
    channel_->changed.notify_all();
}

Result<> collect_export_notes(commands::AppState& state, const std::vector<std::string>& note_ids) {
    if (note_ids.size() > kMaxExportNotes)
        return std::unexpected(std::string(kTooManyExportNotesText));
    auto guard = commands::lock_store_for_command(state);
    if (!guard)
        return std::unexpected(std::move(guard.error()));
    store::Store& store = guard->store();
    (void)state.privacy().enforce_privacy_idle_lock(store.privacy());
    auto snapshot = store::load_all_rows(store, privacy::TodoRows::left_out);
    if (!snapshot)
        return std::unexpected(store::store_error_text(snapshot.error()));
    // The set holds views of the ids inside the snapshot, so the snapshot has to outlive it.
    std::unordered_set<std::string_view> notes;
    for (const model::CategoryRecord& category : snapshot->categories) {
        if (category.kind == 0)
            notes.insert(category.id);
    }
    // Gathered over the whole loop rather than acted on at once, so that a missing note is
    // reported ahead of the verification, whatever the order of the ids. An id given twice passes
    // the same tests twice, but counts twice towards the limit.
    bool protected_note = false;
    for (const std::string& id : note_ids) {
        if (!notes.contains(id))
            return std::unexpected(std::string(kExportNoteMissingText));
        protected_note = protected_note || store.privacy().config.protected_notes.contains(id);
    }
    if (protected_note)
        return notes::require_privacy_export_verification(store.privacy());
    return {};
}

std::string file_url_of(const fs::path& path) {
    std::string url = "file://";
    for (const char c : path.native()) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain)
            url.push_back(c);
        else
            url += fmt::format("%{:02X}", byte);
    }
    return url;
}

Result<std::string> print_html_to_pdf(DocumentPrinter* printer, std::string_view html, const fs::path& target,
                                      std::chrono::milliseconds limit) {
    const std::string label = fmt::format("{}{}", kPrintLabelPrefix, util::new_hyphenated_uuid());
    std::error_code error;
    fs::path folder = fs::temp_directory_path(error);
    if (error)
        folder = "/tmp";
    const fs::path page = folder / fmt::format("{}.html", label);
    // The print goes beside the target under a name of its own: "/data/report.pdf" gives
    // "/data/report.document-print-{uuid}.pdf". A failed print therefore leaves an existing target
    // as it was.
    fs::path pdf = target;
    pdf.replace_extension(fmt::format(".{}.pdf", label));
    TemporaryFiles temporary;
    // Created new and private (0600) rather than as any file: it holds the notes' text in a shared folder.
    if (auto written = write_new_file(page, html); !written)
        return std::unexpected(fmt::format("无法准备 PDF 内容：{}", written.error()));
    // Added only once the page is written: if the name was already taken, the write fails and the
    // file found there is not removed. The PDF can be added before it exists.
    temporary.add(page);
    temporary.add(pdf);
    if (!page.is_absolute())
        return std::unexpected(std::string("PDF 临时路径无效"));
    if (printer == nullptr)
        return std::unexpected(std::string("无法启动 PDF 排版组件：没有可用的排版组件"));
    // This function keeps a share of the channel while the job carries the sender. If the print
    // ends after the timeout, the channel still lives through the sender's share and the late
    // outcome simply goes unread.
    auto channel = std::make_shared<PrintOutcome::Channel>();
    PrintJob job{label, file_url_of(page), pdf, std::make_shared<PrintOutcome>(channel)};
    auto started = printer->start(std::move(job));
    Result<> printed = started ? wait_for(*channel, limit)
                               : Result<>(std::unexpected(fmt::format("无法调用 PDF 排版组件：{}", started.error())));
    // Reached after success, failure and timeout alike, and before the temporary files are
    // removed. The job received a copy of the label, so it is still intact here.
    printer->close(label);
    if (!printed)
        return std::unexpected(std::move(printed.error()));
    // The PDF has to be in memory before this function returns, as the destructor of temporary
    // then removes it.
    auto bytes = util::read_whole_file(pdf);
    if (!bytes)
        return std::unexpected(fmt::format("无法读取 PDF：{}", util::io_error_text(bytes.error())));
    if (!bytes->starts_with(kPdfSignature))
        return std::unexpected(std::string(kPdfCheckText));
    return std::move(*bytes);
}

Result<std::string> write_document_export(commands::AppState& state, const DocumentExport& request,
                                          DocumentPrinter* printer, std::chrono::milliseconds limit) {
    if (auto checked = collect_export_notes(state, request.note_ids); !checked)
        return std::unexpected(std::move(checked.error()));
    // Counts bytes before any decoding, and exactly the limit still passes. For Word, 67108864
    // bytes of Base64 decode to at most 67108864 / 4 * 3 = 50331648 bytes.
    if (request.content.size() > kDocumentExportLimit)
        return std::unexpected(std::string(kDocumentTooLargeText));
    const std::string extension = lower_extension(fs::path(request.path));
    const bool known = extension == "html" || extension == "pdf" || extension == "docx";
    if (!known || !is_export_target(request.path))
        return std::unexpected(std::string(kDocumentTargetText));
    auto bytes = document_bytes(request, extension, printer, limit);
    if (!bytes)
        return std::unexpected(std::move(bytes.error()));
    // A note deleted or locked while the document was made still stops the export.
    if (auto checked = collect_export_notes(state, request.note_ids); !checked)
        return std::unexpected(std::move(checked.error()));
    const fs::path target(request.path);
    if (auto written = write_file_in_place(target, *bytes); !written)
        return std::unexpected(fmt::format("无法保存图文文档：{}", written.error()));
    // Comes after the write because recording resolves the path on disk, which needs the file to
    // exist. A path that cannot be recorded does not fail the export.
    record_exported_path(target);
    return util::display_path(target);
}

commands::Command check_export_notes_command() {
    return commands::command_for("check_export_notes")
        .state<commands::AppState>("state")
        .run([](CommandContext& context) -> CommandResult {
            if (auto checked = collect_export_notes(*context.state<commands::AppState>(),
                                                    context.get<std::vector<std::string>>("noteIds"));
                !checked)
                return fail(std::move(checked.error()));
            return Json(nullptr);
        });
}

commands::Command write_document_export_command(std::chrono::milliseconds limit) {
    return commands::command_for("write_document_export")
        .state<commands::AppState>("state")
        .run([limit](CommandContext& context) -> CommandResult {
            const DocumentExport request{context.get<std::string>("path"), context.get<std::string>("content"),
                                         context.get<std::vector<std::string>>("noteIds")};
            // Held in a local for the whole export, since only a raw pointer is passed on. It may
            // be empty, which matters for PDF alone.
            auto printer = context.app().states().get<DocumentPrinter>();
            auto written = write_document_export(*context.state<commands::AppState>(), request, printer.get(), limit);
            if (!written)
                return fail(std::move(written.error()));
            return Json(std::move(*written));
        });
}

}  // namespace quorvelle::backup
