#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <QObject>
#include <QPointer>

#include "backup/document_export.h"

class QWebEngineProfile;

namespace quorvelle::app {

class OwnFileOnly;
class PrintPage;

// The invisible pages that print a document export to PDF: one per job, on a profile of their own
// (off the record, no bridge, no scripts, nothing loaded but the job's file and inline data). Made on
// the main thread; `start` and `close` may be called from any thread and post there.
class QtDocumentPrinter final : public backup::DocumentPrinter {
  public:
    QtDocumentPrinter();
    ~QtDocumentPrinter() override;

    [[nodiscard]] Result<> start(backup::PrintJob job) override;
    void close(std::string_view label) override;

  private:
    void open_page(backup::PrintJob job);
    void close_page(const std::string& label);

    // Receives the posted work: a call posted after it is gone is dropped.
    std::unique_ptr<QObject> context_;
    QWebEngineProfile* profile_ = nullptr;  // owned by context_
    OwnFileOnly* filter_ = nullptr;         // owned by profile_
    std::map<std::string, std::unique_ptr<PrintPage>> pages_;
};

}  // namespace quorvelle::app
