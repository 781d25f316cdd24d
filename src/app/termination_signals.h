#pragma once

#include <functional>

#include <QObject>

class QSocketNotifier;

namespace quorvelle::app {

// Turns SIGTERM, SIGINT and SIGHUP into an orderly quit of the event loop, so the pages' storage is
// written out and the windows go away as on a normal exit (a session's logout sends SIGTERM). One per
// process; the handlers stay until it is destroyed.
class TerminationSignals : public QObject {
    Q_OBJECT
  public:
    // `hold_back` answers true to keep the program running (the end then goes its own way: the main page
    // saves and exits, within a bound).
    explicit TerminationSignals(std::function<bool()> hold_back = {}, QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when the handlers could not be installed (the signals then end the process as before).
    [[nodiscard]] bool installed() const { return notifier_ != nullptr; }

  private:
    void on_signal();

    std::function<bool()> hold_back_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace quorvelle::app
