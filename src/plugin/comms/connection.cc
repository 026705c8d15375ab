/*
 * SocketConnection owns a socket descriptor. Read serves bytes from an internal buffer that
 * recvInto refills, or receives straight into the caller's span when the buffer is empty and the
 * span holds at least kReadBufferSize bytes. recvInto and Write retry on EINTR and, for a
 * non-blocking socket, block in poll before retrying. Write holds writeMu_ for its whole loop, so
 * concurrent frames never interleave.
 */
#include "plugin/comms/connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "error/os_error.h"

namespace tarnwick::comms {
namespace {

// Waits until `fd` is ready for `events`; for sockets in non-blocking mode.
void waitFor(int fd, short events) {
  pollfd p{fd, events, 0};
  // A timeout of -1 waits without limit; only EINTR restarts the poll.
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace

SocketConnection::SocketConnection(int fd)
    : fd_(fd), readBuf_(std::make_unique_for_overwrite<char[]>(kReadBufferSize)) {
  // The flag is added only when missing; if F_GETFD fails, nothing is changed.
  const int flags = ::fcntl(fd_, F_GETFD);
  if (flags >= 0 && (flags & FD_CLOEXEC) == 0) ::fcntl(fd_, F_SETFD, flags | FD_CLOEXEC);
}

SocketConnection::~SocketConnection() {
  if (fd_ >= 0) ::close(fd_);
}

IOResult SocketConnection::Read(std::span<char> buf) {
  if (readPos_ == readEnd_) {
    // For example, a 64 KiB span with nothing buffered skips the copy.
    if (buf.size() >= kReadBufferSize) return recvInto(buf);
    IOResult r = recvInto(std::span<char>(readBuf_.get(), kReadBufferSize));
    // recvInto returns zero bytes only together with an error, so the buffer indices stay
    // untouched.
    if (r.n == 0) return r;
    readPos_ = 0;
    readEnd_ = r.n;
  }
  const std::size_t n = std::min(buf.size(), readEnd_ - readPos_);
  std::memcpy(buf.data(), readBuf_.get() + readPos_, n);
  readPos_ += n;
  return {n, nullptr};
}

IOResult SocketConnection::recvInto(std::span<char> buf) {
  for (;;) {
    const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
    if (n > 0) return {static_cast<std::size_t>(n), nullptr};
    if (n == 0) return {0, error::ErrEOF()};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      waitFor(fd_, POLLIN);
      continue;
    }
    return {0, error::SyscallError("read", errno)};
  }
}

error::Error SocketConnection::Write(std::string_view data) {
  sync::MutexLock lock(&writeMu_);
  std::size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL: a peer that has gone away gives EPIPE, not SIGPIPE.
    const ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      waitFor(fd_, POLLOUT);
      continue;
    }
    return error::SyscallError("write", errno);
  }
  return nullptr;
}

SocketPair NewSocketPair() {
  int fds[2];
  // SOCK_CLOEXEC sets the flag at creation, so the constructor's check changes nothing.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    return {nullptr, nullptr, error::SyscallError("socketpair", errno)};
  }
  return {std::make_unique<SocketConnection>(fds[0]), std::make_unique<SocketConnection>(fds[1]),
          nullptr};
}

}  // namespace tarnwick::comms
