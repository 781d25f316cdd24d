#include "app/qt_application.h"

#include <QApplication>
#include <QLoggingCategory>

#include "app/tray.h"
#include "app_config/application_context.h"

namespace quorvelle::app {

LazyApplication::LazyApplication(int& argc, char** argv) : argc_(argc), argv_(argv) {}

LazyApplication::~LazyApplication() = default;

QApplication& LazyApplication::get() {
    if (application_)
        return *application_;
    // The web engine shares its GL contexts with the widgets; this must be set before the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The engine's start-up report would fill every start's standard error; QT_LOGGING_RULES still wins.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    application_ = std::make_unique<QApplication>(argc_, argv_);
    const app_config::Identity& identity = app_config::identity();
    // An application name of the identifier (and no organisation) puts Qt's data folders at
    // "$XDG_DATA_HOME/cn.tivelark.desktop".
    QCoreApplication::setApplicationName(QString::fromStdString(identity.identifier));
    QCoreApplication::setApplicationVersion(QString::fromStdString(identity.version));
    QGuiApplication::setDesktopFileName(QString::fromStdString(identity.identifier));
    QApplication::setWindowIcon(application_icon());
    // Windows hide without ending the program; the program ends when "main" goes away.
    QApplication::setQuitOnLastWindowClosed(false);
    return *application_;
}

}  // namespace quorvelle::app
