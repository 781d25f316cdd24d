#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QWebEngineUrlSchemeHandler>

#include "app/reply_bodies.h"
#include "shell/embedded_assets.h"

namespace quorvelle::app {

// `text` made safe inside a double-quoted HTML attribute.
[[nodiscard]] std::string escape_html_attribute(std::string_view text);

// Puts `<meta http-equiv="Content-Security-Policy" content="…">` into an HTML page as the first child of
// its <head>; a page without a <head> gets the meta where its head begins (after the doctype, comments
// and the <html> tag), where the parser opens the head for it. Tag names match without regard to case.
[[nodiscard]] std::string inject_content_security_policy(std::string_view html, std::string_view policy);

// The content type sent with a served file: texts say they are UTF-8, because the policy meta can push
// a page's own <meta charset> past the bytes the engine sniffs.
[[nodiscard]] QByteArray reply_content_type(std::string_view mime_type);

// Serves the embedded front end on "quorvelle://localhost": exact path first, then the fallbacks of the
// asset provider; every HTML page carries `page_policy`. A GET of a reply body's path is answered with
// the body once, and with "not found" after that. Failures end the request with job->fail().
class AppSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
  public:
    AppSchemeHandler(std::shared_ptr<const shell::AssetProvider> assets, std::string page_policy,
                     std::shared_ptr<ReplyBodies> reply_bodies = nullptr, QObject* parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

  private:
    std::shared_ptr<const shell::AssetProvider> assets_;
    std::string page_policy_;
    std::shared_ptr<ReplyBodies> reply_bodies_;
};

}  // namespace quorvelle::app
