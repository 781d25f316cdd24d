/*
 * Sets up the web engine profile that the pages share: its storage directory, the handler of the
 * application's scheme, the localhost redirect, the page scripts and the settings.
 * make_web_profile() also leaves the API's certificate setting on the profile as a named child
 * object. judge_certificate_errors() later finds it there for each page, so the page must already
 * belong to that profile.
 */
#include "app/web_profile.h"

#include <cstdlib>

#include <QDir>
#include <QSslCertificate>
#include <QWebEngineCertificateError>
#include <QWebEngineSettings>

#include "account/web_engine_access.h"
#include "app/app_scheme.h"
#include "app/page_scripts.h"
#include "app/url_schemes.h"
#include "util/private_files.h"

namespace quorvelle::app {

std::filesystem::path webview_storage_dir() {
    std::filesystem::path data_home;
    // A relative or empty XDG_DATA_HOME counts as unset. With HOME=/home/u the result is then
    // /home/u/.local/share/{identifier}/webview.
    if (const char* xdg = std::getenv("XDG_DATA_HOME");
        xdg != nullptr && std::filesystem::path(xdg).is_absolute()) {
        data_home = xdg;
    } else {
        const char* home = std::getenv("HOME");
        data_home =
            std::filesystem::path(home != nullptr && *home != '\0' ? home : QDir::homePath().toStdString()) /
            ".local" / "share";
    }
    return data_home / app_config::identity().identifier / "webview";
}

namespace {

// The API setting, kept with the profile so that each of its pages finds it.
class ApiCertificatePolicy final : public QObject {
  public:
    ApiCertificatePolicy(account::ApiOriginConfig api, QObject* parent) : QObject(parent), api_(std::move(api)) {
        setObjectName(QStringLiteral("quorvelle-api-certificates"));
    }
    [[nodiscard]] bool accepts(const QWebEngineCertificateError& error) const {
        // The engine lets no one accept such an error, so the API setting isn't consulted.
        if (!error.isOverridable())
            return false;
        const QUrl url = error.url();
        std::vector<std::string> chain;
        for (const QSslCertificate& certificate : error.certificateChain())
            chain.push_back(certificate.toPem().toStdString());
        // An address without a port is judged as port 443, the default of https.
        return account::accepts_api_certificate(api_, url.host().toStdString(),
                                                static_cast<std::uint16_t>(url.port(443)), chain);
    }

  private:
    account::ApiOriginConfig api_;
};

}  // namespace

void judge_certificate_errors(QWebEnginePage& page) {
    // The class has no Q_OBJECT, so its type alone doesn't tell it from other QObject children;
    // the name does. It must match the one set in the constructor and be used by no other direct
    // child of the profile.
    const auto* policy = page.profile()->findChild<const ApiCertificatePolicy*>(
        QStringLiteral("quorvelle-api-certificates"), Qt::FindDirectChildrenOnly);
    QObject::connect(&page, &QWebEnginePage::certificateError, &page, [policy](QWebEngineCertificateError error) {
        // A profile without the policy object rejects every certificate error.
        if (policy != nullptr && policy->accepts(error))
            error.acceptCertificate();
        else
            error.rejectCertificate();
    });
}

std::unique_ptr<QWebEngineProfile> make_web_profile(const ApplicationContext& context,
                                                    const account::ApiOriginConfig& api) {
    auto profile = std::make_unique<QWebEngineProfile>(QStringLiteral("quorvelle"));
    // Owned by the profile, like the scheme handler and the interceptor below, so each lives as
    // long as the pages may need it.
    new ApiCertificatePolicy(api, profile.get());
    // Pages keep the user's data here too; files an earlier run left open to others are closed.
    const std::filesystem::path storage = webview_storage_dir();
    std::error_code ignored;
    // Directory and permissions are settled before the profile learns the path, so the engine
    // doesn't write there earlier. A failure to create the directory isn't reported; set-up goes
    // on.
    util::create_private_directories(storage, ignored);
    util::restrict_to_owner(storage);
    profile->setPersistentStoragePath(QString::fromStdString(storage.string()));
    profile->installUrlSchemeHandler(
        kAppScheme, new AppSchemeHandler(context.assets, context.page_policy, context.reply_bodies, profile.get()));
    // The notes schemes get only this redirect here, no handler.
    profile->setUrlRequestInterceptor(new LocalhostRedirectInterceptor(localhost_schemes(), profile.get()));

    install_page_scripts(*profile);

    QWebEngineSettings* settings = profile->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
    // Reminder sounds play without a click on the page.
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    return profile;
}

}  // namespace quorvelle::app
