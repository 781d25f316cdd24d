#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include "app/reply_bodies.h"
#include "util/result.h"

namespace quorvelle::commands {
class Dispatcher;
}

namespace quorvelle::app {

class FrameworkCommands;

// Where the calls of a page go: application commands to the dispatcher, "plugin:…" to the framework.
struct BridgeServices {
    commands::Dispatcher* dispatcher = nullptr;
    FrameworkCommands* framework = nullptr;
    // Where long replies wait for their page's read; none sends every reply through the channel.
    std::shared_ptr<ReplyBodies> reply_bodies = nullptr;
};

// The most a call's payload text may hold, in UTF-8 bytes. The largest argument a page sends is a
// document export of up to 64 MiB (HTML with its pictures, or a Word package in Base64); escaping
// its quotes and line breaks for JSON at most doubles it. A full snapshot of a large account is
// about 14 MB, and pictures travel in slices of 256 KiB. A payload near the limit already holds the
// main thread for seconds, so larger ones are refused before they are converted or parsed.
inline constexpr std::size_t kMaxPayloadBytes = 128u * 1024 * 1024;

// Why a payload text is refused before anything parses it (too large, nested too deep), or none.
[[nodiscard]] std::optional<std::string> payload_refusal(std::string_view text);

// The payload text of a call as JSON; the error is the refusal or the parser's text.
[[nodiscard]] Result<nlohmann::json> parse_payload(std::string_view text);

// The object "quorvelle" on the web channel of one page. The label is the window's own, stamped when
// the window is made: nothing a page sends can change it. Lives on the main thread.
class Bridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString label READ label CONSTANT)

  public:
    // `own_origin` tells whether the page's main frame is on the application's own origin right now.
    Bridge(std::string label, BridgeServices services, std::function<bool()> own_origin,
           QObject* parent = nullptr);
    ~Bridge() override;

    [[nodiscard]] QString label() const { return label_text_; }
    [[nodiscard]] const std::string& window_label() const { return label_; }

    // One call; answered exactly once by `settled`, or by `settledAt` for a success of at least
    // `kReplyBodyBytes`, always from the event loop (also for answers given on other threads).
    Q_INVOKABLE void invoke(const QString& callId, const QString& command, const QString& payloadJson);

    // Sends an event to this page with the label of the window that sent it ("" for the native side).
    void deliver(std::string_view event, const std::string& payload_json, std::string_view sender);

  Q_SIGNALS:
    void settled(const QString& callId, bool ok, const QString& valueJson);
    // The same answer with the value's JSON text to be read once at `bodyPath` on the own origin.
    void settledAt(const QString& callId, bool ok, const QString& bodyPath);
    void delivered(const QString& event, const QString& payloadJson, const QString& sender);

  private:
    std::string label_;
    QString label_text_;
    BridgeServices services_;
    std::function<bool()> own_origin_;
};

}  // namespace quorvelle::app
