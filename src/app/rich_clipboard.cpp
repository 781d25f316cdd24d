#include "app/rich_clipboard.h"

#include <atomic>
#include <memory>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QObject>

#include "notes/rich_clipboard.h"

namespace quorvelle::app {

namespace {

constexpr std::string_view kNoClipboard = "无法打开剪贴板";
constexpr std::string_view kMainThreadGone = "channel closed";

// QClipboard is the main thread's. X11 has no sequence number of its own: a counter stands in for
// it, bumped by every change of CLIPBOARD (ours and other programs'). The receiver object lives on
// the main thread, so the counter moves in the order the changes arrive there.
class QtClipboardSource final : public notes::ClipboardDocumentSource {
  public:
    explicit QtClipboardSource(commands::AppHandle& app) : app_(app) {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            QObject::connect(clipboard, &QClipboard::changed, &receiver_, [this](QClipboard::Mode mode) {
                if (mode == QClipboard::Clipboard)
                    sequence_.fetch_add(1);
            });
        }
    }

    Result<std::uint32_t> sequence() override {
        Result<std::uint32_t> read = std::unexpected(std::string(kMainThreadGone));
        app_.run_on_main_and_wait([&] {
            if (QGuiApplication::clipboard() == nullptr)
                read = std::unexpected(std::string(kNoClipboard));
            else
                read = sequence_.load();
        });
        return read;
    }

    Result<std::optional<std::u16string>> text() override {
        Result<std::optional<std::u16string>> read = std::unexpected(std::string(kMainThreadGone));
        app_.run_on_main_and_wait([&] {
            const QMimeData* data = current();
            if (data == nullptr) {
                read = std::unexpected(std::string(kNoClipboard));
                return;
            }
            if (!data->hasText()) {
                read = std::optional<std::u16string>{};
                return;
            }
            const QString text = data->text();
            read = std::optional<std::u16string>{
                std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size()))};
        });
        return read;
    }

    Result<std::optional<std::string>> rtf() override {
        Result<std::optional<std::string>> read = std::unexpected(std::string(kMainThreadGone));
        app_.run_on_main_and_wait([&] {
            const QMimeData* data = current();
            if (data == nullptr) {
                read = std::unexpected(std::string(kNoClipboard));
                return;
            }
            read = std::optional<std::string>{};
            for (const QString& type : {QStringLiteral("text/rtf"), QStringLiteral("application/rtf")}) {
                if (data->hasFormat(type)) {
                    const QByteArray bytes = data->data(type);
                    read = std::optional<std::string>{std::string(bytes.constData(), std::size_t(bytes.size()))};
                    return;
                }
            }
        });
        return read;
    }

  private:
    static const QMimeData* current() {
        QClipboard* clipboard = QGuiApplication::clipboard();
        return clipboard == nullptr ? nullptr : clipboard->mimeData(QClipboard::Clipboard);
    }

    commands::AppHandle& app_;
    QObject receiver_;
    std::atomic<std::uint32_t> sequence_{1};
};

}  // namespace

void manage_rich_clipboard(commands::AppHandle& app) {
    app.states().manage(
        std::make_shared<notes::RtfClipboardReader>(std::make_shared<QtClipboardSource>(app)));
}

}  // namespace quorvelle::app
