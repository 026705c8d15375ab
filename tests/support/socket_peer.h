// SocketPeer: the agent's end of the socket, for tests that run the request
// handler in this process and for the stand-in agent that runs the plugin
// binary. It listens on a socket in a private directory, accepts the
// plugin's connection and moves whole frames (data type 1, the body's
// length, the body) in both directions, with its own framing code so that
// it cannot share a mistake with the code under test. The destructor closes
// both descriptors and removes the directory with all that tests put in it.
#ifndef TARNWICK_TESTS_SUPPORT_SOCKET_PEER_H_
#define TARNWICK_TESTS_SUPPORT_SOCKET_PEER_H_

#include <chrono>
#include <optional>
#include <string>

namespace tarnwick::testing {

class SocketPeer {
 public:
  SocketPeer();  // makes the directory and the listening socket
  ~SocketPeer();
  SocketPeer(const SocketPeer&) = delete;
  SocketPeer& operator=(const SocketPeer&) = delete;

  // The path the plugin is given; empty if set-up failed.
  const std::string& path() const { return path_; }
  // The private directory holding the socket.
  const std::string& dir() const { return dir_; }

  // Accepts the handler's connection; false on timeout.
  bool Accept(std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // Sends `body` as one frame; false if it could not be written whole.
  bool Send(const std::string& body);
  // Sends `bytes` as they are (for frames made wrong on purpose).
  bool SendRaw(const std::string& bytes);

  // The next frame's body; nullopt at the end of the stream, on a data type
  // other than 1, or when `timeout` passes first (a zero timeout waits for
  // as long as it takes).
  std::optional<std::string> Next(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Every byte still to come, up to the end of the stream; nullopt when
  // `timeout` passes first. For checking that nothing but frames was sent.
  std::optional<std::string> ReadToEnd(std::chrono::milliseconds timeout);

  // Closes the connection: the handler reads the end of the stream.
  void Close();

 private:
  using Clock = std::chrono::steady_clock;
  // Fills `buf`; a deadline of Clock's epoch means none.
  bool readFull(char* buf, std::size_t n, Clock::time_point deadline);

  std::string dir_;
  std::string path_;
  int listener_ = -1;
  int conn_ = -1;
};

}  // namespace tarnwick::testing

#endif  // TARNWICK_TESTS_SUPPORT_SOCKET_PEER_H_
