#include "app/document_print_page.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>

#include <QMarginsF>
#include <QMetaObject>
#include <QPageLayout>
#include <QPageSize>
#include <QSizeF>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <fmt/core.h>

namespace quorvelle::app {

namespace {

constexpr int kPageWidth = 900;
constexpr int kPageHeight = 1000;
const QUrl kBlank(QStringLiteral("about:blank"));

QPageLayout a4_layout() {
    // A4 as 8.2677 × 11.6929 in, upright. Qt's engine prints without margins by default; the exported
    // documents are laid out for the 1 cm that web views commonly keep, so text never meets the edge.
    return QPageLayout(QPageSize(QSizeF(8.2677, 11.6929), QPageSize::Inch), QPageLayout::Portrait,
                       QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
}

}  // namespace

// Every request of a print page but its own document and inline data is cancelled: the document is the
// user's notes, and printing it must reach nothing outside.
class OwnFileOnly final : public QWebEngineUrlRequestInterceptor {
  public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void allow(const QUrl& url) {
        std::lock_guard lock(mutex_);
        allowed_.insert(url.toString(QUrl::FullyEncoded).toStdString());
    }
    void forget(const QUrl& url) {
        std::lock_guard lock(mutex_);
        allowed_.erase(url.toString(QUrl::FullyEncoded).toStdString());
    }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        if (url.scheme() == QStringLiteral("data") || url == kBlank)
            return;
        std::lock_guard lock(mutex_);
        if (!allowed_.contains(url.toString(QUrl::FullyEncoded).toStdString()))
            info.block(true);
    }

  private:
    // The printer changes it on the main thread, the engine reads it on its own.
    std::mutex mutex_;
    std::set<std::string> allowed_;
};

// One job's page: blank first, then its file, printed once after the first finished load of it.
class PrintPage final : public QWebEnginePage {
  public:
    PrintPage(QWebEngineProfile* profile, backup::PrintJob job)
        : QWebEnginePage(profile), job_(std::move(job)), file_(QUrl(QString::fromStdString(job_.file_url))) {
        QWebEngineSettings* settings = this->settings();
        settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        settings->setAttribute(QWebEngineSettings::PrintElementBackgrounds, true);
        view_.setPage(this);
        view_.resize(kPageWidth, kPageHeight);
        QObject::connect(this, &QWebEnginePage::loadFinished, this, [this](bool ok) { loaded(ok); });
        QObject::connect(this, &QWebEnginePage::pdfPrintingFinished, this,
                         [this](const QString&, bool success) { printed(success); });
        setUrl(kBlank);
        load(file_);
    }
    ~PrintPage() override { view_.setPage(nullptr); }

    [[nodiscard]] const QUrl& file() const { return file_; }
    // The PDF of a print that never answered: the task stopped waiting and removed it already, but
    // the engine may still have been writing.
    [[nodiscard]] std::optional<std::filesystem::path> unanswered_pdf() const {
        if (job_.outcome)
            return job_.pdf;
        return std::nullopt;
    }

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        return url == kBlank || url == file_;
    }

  private:
    void loaded(bool ok) {
        if (url() != file_ || printing_)
            return;
        printing_ = true;
        if (!ok) {
            send(std::unexpected(std::string(backup::kPdfLoadText)));
            return;
        }
        printToPdf(QString::fromStdString(job_.pdf.string()), a4_layout());
    }
    void printed(bool success) {
        if (success)
            send({});
        else
            send(std::unexpected(std::string(backup::kPdfFailedText)));
    }
    void send(Result<> outcome) {
        if (job_.outcome)
            job_.outcome->send(std::move(outcome));
        job_.outcome.reset();
    }

    backup::PrintJob job_;
    QUrl file_;
    bool printing_ = false;
    // Never shown: it gives the page its inner size.
    QWebEngineView view_;
};

QtDocumentPrinter::QtDocumentPrinter() : context_(std::make_unique<QObject>()) {}

QtDocumentPrinter::~QtDocumentPrinter() {
    // The pages go before their profile.
    pages_.clear();
    context_.reset();
}

Result<> QtDocumentPrinter::start(backup::PrintJob job) {
    auto shared = std::make_shared<backup::PrintJob>(std::move(job));
    const bool posted = QMetaObject::invokeMethod(
        context_.get(), [this, shared] { open_page(std::move(*shared)); }, Qt::QueuedConnection);
    if (!posted)
        return std::unexpected(std::string("程序正在退出"));
    return {};
}

void QtDocumentPrinter::close(std::string_view label) {
    QMetaObject::invokeMethod(
        context_.get(), [this, label = std::string(label)] { close_page(label); }, Qt::QueuedConnection);
}

void QtDocumentPrinter::open_page(backup::PrintJob job) {
    // Made at the first print, so that a run without one never starts the profile.
    if (profile_ == nullptr) {
        profile_ = new QWebEngineProfile(context_.get());
        profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        filter_ = new OwnFileOnly(profile_);
        profile_->setUrlRequestInterceptor(filter_);
    }
    const std::string label = job.label;
    close_page(label);
    filter_->allow(QUrl(QString::fromStdString(job.file_url)));
    pages_.emplace(label, std::make_unique<PrintPage>(profile_, std::move(job)));
}

void QtDocumentPrinter::close_page(const std::string& label) {
    auto found = pages_.find(label);
    if (found == pages_.end())
        return;
    filter_->forget(found->second->file());
    const auto unanswered = found->second->unanswered_pdf();
    pages_.erase(found);
    if (unanswered) {
        std::error_code ignored;
        std::filesystem::remove(*unanswered, ignored);
    }
}

}  // namespace quorvelle::app
