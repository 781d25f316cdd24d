#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "util/result.h"

namespace quorvelle::backup {

inline constexpr std::string_view kTooManyExportNotesText = "本次导出便签过多，请分批导出";
inline constexpr std::string_view kExportNoteMissingText = "便签已不存在，请刷新后重试";
inline constexpr std::string_view kDocumentTooLargeText = "导出内容过大，请分批导出";
inline constexpr std::string_view kDocumentTargetText = "请选择有效的 HTML、PDF 或 Word 文件保存位置";
inline constexpr std::string_view kWordDataText = "Word 文档数据无效";
inline constexpr std::string_view kWordFormatText = "Word 文档格式无效";
inline constexpr std::string_view kPdfTimeoutText = "PDF 生成超时，请减少导出内容后重试";
inline constexpr std::string_view kPdfClosedText = "PDF 排版组件已关闭";
inline constexpr std::string_view kPdfCheckText = "PDF 文件校验失败";
inline constexpr std::string_view kPdfLoadText = "PDF 内容加载失败";
inline constexpr std::string_view kPdfFailedText = "PDF 生成失败，请检查保存位置和 WebView2 组件";
inline constexpr std::size_t kMaxExportNotes = 1000;
// 64 MiB of UTF-8 (for Word, of Base64).
inline constexpr std::size_t kDocumentExportLimit = 67108864;
inline constexpr std::chrono::milliseconds kPrintLimit{60000};

// The one outcome of a print, sent once from the main thread to the waiting task. A sender that is
// dropped without sending closes the channel.
class PrintOutcome {
  public:
    struct Channel {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<Result<>> outcome;  // guarded by mutex
        bool closed = false;              // guarded by mutex
    };

    explicit PrintOutcome(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
    PrintOutcome(const PrintOutcome&) = delete;
    PrintOutcome& operator=(const PrintOutcome&) = delete;
    ~PrintOutcome();

    // Only the first outcome counts.
    void send(Result<> outcome);

  private:
    std::shared_ptr<Channel> channel_;
};

// One conversion of an HTML file into a PDF.
struct PrintJob {
    std::string label;           // "document-print-{uuid}", the page's name
    std::string file_url;        // the only address the page may load
    std::filesystem::path pdf;   // where the page prints to
    std::shared_ptr<PrintOutcome> outcome;
};

// The invisible page that prints an HTML file to PDF on A4; the desktop registers it as a shared state.
class DocumentPrinter {
  public:
    virtual ~DocumentPrinter() = default;
    // Hands the job to the main thread and returns at once; the system's text when it cannot.
    [[nodiscard]] virtual Result<> start(PrintJob job) = 0;
    // Closes the page of `label` (on the main thread), whatever state it is in.
    virtual void close(std::string_view label) = 0;
};

// The notes of an export: at most 1000 ids, each a note of the open account, and the export
// verification of the privacy lock when any of them is protected. The store is held only for the check.
[[nodiscard]] Result<> collect_export_notes(commands::AppState& state, const std::vector<std::string>& note_ids);

// The file URL of an absolute path, every byte outside the unreserved set and "/" percent-encoded.
[[nodiscard]] std::string file_url_of(const std::filesystem::path& path);

// The HTML document turned into PDF bytes by `printer`, waiting at most `limit` for the print; the
// temporary HTML and PDF files are gone afterwards, whatever the outcome.
[[nodiscard]] Result<std::string> print_html_to_pdf(DocumentPrinter* printer, std::string_view html,
                                                    const std::filesystem::path& target,
                                                    std::chrono::milliseconds limit = kPrintLimit);

struct DocumentExport {
    std::string path;
    std::string content;
    std::vector<std::string> note_ids;
};

// Checks the notes, the content's size and the target, turns the content into the file's bytes (HTML
// as it is, Word from Base64, PDF through `printer`), checks the notes again, writes the file and
// records it among this run's exports. The written path as display text.
[[nodiscard]] Result<std::string> write_document_export(commands::AppState& state, const DocumentExport& request,
                                                        DocumentPrinter* printer,
                                                        std::chrono::milliseconds limit = kPrintLimit);

// `check_export_notes` {`noteIds`}: null when `collect_export_notes` passes.
[[nodiscard]] commands::Command check_export_notes_command();
// `write_document_export` {`path`, `content`, `noteIds`}; the printer is the shared `DocumentPrinter`
// when one is registered.
[[nodiscard]] commands::Command write_document_export_command(std::chrono::milliseconds limit = kPrintLimit);

}  // namespace quorvelle::backup
