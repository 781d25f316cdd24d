/*
 * Serves the pictures of notes to the web view over two custom schemes, one for display and one
 * for export. A pool task builds the reply from the application state, and the answer is posted
 * back to the main thread, where the web view's job lives. The job and the handler may both be
 * gone by then, so they are checked again before the answer is given.
 */
#include "app/note_image_schemes.h"

#include <optional>

#include <QBuffer>
#include <QMap>
#include <QPointer>
#include <QWebEngineUrlRequestJob>

#include "app/url_schemes.h"
#include "attachments/attachment_commands.h"
#include "commands/app_state.h"

namespace quorvelle::app {

namespace {

constexpr std::string_view kOwnOrigin = "quorvelle://localhost";

}  // namespace

NoteImageSchemeHandler::NoteImageSchemeHandler(bool for_export, commands::AppHandle& app, util::TaskPool& pool,
                                               const notes::AttachmentProtection& protection, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), for_export_(for_export), app_(app), pool_(pool), protection_(protection) {}

void NoteImageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const std::string id = attachments::scheme_image_id(job->requestUrl().path(QUrl::FullyEncoded).toStdString());
    // The label tells which window asks, and that window's registered note goes to the reply
    // functions. Without the header it is an empty text.
    const std::string label = job->requestHeaders().value(kWindowLabelHeader).toStdString();
    QPointer<QWebEngineUrlRequestJob> pending(job);
    const QPointer<NoteImageSchemeHandler> self(this);
    // The task may outlive this handler: it takes copies, and the application outlives the pool.
    pool_.spawn([for_export = for_export_, &app = app_, &protection = protection_, self, pending, id, label,
                 permits = permits_] {
        // A display read takes a permit, an export read leaves the holder empty. The holder is
        // shared so that the closure posted below carries the permit on: it is held until the
        // reply is handed over, not just until the read ends.
        auto hold = std::make_shared<std::optional<util::FairPermits::Hold>>();
        if (!for_export)
            hold->emplace(permits->acquire());
        attachments::SchemeReply reply;
        // The answer when the application state is not there.
        reply.status = for_export ? 403 : 404;
        if (auto state = app.states().get<commands::AppState>()) {
            const auto window_note = attachments::registered_note_of(app, label);
            reply = for_export ? attachments::export_image_reply(*state, protection, window_note, id, kOwnOrigin)
                               : attachments::note_image_reply(*state, protection, window_note, id, kOwnOrigin);
        }
        // Shared, so that a copy of the posted closure does not copy the picture's bytes.
        auto shared = std::make_shared<attachments::SchemeReply>(std::move(reply));
        // The permit goes once the web view has the reply.
        app.run_on_main([self, pending, shared, hold] {
            if (!self || !pending)
                return;
            if (shared->status != 200) {
                // Failed, a request the localhost form redirected here never settles in the page; a
                // redirect to no content does, as a network error.
                pending->redirect(QUrl(QStringLiteral("about:blank")));
                return;
            }
            // Only the type goes on to the web view; the reply's other headers end here.
            QByteArray type;
            for (const auto& [name, value] : shared->headers)
                if (name == "Content-Type")
                    type = QByteArray::fromStdString(value);
            // The buffer has its own copy of the bytes and is the job's child, so it stays
            // readable after this closure returns and goes with the job.
            auto* buffer = new QBuffer(pending.data());
            buffer->setData(reinterpret_cast<const char*>(shared->body.data()), static_cast<qsizetype>(shared->body.size()));
            buffer->open(QIODevice::ReadOnly);
            pending->reply(type, buffer);
        });
    });
}

void install_note_image_schemes(QWebEngineProfile& profile, commands::AppHandle& app, util::TaskPool& pool,
                                const notes::AttachmentProtection& protection) {
    profile.installUrlSchemeHandler(kNoteExportImageScheme,
                                    new NoteImageSchemeHandler(true, app, pool, protection, &profile));
    profile.installUrlSchemeHandler(kNoteImageScheme, new NoteImageSchemeHandler(false, app, pool, protection, &profile));
}

}  // namespace quorvelle::app
