#include "app/bridge.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <fmt/core.h>

#include "app/event_hub.h"
#include "app/framework_commands.h"
#include "commands/dispatcher.h"
#include "json/nesting.h"
#include "app_config/application_context.h"
#include "util/result.h"
#include "json/reader.h"

namespace quorvelle::app {
namespace {

// With room after the end, so that simdjson parses the text where it lies.
std::string utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::string out;
    out.reserve(static_cast<std::size_t>(bytes.size()) + commands::kPayloadPadding);
    out.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return out;
}

std::string payload_too_large_text() {
    return fmt::format("the IPC payload is larger than {} bytes", kMaxPayloadBytes);
}

}  // namespace

std::optional<std::string> payload_refusal(std::string_view text) {
    if (text.size() > kMaxPayloadBytes)
        return payload_too_large_text();
    if (json::nesting_exceeds(text))
        return fmt::format("the IPC payload nests deeper than {} levels", json::kMaxPayloadNesting);
    return std::nullopt;
}

Result<nlohmann::json> parse_payload(std::string_view text) {
    if (auto refusal = payload_refusal(text))
        return std::unexpected(std::move(*refusal));
    try {
        return quorvelle::json::parse_text(text);
    } catch (const nlohmann::json::exception& error) {
        // Not only syntax: a number beyond the range of a double ("1e400") is refused as well.
        return std::unexpected(std::string(error.what()));
    }
}

Bridge::Bridge(std::string label, BridgeServices services, std::function<bool()> own_origin, QObject* parent)
    : QObject(parent),
      label_(std::move(label)),
      label_text_(QString::fromStdString(label_)),
      services_(services),
      own_origin_(std::move(own_origin)) {}

Bridge::~Bridge() {
    if (services_.reply_bodies)
        services_.reply_bodies->drop(reinterpret_cast<std::uintptr_t>(this));
}

void Bridge::invoke(const QString& callId, const QString& command, const QString& payloadJson) {
    // The sink may run on any thread; the signal is emitted from the event loop, and not at all once the
    // page's bridge is gone.
    QPointer<Bridge> guard(this);
    commands::ReplyChannel reply([guard, callId, bodies = services_.reply_bodies,
                                  owner = reinterpret_cast<std::uintptr_t>(this)](commands::Outcome outcome) {
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr)
            return;
        if (bodies && outcome.ok && outcome.ready_json && outcome.ready_json->size() >= kReplyBodyBytes) {
            const QString path = QString::fromStdString(bodies->keep(owner, std::move(*outcome.ready_json)));
            QMetaObject::invokeMethod(
                application,
                [guard, callId, bodies, path] {
                    if (guard)
                        Q_EMIT guard->settledAt(callId, true, path);
                    else
                        (void)bodies->take(path.toStdString());
                },
                Qt::QueuedConnection);
            return;
        }
        const QString value = QString::fromStdString(outcome.ready_json ? *outcome.ready_json : json_text(outcome.value));
        QMetaObject::invokeMethod(
            application,
            [guard, callId, ok = outcome.ok, value] {
                if (guard)
                    Q_EMIT guard->settled(callId, ok, value);
            },
            Qt::QueuedConnection);
    });

    const std::string name = utf8(command);
    const bool own_origin = own_origin_ && own_origin_();
    if (!own_origin) {
        // A foreign page reaches nothing: every call gets the ACL refusal.
        reply.fail(*app_config::check_framework_command(name, label_, false));
        return;
    }

    // A UTF-16 unit is at least one UTF-8 byte: a text this long is refused without converting it.
    if (static_cast<std::size_t>(payloadJson.size()) > kMaxPayloadBytes) {
        reply.fail(payload_too_large_text());
        return;
    }
    commands::Invocation invocation{name, nlohmann::json::object(), label_, std::move(reply)};
    {
        const std::string text = utf8(payloadJson);
        if (text.size() > kMaxPayloadBytes) {
            invocation.reply.fail(payload_too_large_text());
            return;
        }
        // Large records go straight from the text into their records where a command reads them so
        // (that road refuses deep nesting itself, so it needs no walk of its own); otherwise, or wherever
        // that road is not sure, the payload is checked for nesting and becomes a value tree as always.
        const commands::Command* command =
            is_framework_command(name) || services_.dispatcher == nullptr ? nullptr : services_.dispatcher->find(name);
        if (auto refusal = command ? commands::repeated_key_refusal(*command, text) : std::nullopt) {
            invocation.reply.fail(std::move(*refusal));
            return;
        }
        auto read_ahead = command ? commands::read_payload_parsed(*command, text) : std::nullopt;
        if (read_ahead) {
            invocation.read_ahead = std::move(*read_ahead);
        } else {
            auto payload = parse_payload(text);
            if (!payload) {
                invocation.reply.fail(std::move(payload.error()));
                return;
            }
            invocation.payload = std::move(*payload);
        }
    }

    if (is_framework_command(name)) {
        if (services_.framework == nullptr) {
            invocation.reply.fail(commands::command_not_found_text(name));
            return;
        }
        services_.framework->serve(std::move(invocation), own_origin);
        return;
    }
    // An unknown name leaves the invocation with us, unanswered.
    if (services_.dispatcher == nullptr || !services_.dispatcher->invoke_handler(std::move(invocation))) {
        invocation.reply.fail(commands::command_not_found_text(name));
    }
}

void Bridge::deliver(std::string_view event, const std::string& payload_json, std::string_view sender) {
    Q_EMIT delivered(QString::fromUtf8(event.data(), static_cast<qsizetype>(event.size())),
                     QString::fromStdString(payload_json),
                     QString::fromUtf8(sender.data(), static_cast<qsizetype>(sender.size())));
}

}  // namespace quorvelle::app
