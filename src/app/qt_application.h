#pragma once

#include <memory>

class QApplication;

namespace quorvelle::app {

// The QApplication, made on first need: the command-line modes run without a display, so nothing
// makes one until a dialog or the application itself needs it. Owned by main().
class LazyApplication {
  public:
    LazyApplication(int& argc, char** argv);
    ~LazyApplication();
    LazyApplication(const LazyApplication&) = delete;
    LazyApplication& operator=(const LazyApplication&) = delete;

    // Makes the application on the first call: names it for the data folders ("cn.tivelark.desktop"),
    // gives it the application icon and keeps it running while no window is visible.
    QApplication& get();
    [[nodiscard]] bool exists() const { return application_ != nullptr; }

  private:
    int& argc_;
    char** argv_;
    std::unique_ptr<QApplication> application_;
};

}  // namespace quorvelle::app
