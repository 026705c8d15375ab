// Connection: the byte stream to the agent that frames travel on, and
// SocketConnection, the one over a connected Unix-domain stream socket.
//
// Read delivers some bytes or an error; end of stream is error::ErrEOF()
// ("EOF"). Write sends a whole buffer as one unit: every byte is written
// before it returns, partial writes are retried, and no other Write's bytes
// can reach the stream in between. A peer that has gone away makes Write
// fail with an error value; it never raises SIGPIPE.
//
// Thread-safety: Write may be called from any number of threads at once
// (implementations serialise it per connection). Read is for one thread at
// a time, and may run alongside Write.
#ifndef TARNWICK_PLUGIN_COMMS_CONNECTION_H_
#define TARNWICK_PLUGIN_COMMS_CONNECTION_H_

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "error/error.h"
#include "sync/mutex.h"
#include "sync/thread_annotations.h"

namespace tarnwick::comms {

// What one Read delivered: `n` bytes, and the error that ended the stream
// or the call (null when none). Both may be set at once.
struct IOResult {
  std::size_t n = 0;
  error::Error err;
};

class Connection {
 public:
  virtual ~Connection() = default;

  // Reads up to buf.size() bytes into `buf`, waiting until at least one
  // byte or an error is there.
  // REQUIRES: !buf.empty().
  [[nodiscard]] virtual IOResult Read(std::span<char> buf) = 0;

  // Writes all of `data` as one unit; see the file comment.
  [[nodiscard]] virtual error::Error Write(std::string_view data) = 0;
};

// A connected stream socket, owned: the descriptor is closed with the
// object. Read errors read "read: <reason>", write errors "write: <reason>"
// with the system's reason in lower case ("write: broken pipe").
//
// Reads are buffered: one recv takes whatever the socket holds, up to
// kReadBufferSize bytes, so that a frame's two header words and a small body
// usually cost one system call, not three. Reads at least that large go
// straight to the caller's buffer once the buffered bytes are used up.
class SocketConnection final : public Connection {
 public:
  // Takes ownership of `fd` and makes sure it is close-on-exec. The socket
  // may be blocking or not.
  // REQUIRES: `fd` is a connected stream socket.
  explicit SocketConnection(int fd);
  ~SocketConnection() override;

  SocketConnection(const SocketConnection&) = delete;
  SocketConnection& operator=(const SocketConnection&) = delete;

  [[nodiscard]] IOResult Read(std::span<char> buf) override;
  [[nodiscard]] error::Error Write(std::string_view data) override EXCLUDES(writeMu_);

  int fd() const { return fd_; }

  // Bytes received and not yet read. A caller that waits for fd() to become
  // readable must look here first: buffered bytes do not wake poll(2).
  std::size_t Buffered() const { return readEnd_ - readPos_; }

  static constexpr std::size_t kReadBufferSize = 64 * 1024;

 private:
  // One recv into `buf`: bytes, or an error (end of stream included).
  IOResult recvInto(std::span<char> buf);

  const int fd_;
  sync::Mutex writeMu_;  // held from the first byte of a Write to its last

  // Bytes received and not yet delivered: readBuf_[readPos_, readEnd_).
  // Only the (single) reading thread touches these.
  std::unique_ptr<char[]> readBuf_;
  std::size_t readPos_ = 0;
  std::size_t readEnd_ = 0;
};

// Two connected sockets (socketpair(2), close-on-exec), each end owned by
// its connection; for tests and for peers in the same process.
struct SocketPair {
  std::unique_ptr<SocketConnection> a;
  std::unique_ptr<SocketConnection> b;
  error::Error err;
};
[[nodiscard]] SocketPair NewSocketPair();

}  // namespace tarnwick::comms

#endif  // TARNWICK_PLUGIN_COMMS_CONNECTION_H_
