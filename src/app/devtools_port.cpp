/*
 * Turns a request for port 0 into a concrete port by binding a socket, asking the kernel which
 * port it got and writing that back into the environment. The socket then lives in a move-only
 * object whose destructor closes it. The call has to come before the web engine reads the
 * variable.
 */
#include "app/devtools_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace quorvelle::app {

namespace {

constexpr const char* kVariable = "QTWEBENGINE_REMOTE_DEBUGGING";

}  // namespace

// The source is left with -1, so just one object closes the socket.
DevToolsPortReservation::DevToolsPortReservation(DevToolsPortReservation&& other) noexcept
    : socket_(std::exchange(other.socket_, -1)), port_(std::exchange(other.port_, std::nullopt)) {}

DevToolsPortReservation& DevToolsPortReservation::operator=(DevToolsPortReservation&& other) noexcept {
    if (this != &other) {
        if (socket_ >= 0)
            ::close(socket_);
        socket_ = std::exchange(other.socket_, -1);
        port_ = std::exchange(other.port_, std::nullopt);
    }
    return *this;
}

DevToolsPortReservation::~DevToolsPortReservation() {
    if (socket_ >= 0)
        ::close(socket_);
}

Result<DevToolsPortReservation> reserve_devtools_port() {
    const char* value = std::getenv(kVariable);
    if (value == nullptr)
        return DevToolsPortReservation{};
    const std::string_view text(value);
    std::string address = "127.0.0.1";
    if (text != "0") {
        // "localhost:0" passes this test but fails as an address below, while "localhost:9222" is
        // left untouched.
        const auto colon = text.rfind(':');
        if (colon == std::string_view::npos || text.substr(colon + 1) != "0")
            return DevToolsPortReservation{};
        address = std::string(text.substr(0, colon));
    }
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = 0;
    if (::inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1)
        return std::unexpected(fmt::format("{}: \"{}\" is not an IPv4 address", kVariable, address));

    // From here the reservation owns the socket, so each error return below closes it.
    DevToolsPortReservation reservation;
    reservation.socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (reservation.socket_ < 0)
        return std::unexpected(fmt::format("{}: no socket: {}", kVariable, std::strerror(errno)));
    const int on = 1;
    // Binding to port 0 lets the kernel choose; getsockname then overwrites `where` with the
    // chosen port, in network byte order.
    socklen_t length = sizeof where;
    if (::setsockopt(reservation.socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(reservation.socket_, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
        ::getsockname(reservation.socket_, reinterpret_cast<sockaddr*>(&where), &length) != 0)
        return std::unexpected(fmt::format("{}: no free port on {}: {}", kVariable, address, std::strerror(errno)));
    reservation.port_ = ntohs(where.sin_port);
    const std::string named = fmt::format("{}:{}", address, *reservation.port_);
    ::setenv(kVariable, named.c_str(), 1);
    return reservation;
}

}  // namespace quorvelle::app
