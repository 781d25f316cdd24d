#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

#include "shell/single_instance.h"
#include "util/result.h"

class QLocalServer;
class QLocalSocket;

namespace quorvelle::app {

// The guard that keeps one copy of the program per user session: an exclusive lock on
// "$XDG_RUNTIME_DIR/{id}-sim" and, in the first copy, a local socket "$XDG_RUNTIME_DIR/{id}-sic" that
// takes the hand-over of a later copy. Lives on the main thread.
class SingleInstance final : public QObject {
    Q_OBJECT
  public:
    using SecondStart = std::function<void(const std::vector<std::string>& args, const std::string& cwd)>;

    ~SingleInstance() override;

    // In the first copy: the guard, listening. In a later copy: ends the process with 0 once the running
    // copy took the hand-over, else the error text.
    [[nodiscard]] static Result<std::unique_ptr<SingleInstance>> init(const std::string& app_id,
                                                                      const std::vector<std::string>& args,
                                                                      SecondStart on_second_start);

  private:
    SingleInstance(int lock_fd, SecondStart on_second_start);
    void on_connection();
    void on_readable(QLocalSocket* socket);

    int lock_fd_;
    SecondStart on_second_start_;
    QLocalServer* server_ = nullptr;
};

// A later copy's side of the hand-over over the socket at `path`: the running copy's one-byte answer, or
// the error text of an unreachable one.
[[nodiscard]] Result<int> send_hand_over(const std::string& path, const std::string& text);

}  // namespace quorvelle::app
