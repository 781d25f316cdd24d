#pragma once

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include <QApplication>

#include "commands/app_handle.h"

namespace quorvelle::app::testing {

// A test name from a case's text: letters and digits kept, the rest one "_", the index in front.
inline std::string case_name(std::size_t index, std::string_view text) {
    // The index keeps names unique when two cases share a text: index 4 with "plugin:app|name"
    // gives "c4_plugin_app_name".
    std::string name = "c" + std::to_string(index) + "_";
    for (char c : text) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // Looking at the last character is fine from the start, since the prefix is never empty. A
        // run of other characters, including the bytes of a non-ASCII one, shrinks to one
        // underscore.
        if (keep) {
            name.push_back(c);
        } else if (name.back() != '_') {
            name.push_back('_');
        }
    }
    // Stops at the index digits at the latest, so a text without letters or digits leaves just
    // "c3", for example.
    while (name.back() == '_')
        name.pop_back();
    return name;
}

// One QApplication for the whole test program, on the offscreen platform unless told otherwise.
inline QApplication& test_application() {
    // QApplication takes argc by reference and goes on using argv, so both must live as long as
    // the application; hence static storage.
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* application = [] {
        // Has to happen before the constructor below, which is where Qt picks its platform plugin.
        if (std::getenv("QT_QPA_PLATFORM") == nullptr)
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *application;
}

// Windows that exist nowhere: the framework's commands under test do not reach core's window host.
class NoWindowHost final : public platform::WindowHost {
  public:
    [[nodiscard]] bool exists(std::string_view) const override { return false; }
    [[nodiscard]] std::vector<std::string> labels() const override { return {}; }
    void close(std::string_view) override {}
    void destroy(std::string_view) override {}
    std::expected<void, std::string> show(std::string_view) override { return missing(); }
    std::expected<void, std::string> hide(std::string_view) override { return missing(); }
    std::expected<void, std::string> minimize(std::string_view) override { return missing(); }
    std::expected<void, std::string> set_focus(std::string_view) override { return missing(); }
    std::expected<void, std::string> set_size(std::string_view, int, int) override { return missing(); }
    std::expected<void, std::string> set_min_size(std::string_view, int, int) override { return missing(); }
    std::expected<void, std::string> set_position(std::string_view, int, int) override { return missing(); }
    std::expected<void, std::string> set_always_on_top(std::string_view, bool) override { return missing(); }
    std::expected<void, std::string> set_resizable(std::string_view, bool) override { return missing(); }
    std::expected<void, std::string> set_skip_taskbar(std::string_view, bool) override { return missing(); }
    // The only error with a text of its own; the other failing operations share missing().
    [[nodiscard]] std::expected<platform::Rect, std::string> cursor_monitor_work_area() const override {
        return std::unexpected(std::string("no monitor"));
    }

  private:
    static std::expected<void, std::string> missing() { return std::unexpected(std::string("no window")); }
};

// An application handle whose main thread is the calling one.
class InlineAppHandle final : public commands::AppHandle {
  public:
    [[nodiscard]] commands::StateRegistry& states() override { return states_; }
    [[nodiscard]] platform::WindowHost& windows() override { return host_; }
    void emit(std::string_view, const nlohmann::json&) override {}
    void emit_to(std::string_view, std::string_view, const nlohmann::json&) override {}
    // The work has finished when this returns, on whichever thread called it, so both variants
    // behave alike.
    void run_on_main(std::function<void()> work) override { work(); }
    void run_on_main_and_wait(std::function<void()> work) override { work(); }
    [[nodiscard]] bool on_main_thread() const override { return true; }

  private:
    commands::StateRegistry states_;
    NoWindowHost host_;
};

}  // namespace quorvelle::app::testing
