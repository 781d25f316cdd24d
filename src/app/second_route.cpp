#include "app/second_route.h"

#include <atomic>
#include <future>
#include <memory>
#include <mutex>

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include "util/text_files.h"

namespace quorvelle::app {
namespace {

using Outcome = std::expected<account::SecondRouteAnswer, std::string>;

// The proxy the desktop is set to, for this route only.
class SystemProxies final : public QNetworkProxyFactory {
  public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        return QNetworkProxyFactory::systemProxyForQuery(query);
    }
};

// Hands the first outcome to the waiting worker; later ones are dropped.
class Delivery {
  public:
    std::future<Outcome> future() { return promise_.get_future(); }
    void deliver(Outcome outcome) {
        std::call_once(once_, [&] { promise_.set_value(std::move(outcome)); });
    }
    [[nodiscard]] bool delivered() const { return done_.load(); }
    void mark() { done_.store(true); }

  private:
    std::promise<Outcome> promise_;
    std::once_flag once_;
    std::atomic<bool> done_{false};
};

QNetworkRequest network_request(const account::SecondRouteRequest& request) {
    QUrl url(QString::fromStdString(request.url));
    QNetworkRequest out;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (request.transport) {
        const account::ApiEndpoint& endpoint = request.transport->endpoint;
        if (endpoint.loopback_address) {
            // Reached at the pinned address, checked and addressed under the API host's own name.
            out.setPeerVerifyName(QString::fromStdString(endpoint.host));
            out.setRawHeader("Host", QByteArray::fromStdString(url.authority().toStdString()));
            url.setHost(QString::fromStdString(*endpoint.loopback_address));
        }
        if (request.transport->extra_ca_file)
            tls.addCaCertificates(QString::fromStdString(request.transport->extra_ca_file->string()));
    }
    out.setUrl(url);
    out.setSslConfiguration(tls);
    out.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    out.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    out.setRawHeader("Content-Type", "application/json");
    out.setRawHeader("Accept", "application/json");
    out.setRawHeader("Origin", QByteArray::fromStdString(request.origin));
    out.setRawHeader("X-Quorvelle-Client-Version", QByteArray::fromStdString(request.version));
    return out;
}

// Runs on the main thread: the request, its pieces, its limit of time.
void start(const account::SecondRouteRequest& request, const std::shared_ptr<Delivery>& delivery) {
    auto* manager = new QNetworkAccessManager();
    manager->setProxyFactory(new SystemProxies());
    QNetworkReply* reply = manager->post(network_request(request), QByteArray::fromStdString(request.body));
    auto* timer = new QTimer(manager);
    timer->setSingleShot(true);
    auto bytes = std::make_shared<QByteArray>();
    auto end = [manager, reply, delivery](Outcome outcome) {
        if (delivery->delivered())
            return;
        delivery->mark();
        delivery->deliver(std::move(outcome));
        reply->abort();
        manager->deleteLater();
    };
    auto read_pieces = [reply, bytes, end]() {
        while (reply->bytesAvailable() > 0) {
            const QByteArray piece = reply->read(static_cast<qint64>(account::kSecondRoutePiece));
            if (piece.isEmpty())
                break;
            if (static_cast<std::size_t>(bytes->size()) + static_cast<std::size_t>(piece.size()) >
                account::kSecondRouteAnswerLimit) {
                end(std::unexpected(std::string(account::kResponseTooLarge)));
                return false;
            }
            bytes->append(piece);
        }
        return true;
    };
    QObject::connect(timer, &QTimer::timeout, manager, [end] { end(std::unexpected(std::string("TIMEOUT"))); });
    QObject::connect(reply, &QNetworkReply::readyRead, manager, [read_pieces] { (void)read_pieces(); });
    QObject::connect(reply, &QNetworkReply::finished, manager, [reply, bytes, end, read_pieces] {
        if (!read_pieces())
            return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            end(std::unexpected(std::string("BROWSER_NETWORK_ERROR")));
            return;
        }
        // An HTTP error status is an answer; a connection that broke during the body is not.
        const QNetworkReply::NetworkError error = reply->error();
        if (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) {
            end(std::unexpected(std::string("RESPONSE_READ_ERROR")));
            return;
        }
        const std::string text = bytes->toStdString();
        if (!util::is_valid_utf8(text)) {
            end(std::unexpected(std::string("INVALID_RESPONSE")));
            return;
        }
        end(account::SecondRouteAnswer{static_cast<std::uint16_t>(status.toInt()), text});
    });
    timer->start(std::chrono::milliseconds(account::kSecondRouteTimeLimit));
}

}  // namespace

std::expected<account::SecondRouteAnswer, std::string> QtSecondRoute::post(const account::SecondRouteRequest& request) {
    auto delivery = std::make_shared<Delivery>();
    std::future<Outcome> outcome = delivery->future();
    app_.run_on_main([request, delivery]() mutable {
        try {
            start(request, delivery);
        } catch (...) {
            delivery->deliver(std::unexpected(std::string("BROWSER_INITIALIZE_ERROR")));
        }
    });
    // The route's own timer ends it first; this is for a main thread that never runs it.
    if (outcome.wait_for(account::kSecondRouteTimeLimit + std::chrono::seconds(5)) != std::future_status::ready)
        return std::unexpected(std::string("TIMEOUT"));
    try {
        return outcome.get();
    } catch (const std::future_error&) {
        return std::unexpected(std::string("BROWSER_NETWORK_ERROR"));
    }
}

}  // namespace quorvelle::app
