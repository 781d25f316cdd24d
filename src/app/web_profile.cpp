#include "app/web_profile.h"

#include <cstdlib>

#include <QDir>
#include <QWebEngineSettings>

#include "app/app_scheme.h"
#include "app/page_scripts.h"
#include "app/url_schemes.h"
#include "util/private_files.h"

namespace quorvelle::app {

std::filesystem::path webview_storage_dir() {
    std::filesystem::path data_home;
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

std::unique_ptr<QWebEngineProfile> make_web_profile(const ApplicationContext& context) {
    auto profile = std::make_unique<QWebEngineProfile>(QStringLiteral("quorvelle"));
    // Pages keep the user's data here too; files an earlier run left open to others are closed.
    const std::filesystem::path storage = webview_storage_dir();
    std::error_code ignored;
    util::create_private_directories(storage, ignored);
    util::restrict_to_owner(storage);
    profile->setPersistentStoragePath(QString::fromStdString(storage.string()));
    profile->installUrlSchemeHandler(
        kAppScheme, new AppSchemeHandler(context.assets, context.page_policy, profile.get()));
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
