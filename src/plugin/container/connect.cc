#include "plugin/container/connect.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "errs/errors.h"

namespace tarnwick::container {
namespace {

using Clock = std::chrono::steady_clock;

// Fills `addr` for `path`; false when the path does not fit.
bool MakeAddress(const std::string& path, sockaddr_un* addr, socklen_t* len) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  const bool abstract = !path.empty() && path[0] == '@';
  // A file path needs room for its terminating zero byte; an abstract name
  // does not.
  const std::size_t room = sizeof addr->sun_path - (abstract ? 0 : 1);
  if (path.size() > room) return false;
  std::memcpy(addr->sun_path, path.data(), path.size());
  if (abstract) addr->sun_path[0] = '\0';
  *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 0 : 1));
  return true;
}

// One attempt, allowed at most `budget` of its own.
types::UniqueFd TryConnect(const sockaddr_un& addr, socklen_t len, Clock::duration budget) {
  types::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return {};
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
    if (errno != EINPROGRESS && errno != EAGAIN) return {};
    pollfd p{fd.get(), POLLOUT, 0};
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(budget).count();
    if (::poll(&p, 1, static_cast<int>(ms > 0 ? ms : 0)) != 1) return {};
    int soerr = 0;
    socklen_t sl = sizeof soerr;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &soerr, &sl) != 0 || soerr != 0) return {};
  }
  // The connection itself is used with blocking reads and writes.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return {};
  return fd;
}

}  // namespace

Connected getConnection(const std::string& path, types::Duration timeout) {
  const auto limit = std::chrono::nanoseconds(timeout.ns);
  const auto deadline = Clock::now() + limit;
  sockaddr_un addr{};
  socklen_t len = 0;
  const bool fits = MakeAddress(path, &addr, &len);
  while (Clock::now() < deadline) {
    if (fits) {
      if (types::UniqueFd fd = TryConnect(addr, len, limit)) return {std::move(fd), nullptr};
    }
    // No pause: the agent is expected to be listening already, and a
    // plugin that starts while the agent sets up connects at once.
  }
  // Whole seconds plus the remaining nanoseconds, so that 3 s reads 3.00.
  const std::int64_t whole = timeout.ns / types::Duration::kSecond;
  const std::int64_t rest = timeout.ns % types::Duration::kSecond;
  const double seconds = static_cast<double>(whole) + static_cast<double>(rest) / 1e9;
  return {types::UniqueFd(),
          errs::Wrapf(errs::errTimeoutOccurred,
                      "timeout occurred after %.2f seconds while trying to create a connection",
                      seconds)};
}

}  // namespace tarnwick::container
