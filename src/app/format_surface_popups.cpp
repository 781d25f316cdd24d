#include "app/format_surface_popups.h"

#include <cstdio>

#include <QUrlQuery>
#include <QWebEngineNewWindowRequest>

#include "app/url_schemes.h"
#include "platform/auxiliary_windows.h"
#include "windows/format_surface.h"

namespace quorvelle::app {

namespace {

bool same_origin(const QUrl& a, const QUrl& b) {
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

void open_surface(commands::AppHandle& app, WindowManager& windows, WebWindow& opener,
                  QWebEngineNewWindowRequest& request) {
    const QUrl url = request.requestedUrl();
    if (url.path() != QLatin1String(windows::kFormatSurfacePage.data(), qsizetype(windows::kFormatSurfacePage.size())))
        return;
    auto notes = app.states().get<windows::NoteWindows>();
    auto aux = app.states().get<platform::AuxiliaryWindows>();
    if (!notes || !aux)
        return;
    const QUrlQuery query(url);
    std::optional<std::string> token;
    if (query.hasQueryItem(QStringLiteral("token")))
        token = query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded).toStdString();
    auto spec = windows::format_surface_popup(*notes, opener.label(), same_origin(url, opener.page().url()),
                                              token ? std::optional<std::string_view>(*token) : std::nullopt);
    // One surface per issued token: a second pop-up would take over the first one's window.
    if (!spec || windows.find(spec->label) != nullptr)
        return;
    const QRect asked = request.requestedGeometry();
    if (asked.width() > 0 && asked.height() > 0) {
        spec->width = asked.width();
        spec->height = asked.height();
    }
    if (auto built = aux->build(*spec); !built) {
        std::fprintf(stderr, "便签格式浮层创建失败: %s\n", built.error().c_str());
        return;
    }
    WebWindow* surface = windows.find(spec->label);
    if (surface == nullptr)
        return;
    // The opener fills the surface; its page runs nothing and calls nothing.
    surface->withhold_channel();
    if (asked.width() > 0 && asked.height() > 0)
        surface->move(asked.topLeft());
    surface->page().restrict_to(url);
    opener.add_dependent(*surface);
    request.openIn(&surface->page());
    // The adopted contents come without the page's label on their requests: stamp it again, so the
    // picture schemes see the surface (and so its opener's note), not a window of no note.
    surface->page().setUrlRequestInterceptor(new WindowLabelInterceptor(spec->label, &surface->page()));
}

}  // namespace

void install_format_surface_popups(commands::AppHandle& app, WindowManager& windows) {
    windows.set_popup_handler([&app, &windows](WebWindow& opener, QWebEngineNewWindowRequest& request) {
        open_surface(app, windows, opener, request);
    });
}

}  // namespace quorvelle::app
