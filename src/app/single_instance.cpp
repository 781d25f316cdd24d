#include "app/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <fmt/core.h>

namespace quorvelle::app {

namespace {

constexpr auto kLookInterval = std::chrono::milliseconds(25);
constexpr auto kLookLimit = std::chrono::milliseconds(2000);
constexpr int kSendLimitMs = 5000;
constexpr char kTaken = 1;
constexpr char kRefused = 0;

std::string runtime_folder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0')
        return runtime;
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString();
}

}  // namespace

SingleInstance::SingleInstance(int lock_fd, SecondStart on_second_start)
    : lock_fd_(lock_fd), on_second_start_(std::move(on_second_start)) {}

SingleInstance::~SingleInstance() {
    if (server_ != nullptr)
        server_->close();
    // The lock goes with the descriptor; the socket file is removed by the server.
    ::close(lock_fd_);
}

Result<int> send_hand_over(const std::string& path, const std::string& text) {
    QLocalSocket socket;
    const auto first_look = std::chrono::steady_clock::now();
    while (true) {
        socket.connectToServer(QString::fromStdString(path));
        if (socket.waitForConnected(static_cast<int>(kLookInterval.count())))
            break;
        if (std::chrono::steady_clock::now() - first_look >= kLookLimit)
            return std::unexpected(std::string(shell::kInstanceNotReady));
        std::this_thread::sleep_for(kLookInterval);
    }
    const auto frame = shell::hand_over_frame(text);
    socket.write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
    const auto sent_at = std::chrono::steady_clock::now();
    auto left = [&] {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent_at);
        return static_cast<int>(std::max<std::int64_t>(kSendLimitMs - spent.count(), 1));
    };
    while (socket.bytesToWrite() > 0 && socket.state() == QLocalSocket::ConnectedState) {
        // The running copy answers a refused frame early and may close before reading it whole.
        if (socket.bytesAvailable() > 0 || !socket.waitForBytesWritten(left()))
            break;
    }
    while (socket.bytesAvailable() == 0) {
        if (!socket.waitForReadyRead(left()))
            break;
    }
    char reply = 0;
    if (socket.read(&reply, 1) != 1)
        return std::unexpected(fmt::format(fmt::runtime(shell::kInstanceUnreachableTemplate),
                                           "消息转交失败或超时，系统未提供错误码"));
    return static_cast<int>(static_cast<unsigned char>(reply));
}

Result<std::unique_ptr<SingleInstance>> SingleInstance::init(const std::string& app_id,
                                                             const std::vector<std::string>& args,
                                                             SecondStart on_second_start) {
    const std::string folder = runtime_folder();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string lock_path = folder + "/" + fmt::format(fmt::runtime(shell::kInstanceLockTemplate), app_id);
    const std::string socket_path = folder + "/" + fmt::format(fmt::runtime(shell::kInstanceSocketTemplate), app_id);
    const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        return std::unexpected(fmt::format(fmt::runtime(shell::kInstanceLockFailedTemplate), error, std::strerror(error)));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK)
            return std::unexpected(
                fmt::format(fmt::runtime(shell::kInstanceLockFailedTemplate), error, std::strerror(error)));
        std::error_code no_cwd;
        const std::string cwd = std::filesystem::current_path(no_cwd).string();
        auto reply = send_hand_over(socket_path, shell::hand_over_text(cwd, args));
        if (!reply)
            return std::unexpected(std::move(reply.error()));
        if (*reply != 1)
            return std::unexpected(fmt::format(fmt::runtime(shell::kInstanceRefusedTemplate), *reply));
        std::fflush(nullptr);
        ::_exit(0);
    }
    std::unique_ptr<SingleInstance> guard(new SingleInstance(fd, std::move(on_second_start)));
    // A socket left by a copy that crashed: ours to remove, since we hold the lock.
    QLocalServer::removeServer(QString::fromStdString(socket_path));
    guard->server_ = new QLocalServer(guard.get());
    guard->server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!guard->server_->listen(QString::fromStdString(socket_path)))
        return std::unexpected(fmt::format("无法创建应用启动锁（{}）：{}", socket_path,
                                           guard->server_->errorString().toStdString()));
    QObject::connect(guard->server_, &QLocalServer::newConnection, guard.get(), &SingleInstance::on_connection);
    return guard;
}

void SingleInstance::on_connection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] { on_readable(socket); });
        on_readable(socket);
    }
}

void SingleInstance::on_readable(QLocalSocket* socket) {
    // After the answer the rest is dropped; the later copy closes once it has read the answer.
    if (socket->property("answered").toBool()) {
        (void)socket->readAll();
        return;
    }
    auto answer = [socket](char reply) {
        socket->setProperty("answered", true);
        socket->write(&reply, 1);
        socket->flush();
    };
    if (socket->bytesAvailable() < static_cast<qint64>(shell::kHandOverHeaderBytes))
        return;
    const QByteArray header = socket->peek(shell::kHandOverHeaderBytes);
    const auto length = shell::hand_over_length(
        std::span(reinterpret_cast<const std::uint8_t*>(header.constData()), shell::kHandOverHeaderBytes));
    if (!length) {
        answer(kRefused);
        (void)socket->readAll();
        return;
    }
    if (socket->bytesAvailable() < static_cast<qint64>(shell::kHandOverHeaderBytes + *length))
        return;
    socket->skip(shell::kHandOverHeaderBytes);
    const QByteArray text = socket->read(static_cast<qint64>(*length));
    auto hand_over = shell::read_hand_over(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    if (!hand_over || !on_second_start_) {
        answer(kRefused);
        return;
    }
    answer(kTaken);
    on_second_start_(hand_over->args, hand_over->working_folder);
}

}  // namespace quorvelle::app
