#include "app/url_schemes.h"

#include <QWebEngineUrlScheme>

namespace quorvelle::app {
namespace {

void register_scheme(const char* name) {
    QWebEngineUrlScheme scheme(name);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    // Secure and CORS-enabled so module scripts, fetch and localStorage work on it.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled |
                    QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

}  // namespace

void register_url_schemes() {
    register_scheme(kAppScheme);
    register_scheme(kNoteImageScheme);
    register_scheme(kNoteExportImageScheme);
}

QStringList localhost_schemes() {
    return {QString::fromLatin1(kNoteImageScheme), QString::fromLatin1(kNoteExportImageScheme)};
}

QUrl app_url(std::string_view page) {
    while (!page.empty() && page.front() == '/')
        page.remove_prefix(1);
    // Only the fixed part goes through arg(), so a "%20" or "%1" in `page` is left alone.
    // "/index.html" and "index.html" give the same address; an empty page gives the bare root.
    const QString text = QStringLiteral("%1://%2/").arg(QLatin1String(kAppScheme), QLatin1String(kAppHost)) +
                         QString::fromUtf8(page.data(), static_cast<qsizetype>(page.size()));
    return QUrl(text);
}

bool is_own_origin(const QUrl& url) {
    return url.isValid() && url.scheme() == QLatin1String(kAppScheme) &&
           url.host() == QLatin1String(kAppHost) && url.port() == -1 && url.userInfo().isEmpty();
}

std::optional<QUrl> map_localhost_url(const QUrl& url, const QStringList& schemes) {
    // QUrl answers -1 only when the address names no port, so even an explicit ":80" is turned
    // down.
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.port() != -1 ||
        !url.userInfo().isEmpty()) {
        return std::nullopt;
    }
    const QString host = url.host();
    static const QString kSuffix = QStringLiteral(".localhost");
    if (!host.endsWith(kSuffix))
        return std::nullopt;
    // "note-image.localhost" has 20 characters and the suffix 10, which leaves "note-image". The
    // whole rest must be in the list, so "a.note-image.localhost" doesn't match.
    const QString scheme = host.left(host.size() - kSuffix.size());
    if (!schemes.contains(scheme))
        return std::nullopt;
    // Copied from the request, so path, query and fragment carry over unchanged.
    QUrl mapped(url);
    mapped.setScheme(scheme);
    mapped.setHost(QString::fromLatin1(kAppHost));
    return mapped;
}

LocalhostRedirectInterceptor::LocalhostRedirectInterceptor(QStringList schemes, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), schemes_(std::move(schemes)) {}

void LocalhostRedirectInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    if (auto mapped = map_localhost_url(info.requestUrl(), schemes_))
        info.redirect(*mapped);
}

WindowLabelInterceptor::WindowLabelInterceptor(std::string label, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), label_(QByteArray::fromStdString(label)) {}

bool is_notes_scheme_request(const QUrl& url) {
    const QStringList schemes = localhost_schemes();
    return schemes.contains(url.scheme()) || map_localhost_url(url, schemes).has_value();
}

void WindowLabelInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    // Both address forms match, so the label is set whether or not the redirect has already
    // happened.
    if (is_notes_scheme_request(info.requestUrl()))
        info.setHttpHeader(kWindowLabelHeader, label_);
}

}  // namespace quorvelle::app
