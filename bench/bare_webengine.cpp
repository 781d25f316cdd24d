// A bare Qt WebEngine window loading one embedded blank page: the baseline of the start-up benchmark.
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

namespace {

class BlankPage : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        auto* buffer = new QBuffer(job);
        buffer->setData("<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>blank</title></head>"
                        "<body></body></html>");
        job->reply("text/html", buffer);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
    if (geteuid() == 0) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --no-sandbox");
    QWebEngineUrlScheme scheme("bare");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    QApplication app(argc, argv);
    BlankPage handler;
    QWebEngineProfile::defaultProfile()->installUrlSchemeHandler("bare", &handler);
    QWebEngineView view;
    view.setWindowFlags(Qt::FramelessWindowHint);
    view.resize(480, 680);
    view.setUrl(QUrl("bare://localhost/index.html"));
    view.show();
    return app.exec();
}
