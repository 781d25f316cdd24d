#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QStringList>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

namespace quorvelle::app {

// The application's own origin is "quorvelle://localhost"; every page of the front end lives there.
inline constexpr char kAppScheme[] = "quorvelle";
inline constexpr char kAppHost[] = "localhost";
// The schemes of the notes subsystem; pages reach them as "http://{scheme}.localhost/…".
inline constexpr char kNoteImageScheme[] = "note-image";
inline constexpr char kNoteExportImageScheme[] = "note-export-image";

// Registers the application's scheme and the notes schemes with the web engine. Must run before the
// QApplication is constructed; later registrations are ignored by the engine.
void register_url_schemes();

// The schemes reached through "http://{scheme}.localhost".
[[nodiscard]] QStringList localhost_schemes();

// "quorvelle://localhost/" followed by `page` ("index.html", "index.html?note-window=1&noteId=…").
[[nodiscard]] QUrl app_url(std::string_view page);

// True when `url` is of the application's own origin: scheme "quorvelle", host "localhost", no port and
// no user information.
[[nodiscard]] bool is_own_origin(const QUrl& url);

// "http://{scheme}.localhost/path?query" -> "{scheme}://localhost/path?query" for one of `schemes`;
// nullopt for every other address (other hosts, other schemes, an explicit port).
[[nodiscard]] std::optional<QUrl> map_localhost_url(const QUrl& url, const QStringList& schemes);

// Redirects the "http://{scheme}.localhost" form to the registered scheme: the engine refuses fetch() of
// a bare custom scheme, but follows a redirect to it.
class LocalhostRedirectInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
  public:
    explicit LocalhostRedirectInterceptor(QStringList schemes, QObject* parent = nullptr);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

  private:
    QStringList schemes_;
};

// True for a request to one of the notes schemes, in either form.
[[nodiscard]] bool is_notes_scheme_request(const QUrl& url);

// The header a page's window label travels in to the notes schemes' handlers.
inline constexpr char kWindowLabelHeader[] = "X-Quorvelle-Window";

// Stamps the page's window label on each of its requests to the notes schemes, replacing whatever the
// page sent, so that the handlers know which window asks. One per page.
class WindowLabelInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
  public:
    WindowLabelInterceptor(std::string label, QObject* parent);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

  private:
    QByteArray label_;
};

}  // namespace quorvelle::app
