// Reading a 40 MiB RTF through `read_clipboard_document_rtf` in chunks, as a paste does, against one read
// of it from the clipboard, in alternating pairs. The clipboard copies the whole data on every read, as
// X11 transfers it, so a reader that went back to it for every chunk would be quadratic. The median of
// the paired ratios is printed with its minimum and maximum.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pairs.h"
#include "attachments/rich_clipboard_commands.h"
#include "fakes/fake_app.h"
#include "fakes/fake_clipboard.h"
#include "fakes/fake_replies.h"
#include "notes/rich_clipboard.h"
#include "util/task_pool.h"

namespace {

using namespace quorvelle;
using Clock = std::chrono::steady_clock;

double seconds_of(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

}  // namespace

int main() {
    std::string rtf = "{\\rtf1\\ansi ";
    rtf.resize(notes::kRtfMaxBytes - 1, '0');
    rtf += '}';
    auto clipboard = std::make_shared<fakes::FakeClipboard>();
    fakes::FakeApp app;
    app.registry.manage(std::make_shared<notes::RtfClipboardReader>(clipboard));
    util::TaskPool pool{1};
    commands::Dispatcher dispatcher{app, pool, {attachments::read_clipboard_document_rtf_command()}};

    const auto call = [&](commands::Json args) {
        fakes::ReplyRecorder replies;
        fakes::bridge_invoke(dispatcher, fakes::make_invocation("read_clipboard_document_rtf", std::move(args), "main", replies));
        if (!replies.wait_for(1))
            fail("a chunk failed");
        commands::Outcome outcome = std::move(replies.outcomes().at(0));
        if (!outcome.ok || !outcome.ready_json)
            fail("a chunk failed");
        return std::move(*outcome.ready_json);
    };
    // The record's last members, after the data: "nextOffset":N,"sequence":S,"done":B}.
    const auto tail = [](const std::string& record) {
        return commands::Json::parse("{" + record.substr(record.rfind(",\"nextOffset\":") + 1));
    };
    std::size_t chunks = 0;
    const auto paste = [&] {
        clipboard->put(u"文档", rtf);  // a new copy each round, so the first chunk reads it again
        std::size_t length = 0;
        chunks = 0;
        std::string record = call({{"expectedText", "文档"}});
        for (;;) {
            ++chunks;
            const commands::Json end = tail(record);
            length = end["nextOffset"].get<std::size_t>();
            if (end["done"].get<bool>())
                break;
            record = call({{"expectedText", ""}, {"offset", end["nextOffset"]}, {"sequence", end["sequence"]}});
        }
        if (length != rtf.size())
            fail("the paste lost bytes");
    };
    const auto one_read = [&] {
        if (auto read = clipboard->rtf(); !read || !*read || (*read)->size() != rtf.size())
            fail("the clipboard read failed");
    };

    const int pairs = bench::pairs_to_run(7);
    paste();
    one_read();
    std::vector<double> ratios, paste_seconds, read_seconds;
    for (int pair = 0; pair < pairs; ++pair) {
        double pasted = 0;
        double read = 0;
        if (pair % 2 == 0) {
            pasted = seconds_of(paste);
            read = seconds_of(one_read);
        } else {
            read = seconds_of(one_read);
            pasted = seconds_of(paste);
        }
        paste_seconds.push_back(pasted);
        read_seconds.push_back(read);
        ratios.push_back(pasted / read);
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    const double ratio = median(ratios);
    std::printf("reading a 40 MiB RTF through the command in %zu chunks %.1f ms, one clipboard read of it %.1f ms\n",
                chunks, median(paste_seconds) * 1e3, median(read_seconds) * 1e3);
    std::printf("  ratio %.3fx (min %.3f, max %.3f, %d pairs)  goal <= 3x: %s\n", ratio, *low, *high, pairs,
                ratio <= 3.0 ? "MET" : "NOT MET");
    return 0;
}
