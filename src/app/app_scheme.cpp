/*
 * Answers the web engine's requests for the application's own pages, and writes the content
 * security policy into each HTML page on the way out. A request passes the method check, then the
 * origin check, and then goes by path either to the stored reply bodies or to the asset provider.
 * Each route ends in exactly one reply or one failure. The policy is placed by a small forward
 * scan over the page's opening markup, not by a full HTML parser.
 */
#include "app/app_scheme.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QtDebug>

#include "app/url_schemes.h"

namespace quorvelle::app {
namespace {

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The five characters HTML counts as whitespace; std::isspace would also accept a vertical tab.
bool is_html_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// `substr` clamps at the end, so a remainder shorter than the prefix just compares unequal. `at`
// must not exceed the size, or it throws.
bool starts_with_at(std::string_view text, std::size_t at, std::string_view prefix) {
    return text.substr(at, prefix.size()) == prefix;
}

// The position after the ">" that ends the tag opened at `open`, skipping quoted attribute values.
std::size_t tag_end(std::string_view html, std::size_t open) {
    // Holds the quote character that is open, or 0 outside quotes, so the first ">" in `<html
    // title="a>b">` does not end the tag. An unclosed tag runs to the end of the page.
    char quote = 0;
    for (std::size_t i = open + 1; i < html.size(); ++i) {
        const char c = html[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return html.size();
}

// Reads the whole name, so "<HEAD>" gives "head" while "<header>" gives "header" and is not
// mistaken for it. A closing tag gives an empty name.
std::string lower_tag_name(std::string_view html, std::size_t open) {
    std::string name;
    for (std::size_t i = open + 1; i < html.size() && is_ascii_alnum(html[i]); ++i)
        name.push_back(ascii_lower(html[i]));
    return name;
}

std::string policy_meta(std::string_view policy) {
    return "<meta http-equiv=\"Content-Security-Policy\" content=\"" + escape_html_attribute(policy) + "\">";
}

}  // namespace

// Single quotes pass through, which is fine only inside double quotes; a policy's 'self' stays
// readable. Each input character is handled once, so the "&" of an entity written here is not
// escaped again.
std::string escape_html_attribute(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::string inject_content_security_policy(std::string_view html, std::string_view policy) {
    // Walks the prelude of the page (doctype, comments, blanks, <html>) up to <head> or to whatever
    // begins the head implicitly.
    std::size_t pos = 0;
    // Stays at the end if the page holds nothing but prelude; an empty page becomes the meta
    // alone.
    std::size_t insert_at = html.size();
    while (pos < html.size()) {
        if (is_html_space(html[pos])) {
            ++pos;
            continue;
        }
        if (html[pos] != '<') {
            insert_at = pos;
            break;
        }
        // Tested before the "<!" case below, which would stop at the first ">" inside a comment
        // such as `<!-- a > b -->`.
        if (starts_with_at(html, pos, "<!--")) {
            const std::size_t close = html.find("-->", pos + 4);
            pos = close == std::string_view::npos ? html.size() : close + 3;
            continue;
        }
        if (starts_with_at(html, pos, "<!") || starts_with_at(html, pos, "<?")) {
            pos = tag_end(html, pos);
            continue;
        }
        const std::string name = lower_tag_name(html, pos);
        if (name == "html") {
            pos = tag_end(html, pos);
            continue;
        }
        if (name == "head") {
            // For `<!DOCTYPE html><html><head><title>` this is 27, just before `<title>`.
            insert_at = tag_end(html, pos);
            break;
        }
        // Any other tag, such as `<script>`, must come after the meta, because a meta policy does
        // not govern content that precedes it.
        insert_at = pos;
        break;
    }
    std::string out;
    const std::string meta = policy_meta(policy);
    out.reserve(html.size() + meta.size());
    out.append(html.substr(0, insert_at));
    out.append(meta);
    out.append(html.substr(insert_at));
    return out;
}

QByteArray reply_content_type(std::string_view mime_type) {
    QByteArray type(mime_type.data(), static_cast<qsizetype>(mime_type.size()));
    if (type.isEmpty())
        return QByteArrayLiteral("application/octet-stream");
    const bool text = type.startsWith("text/") || type == "application/json" || type == "image/svg+xml" ||
                      type == "application/javascript";
    // "text/html" becomes "text/html; charset=utf-8"; a type that names a charset keeps it, and
    // "image/png" is left alone.
    if (text && !type.contains("charset="))
        type += "; charset=utf-8";
    return type;
}

AppSchemeHandler::AppSchemeHandler(std::shared_ptr<const shell::AssetProvider> assets, std::string page_policy,
                                   std::shared_ptr<ReplyBodies> reply_bodies, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent),
      assets_(std::move(assets)),
      page_policy_(std::move(page_policy)),
      reply_bodies_(std::move(reply_bodies)) {}

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    const QByteArray method = job->requestMethod();
    if (method != "GET" && method != "HEAD") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    if (!is_own_origin(url)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const QByteArray path = url.path(QUrl::FullyEncoded).toUtf8();
    // A view into `path`, which must stay alive as long as this is used.
    const std::string_view path_text(path.constData(), static_cast<std::size_t>(path.size()));
    if (path_text.starts_with(kReplyBodyPrefix)) {
        // The method is tested before `take`, so a HEAD is answered with "not found" without using
        // up the body. A null `reply_bodies_` gives the same answer.
        auto body = method == "GET" && reply_bodies_ ? reply_bodies_->take(path_text) : std::nullopt;
        if (!body) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto* device = new TextDevice(std::move(*body), job);
        device->open(QIODevice::ReadOnly);
        job->reply(reply_content_type("application/json"), device);
        return;
    }
    auto served = assets_->serve(path_text);
    if (!served) {
        qWarning().noquote() << "cannot serve" << url.toString() << ":"
                             << QString::fromStdString(served.error());
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    // Only the bytes are moved out; `served->mime_type` is still read below.
    std::string bytes = std::move(served->bytes);
    if (served->mime_type.starts_with("text/html"))
        bytes = inject_content_security_policy(bytes, page_policy_);

    // The engine reads the device after this call returns; the job owns it until then.
    auto* device = new QBuffer(job);
    // QByteArray copies the bytes, so the buffer does not depend on the local string after this
    // call returns.
    device->setData(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    device->open(QIODevice::ReadOnly);
    job->reply(reply_content_type(served->mime_type), device);
}

}  // namespace quorvelle::app
