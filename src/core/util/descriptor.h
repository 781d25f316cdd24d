#pragma once

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quorvelle::util {

// An open file descriptor, closed on every path out.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { (void)close(); }
    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool valid() const { return fd_ >= 0; }
    // Closes now; the system's code when closing failed.
    std::error_code close() {
        if (fd_ < 0)
            return {};
        const int result = ::close(fd_);
        fd_ = -1;
        return result == 0 ? std::error_code() : std::error_code(errno, std::system_category());
    }

  private:
    int fd_;
};

}  // namespace quorvelle::util
