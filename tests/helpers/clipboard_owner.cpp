// Owns the X CLIPBOARD for the end-to-end tests, offering plain text and RTF together (xclip offers one
// type only). Each line on standard input is a cue: "put {text file} {rtf file}" ("-" for none) takes
// the clipboard with those contents and answers "owned" once it holds it; "quit" ends the program.
#include <unistd.h>

#include <cstdio>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QSocketNotifier>
#include <QTimer>

namespace {

QByteArray contents(const QString& path) {
    if (path == QStringLiteral("-"))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void put(const QString& text_path, const QString& rtf_path) {
    auto* data = new QMimeData;
    if (text_path != QStringLiteral("-"))
        data->setText(QString::fromUtf8(contents(text_path)));
    if (rtf_path != QStringLiteral("-")) {
        const QByteArray rtf = contents(rtf_path);
        data->setData(QStringLiteral("text/rtf"), rtf);
        data->setData(QStringLiteral("application/rtf"), rtf);
    }
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QSocketNotifier input(0, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t got = ::read(0, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false);
            QGuiApplication::quit();
            return;
        }
        pending.append(buffer, got);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QStringList words = QString::fromUtf8(pending.left(end)).split(QLatin1Char(' '));
            pending.remove(0, end + 1);
            if (words.value(0) == QStringLiteral("quit")) {
                QGuiApplication::quit();
                return;
            }
            if (words.size() == 3 && words[0] == QStringLiteral("put")) {
                put(words[1], words[2]);
                // Ownership is taken through the event loop; answer once it is ours.
                QTimer::singleShot(50, &app, [] {
                    std::printf("%s\n", QGuiApplication::clipboard()->ownsClipboard() ? "owned" : "not owned");
                    std::fflush(stdout);
                });
            }
        }
    });
    return QGuiApplication::exec();
}
