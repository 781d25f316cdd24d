// The floor of the start-up benchmark: a bare Qt WebEngine window that reads the rows a start reads from
// the given SQLite file with plain SELECTs, then paints one embedded page that lists the first to-dos.
// It names its DevTools port as the program does, so the benchmark drives both alike.
#include <unistd.h>

#include <cstdio>
#include <string>

#include <QApplication>
#include <QBuffer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <sqlite3.h>

#include "app/devtools_port.h"

namespace {

// As many rows as the page lists.
constexpr int kListedRows = 200;

QByteArray escaped(const unsigned char* text) {
    return QString::fromUtf8(text != nullptr ? reinterpret_cast<const char*>(text) : "").toHtmlEscaped().toUtf8();
}

// Steps every row of `sql`, reading each column as text as a load does; the first column of the first
// `keep` rows is added to `rows` as list items.
bool select_all(sqlite3* db, const char* sql, QByteArray* rows = nullptr, int keep = 0) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "bare_webengine: %s\n", sqlite3_errmsg(db));
        return false;
    }
    const int columns = sqlite3_column_count(statement);
    std::size_t bytes = 0;
    for (int row = 0; sqlite3_step(statement) == SQLITE_ROW; ++row) {
        for (int c = 0; c < columns; ++c) {
            (void)sqlite3_column_text(statement, c);
            bytes += static_cast<std::size_t>(sqlite3_column_bytes(statement, c));
        }
        if (rows != nullptr && row < keep)
            *rows += "<li class=\"row\">" + escaped(sqlite3_column_text(statement, 1)) + "</li>";
    }
    sqlite3_finalize(statement);
    return bytes > 0 || columns > 0;
}

// The page's rows from `file`: to-dos, their tag links, the lists and notes, the tags.
QByteArray read_rows(const char* file) {
    QByteArray rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "bare_webengine: %s: %s\n", file, sqlite3_errmsg(db));
        sqlite3_close(db);
        return rows;
    }
    select_all(db, "SELECT * FROM todos ORDER BY sort_order,created_at", &rows, kListedRows);
    select_all(db, "SELECT todo_id,tag_id FROM todo_tags ORDER BY todo_id,tag_id");
    select_all(db, "SELECT * FROM categories ORDER BY sort_order");
    select_all(db, "SELECT * FROM tags ORDER BY sort_order,name");
    sqlite3_close(db);
    return rows;
}

class Page : public QWebEngineUrlSchemeHandler {
  public:
    Page(QByteArray rows, QObject* parent) : QWebEngineUrlSchemeHandler(parent), rows_(std::move(rows)) {}
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        auto* buffer = new QBuffer(job);
        // The moment a frame is drawn after the rows exist, for the benchmark to read.
        buffer->setData("<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>bare</title></head>"
                        "<body><ul>" +
                        rows_ +
                        "</ul><script>requestAnimationFrame(() => { window.__benchPaintedAt = performance.timeOrigin"
                        " + performance.now(); });</script></body></html>");
        job->reply("text/html", buffer);
    }

  private:
    QByteArray rows_;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --no-sandbox");
    auto devtools_port = quorvelle::app::reserve_devtools_port();
    if (!devtools_port)
        std::fprintf(stderr, "%s\n", devtools_port.error().c_str());
    QWebEngineUrlScheme scheme("bare");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    QApplication app(argc, argv);
    Page* page = new Page(argc > 1 ? read_rows(argv[1]) : QByteArray(), &app);
    QWebEngineProfile::defaultProfile()->installUrlSchemeHandler("bare", page);
    QWebEngineView view;
    view.setWindowFlags(Qt::FramelessWindowHint);
    view.resize(480, 680);
    view.setUrl(QUrl("bare://localhost/index.html"));
    view.show();
    return app.exec();
}
