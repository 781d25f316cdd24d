/*
 * Checks what reserve_devtools_port() makes of QTWEBENGINE_REMOTE_DEBUGGING: port 0 is replaced by
 * a concrete one that is held and written back to the variable, while a chosen port or an unset
 * variable stays as it is. The variable belongs to the whole process, so the fixture clears it
 * after each test.
 */
#include "app/devtools_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace quorvelle::app {
namespace {

// Binds 127.0.0.1:{port}, as a listening server with SO_REUSEADDR (what the engine does) or plainly;
// answers 0 or the errno.
int bind_loopback(std::uint16_t port, bool reuse_and_listen) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    if (reuse_and_listen)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Copied from errno before close(), which may overwrite it.
    int error = 0;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
        (reuse_and_listen && ::listen(fd, 1) != 0))
        error = errno;
    ::close(fd);
    return error;
}

class DevToolsPortTest : public ::testing::Test {
  protected:
    void TearDown() override { ::unsetenv("QTWEBENGINE_REMOTE_DEBUGGING"); }
};

TEST_F(DevToolsPortTest, PortZeroIsReservedForTheEngineAlone) {
    for (const char* asked : {"127.0.0.1:0", "0"}) {
        ::setenv("QTWEBENGINE_REMOTE_DEBUGGING", asked, 1);
        auto reservation = reserve_devtools_port();
        ASSERT_TRUE(reservation.has_value()) << reservation.error();
        ASSERT_TRUE(reservation->port().has_value()) << asked;
        const std::uint16_t port = *reservation->port();
        EXPECT_NE(port, 0);
        EXPECT_EQ(std::string(std::getenv("QTWEBENGINE_REMOTE_DEBUGGING")), "127.0.0.1:" + std::to_string(port));
        // Both binds run while the reservation is alive. Linux lets two sockets share a port when
        // both set SO_REUSEADDR and neither listens, so the plain bind fails and the second one
        // works.
        EXPECT_EQ(bind_loopback(port, false), EADDRINUSE) << "another process takes the port";
        EXPECT_EQ(bind_loopback(port, true), 0) << "the engine cannot listen on it";
    }
}

TEST_F(DevToolsPortTest, AChosenPortOrNoVariableIsLeftToTheEngine) {
    // Port 10 ends in the digit 0 without being port 0, and the IPv6 address passes because its
    // port is already chosen.
    for (const char* given : {"127.0.0.1:9222", "9222", "127.0.0.1:10", "[::1]:9222"}) {
        ::setenv("QTWEBENGINE_REMOTE_DEBUGGING", given, 1);
        auto reservation = reserve_devtools_port();
        ASSERT_TRUE(reservation.has_value()) << given;
        EXPECT_FALSE(reservation->port().has_value()) << given;
        EXPECT_EQ(std::string(std::getenv("QTWEBENGINE_REMOTE_DEBUGGING")), given);
    }
    ::unsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
    auto none = reserve_devtools_port();
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->port().has_value());
}

TEST_F(DevToolsPortTest, AnAddressThatIsNotIPv4IsRefused) {
    ::setenv("QTWEBENGINE_REMOTE_DEBUGGING", "localhost:0", 1);
    auto reservation = reserve_devtools_port();
    ASSERT_FALSE(reservation.has_value());
    EXPECT_EQ(reservation.error(), "QTWEBENGINE_REMOTE_DEBUGGING: \"localhost\" is not an IPv4 address");
}

}  // namespace
}  // namespace quorvelle::app
