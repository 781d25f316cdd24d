// The print page of PDF exports on the real web engine under a display: A4 pages with the document's
// text, its scripts never run, nothing loaded beside its own file, and no temporary file left.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/document_print_page.h"
#include "backup/document_export.h"
#include "fakes/scoped_tmpdir.h"
#include "fakes/temp_folder.h"

namespace quorvelle::app {
namespace {

namespace fs = std::filesystem;

// The standard output of a command line.
std::string output_of(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    // fread gives 0 at end of output or on an error, and either ends the loop.
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, got);
    ::pclose(pipe);
    return out;
}

// For the shell command lines below. Nothing is escaped, so the path itself must hold no single
// quote.
std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// Runs the print on a worker, as the command's task does, while the main thread serves the page.
Result<std::string> print(QtDocumentPrinter& printer, const std::string& html, const fs::path& target) {
    // Holds an error until the worker has run. The worker writes it and the main thread reads it
    // only after join(), so it needs no lock.
    Result<std::string> result = std::unexpected(std::string("not run"));
    bool done = false;
    QEventLoop loop;
    std::thread worker([&] {
        result = backup::print_html_to_pdf(&printer, html, target);
        // Queued to the loop's thread, so `done` is set and read on the main thread alone, and
        // quit() cannot run before exec() has begun to handle events.
        QMetaObject::invokeMethod(&loop, [&] {
            done = true;
            loop.quit();
        }, Qt::QueuedConnection);
    });
    if (!done)
        loop.exec();
    // Joined only after the loop has ended; joining first would stop the main thread from serving
    // the page the worker waits for.
    worker.join();
    // The page's close was posted; let it run.
    QCoreApplication::processEvents();
    return result;
}

// Looks at the direct entries of both places, not at their subfolders, and matches the marker
// anywhere in a file name.
std::vector<std::string> print_leftovers(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::path& place : {folder, fs::temp_directory_path()}) {
        for (const auto& entry : fs::directory_iterator(place)) {
            if (entry.path().filename().string().find("document-print-") != std::string::npos)
                names.push_back(entry.path().string());
        }
    }
    return names;
}

class DocumentPrintTest : public ::testing::Test {
  protected:
    // QApplication keeps references to argc and argv, so they are static like the application
    // itself, which is made once per process and never deleted.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "document_print_tests";
        static char* argv[] = {name, nullptr};
        static QApplication* application = new QApplication(argc, argv);
        (void)application;
    }

    // The order matters: tmpdir is built from temp's path, and members are destroyed in reverse,
    // so the folder outlives both the setting and the printer.
    fakes::TempFolder temp;
    fakes::ScopedTmpdir tmpdir{temp.path() / "tmp"};
    QtDocumentPrinter printer;
};

TEST_F(DocumentPrintTest, PrintsTheDocumentOnA4WithoutRunningItsScripts) {
    const fs::path secret = temp.path() / "secret.txt";
    {
        std::FILE* file = std::fopen(secret.c_str(), "w");
        std::fputs("NEIGHBOURFILETEXT", file);
        std::fclose(file);
    }
    // Each part leaves a trace if it is handled wrongly: the script would replace the whole body
    // with SCRIPTRAN, and the frame would bring in the text of the secret file.
    const std::string html =
        "<!doctype html><html><head><meta charset=\"utf-8\"><style>body{background:#fde}</style></head><body>"
        "<h1>Weekly report</h1><p>周报 finished items</p>"
        "<script>document.body.innerHTML='<p>SCRIPTRAN</p>'</script>"
        "<iframe src=\"file://" + secret.string() + "\"></iframe>"
        "<img src=\"http://127.0.0.1:9/tracker.png\" alt=\"\">"
        "</body></html>";
    const fs::path target = temp.path() / "周报.pdf";
    auto bytes = print(printer, html, target);
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    ASSERT_TRUE(bytes->starts_with("%PDF-"));
    EXPECT_EQ(print_leftovers(temp.path()), std::vector<std::string>{});

    const fs::path pdf = temp.path() / "out.pdf";
    {
        std::FILE* file = std::fopen(pdf.c_str(), "wb");
        std::fwrite(bytes->data(), 1, bytes->size(), file);
        std::fclose(file);
    }
    const std::string info = output_of("pdfinfo " + quoted(pdf));
    const auto size_at = info.find("Page size:");
    ASSERT_NE(size_at, std::string::npos) << info;
    double width = 0;
    double height = 0;
    ASSERT_EQ(std::sscanf(info.c_str() + size_at, "Page size: %lf x %lf", &width, &height), 2) << info;
    // A4 is 210 x 297 mm, or 595.28 x 841.89 points at 72 to the inch, which rounds to 595 and
    // 842.
    EXPECT_EQ(std::lround(width), 595) << info;
    EXPECT_EQ(std::lround(height), 842) << info;

    // The first word's left edge, in points: the page keeps a margin of about 1 cm (28.3 pt).
    const std::string boxes = output_of("pdftotext -bbox " + quoted(pdf) + " -");
    const auto word = boxes.find("<word xMin=\"");
    ASSERT_NE(word, std::string::npos) << boxes;
    // The searched text `<word xMin="` is 12 characters long, so the number starts right after it,
    // and strtod stops at the closing quote.
    const double left = std::strtod(boxes.c_str() + word + 12, nullptr);
    EXPECT_GE(left, 28.0) << boxes;

    const std::string text = output_of("pdftotext " + quoted(pdf) + " -");
    EXPECT_NE(text.find("Weekly report"), std::string::npos) << text;
    EXPECT_NE(text.find("周报 finished items"), std::string::npos) << text;
    EXPECT_EQ(text.find("SCRIPTRAN"), std::string::npos) << text;
    EXPECT_EQ(text.find("NEIGHBOURFILETEXT"), std::string::npos) << text;
}

// One printer serves both rounds, so the second shows whether it prints its own document after an
// earlier one. Both write each.pdf, and "wb" empties it first, so no bytes of the first round
// remain.
TEST_F(DocumentPrintTest, EachPrintIsItsOwnPage) {
    for (const char* word : {"FIRSTDOC", "SECONDDOC"}) {
        const fs::path target = temp.path() / (std::string(word) + ".pdf");
        auto bytes = print(printer, std::string("<p>") + word + "</p>", target);
        ASSERT_TRUE(bytes.has_value()) << bytes.error();
        const fs::path pdf = temp.path() / "each.pdf";
        std::FILE* file = std::fopen(pdf.c_str(), "wb");
        std::fwrite(bytes->data(), 1, bytes->size(), file);
        std::fclose(file);
        const std::string text = output_of("pdftotext " + quoted(pdf) + " -");
        EXPECT_NE(text.find(word), std::string::npos) << text;
    }
    EXPECT_EQ(print_leftovers(temp.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace quorvelle::app
