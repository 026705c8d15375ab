// A stand-in for the agent's side of the protocol, for end-to-end tests of
// the real plugin binary. Frames are built and parsed here with an
// independent JSON library, not with the codec under test, so that the two
// cannot agree on a mistake.
#ifndef TARNWICK_TESTS_SUPPORT_FAKE_AGENT_H_
#define TARNWICK_TESTS_SUPPORT_FAKE_AGENT_H_

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/socket_peer.h"

namespace tarnwick::testing {

class FakeAgent {
 public:
  FakeAgent();  // makes a private directory and a listening socket in it
  ~FakeAgent();

  // Starts the plugin binary with `args` after the program path (by default
  // the socket path), with `env` added to the environment.
  // Each descriptor in `closed` (0, 1 or 2) is closed when the plugin starts.
  void Start(std::vector<std::string> args = {}, std::vector<std::string> env = {},
             std::vector<int> closed = {});
  void StartWithSocketArg() { Start({socket_path}); }

  // Starts the plugin with a /tmp of its own: in a mount namespace of the
  // plugin's own, `privateTmp` (a directory of the test's) is mounted on
  // /tmp, and the plugin reaches the socket through a link in it. What the
  // plugin writes to /tmp lands in `privateTmp`, and nothing of the
  // machine's /tmp is touched. `softOpenFiles`, when not 0, is the soft
  // open-file limit the plugin is started with.
  // REQUIRES: PrivateTmpAvailable().
  void StartWithPrivateTmp(const std::string& privateTmp, rlim_t softOpenFiles = 0);

  // Accepts the plugin's connection; false on timeout.
  bool Accept(std::chrono::milliseconds timeout = std::chrono::seconds(5));

  void SendRaw(const std::string& bytes);
  void Send(std::uint32_t type, const std::string& body);
  void Send(const nlohmann::json& body);  // type taken from body["type"]

  // The next frame's body, parsed; nullopt on timeout or end of stream.
  std::optional<nlohmann::json> Next(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The next frame's raw body.
  std::optional<std::string> NextRaw(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Skips log frames until a non-log frame arrives; collects the logs.
  std::optional<nlohmann::json> NextResponse(
      std::vector<nlohmann::json>* logs = nullptr,
      std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Every byte the plugin still sends, up to the end of the stream.
  std::optional<std::string> RestOfStream(
      std::chrono::milliseconds timeout = std::chrono::seconds(10));

  void CloseConnection();

  // Waits for the plugin to exit; returns its wait status, or nullopt.
  std::optional<int> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::string Stderr() const;

  pid_t pid() const { return pid_; }
  std::string dir;
  std::string socket_path;

 private:
  SocketPeer peer_;
  pid_t pid_ = -1;
};

// Whether this process may give a child a mount namespace with a /tmp of
// its own (root, and a kernel and sandbox that allow it).
bool PrivateTmpAvailable();

// Log frame helpers.
bool IsLog(const nlohmann::json& j);
nlohmann::json Log(std::uint32_t severity, const std::string& message);

// Private options as the agent sends them in a Configure Request (its JSON
// form of the configuration tree): a TARNWICK node holding one node per
// option, on lines 1, 2, 3, ... in the order given, each value in base64.
nlohmann::json PrivateOptionsJson(const std::vector<std::pair<std::string, std::string>>& opts);

// The plugin program under test: the build's, or the one named by the
// environment variable TARNWICK_TEST_PLUGIN (a release program, say).
std::string PluginBinary();
std::string SimToolBinary();

}  // namespace tarnwick::testing

#endif  // TARNWICK_TESTS_SUPPORT_FAKE_AGENT_H_
