#include "plugin/comms/connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace tarnwick::comms {
namespace {

// "op: reason", the reason being the system's text with its first letter in
// lower case ("write: broken pipe").
errs::Error sysError(std::string_view op, int errnum) {
  std::string reason = std::generic_category().message(errnum);
  // Only a capital that starts a word in lower case changes ("Broken pipe"),
  // so that "I/O error" keeps its form.
  if (reason.size() > 1 && reason[0] >= 'A' && reason[0] <= 'Z' && reason[1] >= 'a' &&
      reason[1] <= 'z') {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  std::string text(op);
  text += ": ";
  text += reason;
  return errs::Plain(std::move(text));
}

// Waits until `fd` is ready for `events`; for sockets in non-blocking mode.
void waitFor(int fd, short events) {
  pollfd p{fd, events, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace

SocketConnection::SocketConnection(int fd) : fd_(fd) {
  const int flags = ::fcntl(fd_, F_GETFD);
  if (flags >= 0 && (flags & FD_CLOEXEC) == 0) ::fcntl(fd_, F_SETFD, flags | FD_CLOEXEC);
}

SocketConnection::~SocketConnection() {
  if (fd_ >= 0) ::close(fd_);
}

IOResult SocketConnection::Read(std::span<char> buf) {
  for (;;) {
    const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
    if (n > 0) return {static_cast<std::size_t>(n), nullptr};
    if (n == 0) return {0, errs::ErrEOF()};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      waitFor(fd_, POLLIN);
      continue;
    }
    return {0, sysError("read", errno)};
  }
}

errs::Error SocketConnection::Write(std::string_view data) {
  std::lock_guard<std::mutex> lock(writeMu_);
  std::size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL: a peer that has gone away gives EPIPE, not SIGPIPE.
    const ssize_t n = ::send(fd_, data.data() + done, data.size() - done, 0);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      waitFor(fd_, POLLOUT);
      continue;
    }
    return sysError("write", errno);
  }
  return nullptr;
}

SocketPair NewSocketPair() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    return {nullptr, nullptr, sysError("socketpair", errno)};
  }
  return {std::make_unique<SocketConnection>(fds[0]), std::make_unique<SocketConnection>(fds[1]),
          nullptr};
}

}  // namespace tarnwick::comms
