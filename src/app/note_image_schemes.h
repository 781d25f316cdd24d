#pragma once

#include <memory>

#include <QWebEngineProfile>
#include <QWebEngineUrlSchemeHandler>

#include "commands/app_handle.h"
#include "notes/attachment_owners.h"
#include "util/fair_permits.h"
#include "util/task_pool.h"

namespace quorvelle::app {

// The handler of "note-image" (display, at most two reads at once, in arrival order) or
// "note-export-image" (the export writer). The reads run on the pool; the web view gets the picture
// with its type, or a failure: the engine cannot send a status, so 404 is UrlNotFound and 403
// RequestDenied.
class NoteImageSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
  public:
    NoteImageSchemeHandler(bool for_export, commands::AppHandle& app, util::TaskPool& pool,
                           const notes::AttachmentProtection& protection, QObject* parent);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

  private:
    bool for_export_;
    commands::AppHandle& app_;
    util::TaskPool& pool_;
    const notes::AttachmentProtection& protection_;
    std::shared_ptr<util::FairPermits> permits_ = std::make_shared<util::FairPermits>(2);
};

// Installs both handlers on the profile; they live as long as it does.
void install_note_image_schemes(QWebEngineProfile& profile, commands::AppHandle& app, util::TaskPool& pool,
                                const notes::AttachmentProtection& protection);

}  // namespace quorvelle::app
