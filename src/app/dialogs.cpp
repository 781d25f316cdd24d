/*
 * Runs the program's modal Qt dialogs and turns each answer into plain values: nothing, a button
 * number, or chosen paths. The error box and the runtime failure dialog ask the lazy application
 * for its instance before building a widget, because Qt widgets need a QApplication, and then
 * force themselves to the front. The file dialogs instead hang on the window found by its label
 * and share one filter conversion. Each dialog lives on the stack and blocks in exec(), which
 * keeps processing events until the user answers.
 */
#include "app/dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <fmt/core.h>

#include "app/qt_application.h"
#include "app/window_manager.h"
#include "app_config/application_context.h"

namespace quorvelle::app {
namespace {

// A string_view need not end in a zero byte, so the length is passed along with the pointer.
QString qt_text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Changing a window flag hides a widget that is already visible, so the flag is set before show();
// raising and activating come last because they act on a shown window.
void bring_forward(QWidget& box) {
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.show();
    box.raise();
    box.activateWindow();
}

constexpr std::string_view kAccountMismatchPrefix = "DESKTOP_ACCOUNT_MISMATCH";
constexpr std::string_view kStartupCheckPrefix = "阶段：启动前检测";

// Picks the explanation by how the detail begins; a detail with neither prefix, an empty one
// included, gets the general text. The returned views point at string literals, so they stay valid
// after the call.
std::string_view runtime_failure_content(std::string_view detail) {
    if (detail.starts_with(kAccountMismatchPrefix)) {
        return "安装器与桌面登录账号不同。请退出后，在日常使用的 Windows "
               "账号中直接打开Quorvelle安装包，不要使用“以其他用户身份运行”。";
    }
    if (detail.starts_with(kStartupCheckPrefix)) {
        return "当前 Windows 账号的 WebView2 "
               "自动准备未完成。\n\n请检查网络与磁盘空间后点击“重新检测并重试”，程序会自动从Quorvelle服务器下"
               "载完整组件并安装。如需手动处理，也可打开微软下载页选择 Evergreen Standalone "
               "Installer（完整安装器）。";
    }
    return "WebView2 "
           "自动准备未完成，请检查网络、磁盘空间及系统安装权限后重试。\n\n重试会重新检测当前账号的组件并继续"
           "下载，无需手动寻找组件。如需手动处理，可打开微软官方下载页选择 Evergreen Standalone "
           "Installer（完整安装器）。";
}

// A null result is passed on as the parent, which makes the file dialog a top-level window without
// an owner.
QWidget* owner_widget(WindowManager& windows, std::string_view label) {
    return windows.find(label);
}

}  // namespace

void QtMessageDialogs::show_error(std::string_view caption, std::string_view text) {
    application_.get();
    QMessageBox box(QMessageBox::Critical, qt_text(caption), qt_text(text), QMessageBox::Ok);
    bring_forward(box);
    box.exec();
}

std::string runtime_failure_copy_text(std::string_view detail) {
    return fmt::format("Quorvelle {} WebView2 准备失败\r\n{}\r\n官方下载：{}", app_config::identity().version, detail,
                       kRuntimeDownloadAddress);
}

int show_runtime_failure(LazyApplication& application, std::string_view detail) {
    application.get();
    const QString title = QStringLiteral("Quorvelle · 运行组件准备未完成");
    // Built once here and captured by value in the copy button's handler, so the clipboard text
    // and the no-screen message are the same.
    const QString copy_text = QString::fromStdString(runtime_failure_copy_text(detail));
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("runtime-failure"));
    dialog.setWindowTitle(title);
    // The widgets below are created without a parent; adding them to this layout makes them
    // children of the stack dialog, which deletes them on every return path.
    auto* layout = new QVBoxLayout(&dialog);
    auto* instruction = new QLabel(QStringLiteral("WebView2 尚未准备就绪"));
    QFont bold = instruction->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    instruction->setFont(bold);
    layout->addWidget(instruction);
    auto* content = new QLabel(qt_text(runtime_failure_content(detail)));
    content->setWordWrap(true);
    layout->addWidget(content);

    auto* buttons = new QHBoxLayout;
    auto* retry = new QPushButton(QStringLiteral("重新检测并重试"));
    auto* download = new QPushButton(QStringLiteral("打开微软下载页"));
    auto* copy = new QPushButton(QStringLiteral("复制错误信息"));
    auto* quit = new QPushButton(QStringLiteral("退出"));
    // Buttons in a QDialog are auto-default unless told otherwise, so the focused one would take
    // Enter. With that off, Enter goes to the retry button, the only default.
    for (QPushButton* button : {retry, download, copy, quit}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    retry->setDefault(true);
    layout->addLayout(buttons);

    auto* toggle = new QPushButton(QStringLiteral("查看详细错误"));
    toggle->setFlat(true);
    toggle->setAutoDefault(false);
    auto* details = new QPlainTextEdit(qt_text(detail));
    details->setReadOnly(true);
    details->setVisible(false);
    layout->addWidget(toggle, 0, Qt::AlignLeft);
    layout->addWidget(details);
    auto* footer = new QLabel(QStringLiteral("可展开查看并复制原始错误，反馈时无需提供待办内容。 "));
    footer->setObjectName(QStringLiteral("runtime-failure-footer"));
    footer->setWordWrap(true);
    layout->addWidget(footer);
    // Ties the dialog to its size hint: it grows and shrinks as the details are toggled, and the
    // user cannot resize it by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    QObject::connect(toggle, &QPushButton::clicked, &dialog, [details, toggle] {
        details->setVisible(!details->isVisible());
        toggle->setText(details->isVisible() ? QStringLiteral("收起详细错误") : QStringLiteral("查看详细错误"));
    });
    // The two helper buttons only change the footer; the dialog stays for a retry.
    QObject::connect(download, &QPushButton::clicked, &dialog, [footer] {
        if (!QDesktopServices::openUrl(QUrl(QString::fromUtf8(kRuntimeDownloadAddress))))
            footer->setText(
                QStringLiteral("无法打开浏览器（ShellExecute=%1），请复制错误信息中的微软网址手动打开。").arg(0));
    });
    // Success is judged by reading the clipboard back, so both a missing clipboard and a text that
    // did not arrive unchanged lead to the failure message.
    QObject::connect(copy, &QPushButton::clicked, &dialog, [footer, copy_text] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard) {
            clipboard->setText(copy_text);
        }
        footer->setText(clipboard && clipboard->text() == copy_text ? QStringLiteral("错误信息已复制，可发送给Quorvelle反馈。")
                                                                    : QStringLiteral("复制失败，请展开下方详细信息截图反馈。"));
    });
    // done() ends exec() with the given number. The retry and quit numbers differ from
    // QDialog::Rejected, which is 0, so the mapping after exec() can tell a button from a
    // dismissal.
    QObject::connect(retry, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(kRuntimeRetry); });
    QObject::connect(quit, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(kRuntimeQuit); });

    // Without a screen the dialog is never run, and the caller gets the same answer as from the
    // quit button.
    if (!QGuiApplication::primaryScreen()) {
        QMessageBox::critical(nullptr, title,
                              QStringLiteral("运行组件检查失败，请重新运行Quorvelle安装包。\n%1\nTaskDialog: %2")
                                  .arg(copy_text, QStringLiteral("no screen")));
        return kRuntimeQuit;
    }
    bring_forward(dialog);
    // Esc and the close box reject the dialog: that answer is the window's own close.
    const int answer = dialog.exec();
    // A rejection, 0, becomes 2, while 20 and 23 pass through unchanged.
    return answer == QDialog::Rejected ? kRuntimeClosed : answer;
}

// Name "Text (all)" with extensions ".txt", "..md" and "." gives "Text all (*.txt *.md)": leading
// dots go, the bare "." is left empty and skipped, and the parentheses leave the name. An
// extension "*" stays a plain "*" and matches files without a dot too.
QStringList name_filters(const std::vector<DialogFilter>& filters) {
    QStringList result;
    for (const auto& filter : filters) {
        QStringList patterns;
        for (const auto& extension : filter.extensions) {
            QString text = QString::fromStdString(extension);
            while (text.startsWith(QLatin1Char('.')))
                text.remove(0, 1);
            if (text.isEmpty())
                continue;
            // Parentheses would end Qt's pattern list early.
            text.remove(QLatin1Char('(')).remove(QLatin1Char(')'));
            patterns << (text == QLatin1String("*") ? text : QStringLiteral("*.") + text);
        }
        // A filter left without patterns is dropped, so the result can be empty; both callers then
        // leave the dialog's own filter alone.
        if (patterns.isEmpty())
            continue;
        QString name = QString::fromStdString(filter.name);
        name.remove(QLatin1Char('(')).remove(QLatin1Char(')'));
        result << QStringLiteral("%1 (%2)").arg(name.trimmed(), patterns.join(QLatin1Char(' ')));
    }
    return result;
}

// An empty vector means the user cancelled. Name filters apply only when picking files, as the
// directory mode offers no files to filter.
std::vector<std::string> QtFileDialogs::open(std::string_view owner_label, const OpenDialogOptions& options) {
    QFileDialog dialog(owner_widget(windows_, owner_label), QString::fromStdString(options.title),
                       QString::fromStdString(options.default_path));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Qt's option is the negative of ours, hence the inversion.
    dialog.setOption(QFileDialog::DontResolveSymlinks, !options.resolve_symlinks);
    if (options.directory) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog.setFileMode(options.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        const QStringList filters = name_filters(options.filters);
        if (!filters.isEmpty())
            dialog.setNameFilters(filters);
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    std::vector<std::string> paths;
    for (const QString& path : dialog.selectedFiles())
        paths.push_back(path.toStdString());
    // The directory mode is set without looking at options.multiple, so the promise of at most one
    // path is enforced here for both modes.
    if (!options.multiple && paths.size() > 1)
        paths.resize(1);
    return paths;
}

// nullopt stands for a cancel or an empty selection. AnyFile lets the user name a file that does
// not exist yet; nothing is written here, only the path is returned.
std::optional<std::string> QtFileDialogs::save(std::string_view owner_label,
                                               const SaveDialogOptions& options) {
    QFileDialog dialog(owner_widget(windows_, owner_label), QString::fromStdString(options.title),
                       QString::fromStdString(options.default_path));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    const QStringList filters = name_filters(options.filters);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

}  // namespace quorvelle::app
