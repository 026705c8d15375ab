/*
 * Plays the listening end of a Unix stream socket. The constructor makes a private directory and
 * binds agent.sock in it. Accept takes one connection into conn_, and Send, SendRaw, Next,
 * ReadToEnd and Close all work on that connection, so Accept must succeed first. A frame is an
 * 8-byte header of two 32-bit values in host byte order, the data type and then the body length,
 * followed by the body. Reads wait with poll against a deadline, and readFull keeps reading until
 * the whole header or body has arrived.
 */
#include "support/socket_peer.h"

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>

namespace tarnwick::testing {

SocketPeer::SocketPeer() {
  char tmpl[] = "/tmp/tarnwick-peer-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return;
  dir_ = tmpl;
  const std::string path = dir_ + "/agent.sock";
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // strncpy leaves the last byte of the zeroed sun_path untouched, so the path always ends in a
  // terminator.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  // path_ is set only once socket, bind and listen have all succeeded, so an empty path() marks
  // any failure. dir_ is kept either way so that the destructor still removes the directory.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 4) != 0) {
    return;
  }
  path_ = path;
}

SocketPeer::~SocketPeer() {
  Close();
  if (listener_ >= 0) ::close(listener_);
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

bool SocketPeer::Accept(std::chrono::milliseconds timeout) {
  pollfd p{listener_, POLLIN, 0};
  // Only a readable listener makes poll return 1. A timeout (0) or an error (-1) makes Accept fail
  // without calling accept4.
  if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return false;
  conn_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  return conn_ >= 0;
}

bool SocketPeer::Send(const std::string& body) {
  // Example: body "ab" on a little-endian host gives the header 01 00 00 00 02 00 00 00, followed
  // by the two bytes.
  std::string frame(8, '\0');
  const std::uint32_t dataType = 1;
  const auto length = static_cast<std::uint32_t>(body.size());
  std::memcpy(frame.data(), &dataType, 4);
  std::memcpy(frame.data() + 4, &length, 4);
  frame += body;
  return SendRaw(frame);
}

bool SocketPeer::SendRaw(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE. After a short
    // send, the loop resumes at the first unsent byte.
    const ssize_t n = ::send(conn_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> SocketPeer::Next(std::chrono::milliseconds timeout) {
  // A zero timeout leaves the deadline at the clock's epoch, which readFull takes as no deadline.
  const Clock::time_point deadline =
      timeout.count() > 0 ? Clock::now() + timeout : Clock::time_point();
  char header[8];
  if (!readFull(header, sizeof header, deadline)) return std::nullopt;
  std::uint32_t dataType = 0;
  std::uint32_t length = 0;
  std::memcpy(&dataType, header, 4);
  std::memcpy(&length, header + 4, 4);
  // A wrong data type returns before the body is read, so those bytes remain on the stream.
  if (dataType != 1) return std::nullopt;
  std::string body(length, '\0');
  if (!readFull(body.data(), length, deadline)) return std::nullopt;
  return body;
}

std::optional<std::string> SocketPeer::ReadToEnd(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  std::string out;
  char buf[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{conn_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready != 1) return std::nullopt;
    const ssize_t got = ::read(conn_, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    // A read of 0 bytes is the end of the stream and returns everything gathered. An expired
    // deadline returns nullopt instead, and the gathered bytes are dropped.
    if (got == 0) return out;
    out.append(buf, static_cast<std::size_t>(got));
  }
}

void SocketPeer::Close() {
  if (conn_ >= 0) ::close(conn_);
  conn_ = -1;
}

bool SocketPeer::readFull(char* buf, std::size_t n, Clock::time_point deadline) {
  while (n > 0) {
    int waitMs = -1;
    // The wait is recomputed on each pass from one deadline, so the header and body together stay
    // within a single timeout.
    if (deadline != Clock::time_point()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      waitMs = static_cast<int>(left.count());
    }
    pollfd p{conn_, POLLIN, 0};
    const int ready = ::poll(&p, 1, waitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready != 1) return false;
    const ssize_t got = ::read(conn_, buf, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buf += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace tarnwick::testing
