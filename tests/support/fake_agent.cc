/*
 * Runs the plugin binary as a child process and stands in for the agent at the other end of its
 * socket, with `peer_` owning the listening socket and its directory. A test calls Start or
 * StartWithPrivateTmp, then Accept, and only then exchanges frames through Send and Next, which go
 * through `peer_` as JSON text. Both starts send the child's standard error to `dir`/stderr, which
 * Stderr reads back. `pid_` is shared by the start, Wait and the destructor: Wait clears it once
 * the child is reaped, and otherwise the destructor kills and reaps the child.
 */
#include "support/fake_agent.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tarnwick::testing {

using Clock = std::chrono::steady_clock;

std::string PluginBinary() {
  // A value that is set but empty counts as unset, so the build directory's program is used.
  if (const char* other = std::getenv("TARNWICK_TEST_PLUGIN"); other != nullptr && *other != '\0') {
    return other;
  }
  return std::string(TARNWICK_BINARY_DIR) + "/tarnwick";
}
std::string SimToolBinary() {
  return std::string(TARNWICK_BINARY_DIR) + "/tools/azcmagent-sim/azcmagent-sim";
}

// An empty path from `peer_` means it could not listen; `dir` and `socket_path` are copied out so
// that tests and the start methods can use them.
FakeAgent::FakeAgent() {
  if (peer_.path().empty()) throw std::runtime_error("cannot listen on a socket in /tmp");
  dir = peer_.dir();
  socket_path = peer_.path();
}

// `pid_` stays positive only while a started child has not been reaped by Wait; it is killed and
// reaped here so that no plugin or zombie outlives the test.
FakeAgent::~FakeAgent() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

namespace {

// In a child about to exec: standard error goes to the file at `path`.
void StderrTo(const std::string& path) {
  // Truncated, so the file holds only the latest start's output.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(fd, 2);
  // When standard error was already closed, open returns 2 itself, and closing it would undo the
  // redirection.
  if (fd != 2) ::close(fd);
}

}  // namespace

void FakeAgent::Start(std::vector<std::string> args, std::vector<std::string> env,
                      std::vector<int> closed) {
  // Computed before the fork so that the child only reads its own copies.
  const std::string bin = PluginBinary();
  const std::string errPath = dir + "/stderr";
  // A failed fork leaves `pid_` at -1 and starts nothing, so a later Accept times out.
  pid_ = ::fork();
  if (pid_ == 0) {
    StderrTo(errPath);
    // The descriptors are closed after the redirection, so `closed` = {2} leaves the plugin with
    // no standard error even though the file is created.
    for (int c : closed) ::close(c);
    // putenv keeps the pointer rather than a copy; the strings live in the child's copy of `env`
    // until execv copies the environment.
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(bin.c_str()));
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(bin.c_str(), argv.data());
    ::_exit(127);
  }
}

namespace {

// In a child about to exec: a mount namespace of its own with `dir` on /tmp.
bool MountPrivateTmp(const std::string& dir) {
  // The first failing step ends the chain. Marking / recursively private keeps the bind mount from
  // propagating back into the parent's namespace.
  return ::unshare(CLONE_NEWNS) == 0 &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount(dir.c_str(), "/tmp", nullptr, MS_BIND, nullptr) == 0;
}

}  // namespace

// The mounts are tried in a throwaway child, so this process's own namespace never changes; the
// scratch directory is removed afterwards either way.
bool PrivateTmpAvailable() {
  if (::geteuid() != 0) return false;
  char tmpl[] = "/tmp/tarnwick-ns-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return false;
  const std::string dir = tmpl;
  const pid_t pid = ::fork();
  if (pid == 0) _exit(MountPrivateTmp(dir) ? 0 : 1);
  int status = 0;
  const bool ok =
      pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  ::rmdir(dir.c_str());
  return ok;
}

void FakeAgent::StartWithPrivateTmp(const std::string& privateTmp, rlim_t softOpenFiles) {
  // A hard link reaches the same socket as its first name does.
  const std::string link = privateTmp + "/agent.sock";
  // A hard link cannot cross filesystems, so `privateTmp` must share one with the socket's
  // directory; on failure no child is started.
  if (::link(socket_path.c_str(), link.c_str()) != 0) return;
  const std::string bin = PluginBinary();
  const std::string errPath = dir + "/stderr";
  pid_ = ::fork();
  if (pid_ == 0) {
    StderrTo(errPath);
    // 0 keeps the inherited limit. Only the soft limit changes; the hard limit is written back as
    // getrlimit read it.
    if (softOpenFiles != 0) {
      rlimit rl{};
      ::getrlimit(RLIMIT_NOFILE, &rl);
      rl.rlim_cur = softOpenFiles;
      ::setrlimit(RLIMIT_NOFILE, &rl);
    }
    // The binary may itself lie below /tmp, which the mount hides: it is
    // opened first and started through its descriptor.
    const int exe = ::open(bin.c_str(), O_PATH | O_CLOEXEC);
    // Exit 126 marks a failed set-up, apart from 127 for a failed exec.
    if (exe < 0 || !MountPrivateTmp(privateTmp)) _exit(126);
    // The socket path is the one seen inside the namespace, where `privateTmp` is /tmp.
    char* const argv[] = {const_cast<char*>(bin.c_str()), const_cast<char*>("/tmp/agent.sock"),
                          nullptr};
    ::fexecve(exe, argv, environ);
    ::_exit(127);
  }
}

bool FakeAgent::Accept(std::chrono::milliseconds timeout) { return peer_.Accept(timeout); }

void FakeAgent::SendRaw(const std::string& bytes) { (void)peer_.SendRaw(bytes); }

void FakeAgent::Send(std::uint32_t type, const std::string& body) {
  (void)type;
  (void)peer_.Send(body);
}

// A body without "type" gives type 0.
void FakeAgent::Send(const nlohmann::json& body) { Send(body.value("type", 0u), body.dump()); }

std::optional<std::string> FakeAgent::NextRaw(std::chrono::milliseconds timeout) {
  // NextResponse's time left can reach zero or go negative; that counts as a timeout here.
  if (timeout.count() <= 0) return std::nullopt;  // the time has run out already
  return peer_.Next(timeout);
}

std::optional<nlohmann::json> FakeAgent::Next(std::chrono::milliseconds timeout) {
  std::optional<std::string> raw = NextRaw(timeout);
  if (!raw) return std::nullopt;
  // nlohmann::json::parse throws on a body that is not JSON.
  return nlohmann::json::parse(*raw);
}

std::optional<nlohmann::json> FakeAgent::NextResponse(std::vector<nlohmann::json>* logs,
                                                      std::chrono::milliseconds timeout) {
  // One deadline covers all frames, so a stream of logs cannot stretch the wait; each Next gets
  // only the time left.
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    std::optional<nlohmann::json> j = Next(left);
    if (!j) return std::nullopt;
    // The first non-log frame is returned; logs before it are appended in order of arrival when
    // `logs` is not null.
    if (!IsLog(*j)) return j;
    if (logs) logs->push_back(*j);
  }
}

std::optional<std::string> FakeAgent::RestOfStream(std::chrono::milliseconds timeout) {
  return peer_.ReadToEnd(timeout);
}

void FakeAgent::CloseConnection() { peer_.Close(); }

std::optional<int> FakeAgent::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // Polls every 5 ms. Clearing `pid_` on success keeps the destructor from signalling a reused
  // pid; the raw wait status is returned.
  while (Clock::now() < deadline) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      return status;
    }
    ::usleep(5000);
  }
  return std::nullopt;
}

std::string FakeAgent::Stderr() const {
  // When the child never created the file, the result is empty.
  std::ifstream in(dir + "/stderr");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

namespace {

// Standard base64 with padding, written here so that the options do not
// pass through the plugin's decoder on both sides.
std::string Base64(const std::string& in) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each group of up to three bytes becomes four characters. Example "a" (0x61): v = 0x610000,
  // giving indexes 24 and 16, so "YQ" and then "==".
  for (std::size_t i = 0; i < in.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, in.size() - i);
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      v = v << 8 | (k < n ? static_cast<unsigned char>(in[i + k]) : 0u);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      // `n` bytes give n+1 significant characters; the rest of the four are '='.
      out.push_back(k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=');
    }
  }
  return out;
}

}  // namespace

nlohmann::json PrivateOptionsJson(const std::vector<std::pair<std::string, std::string>>& opts) {
  nlohmann::json nodes = nlohmann::json::array();
  int line = 1;
  for (const auto& [name, value] : opts) {
    nodes.push_back(
        {{"Name", name},
         {"Line", line},
         {"Nodes", nlohmann::json::array({{{"Line", line}, {"Value", Base64(value)}}})}});
    ++line;
  }
  return {{"Name", "TARNWICK"}, {"Line", 0}, {"Nodes", nodes}};
}

// Type 1 marks a log frame, as Log builds it; a frame without "type" reads as 0 and is not a log.
bool IsLog(const nlohmann::json& j) { return j.value("type", 0u) == 1u; }

nlohmann::json Log(std::uint32_t severity, const std::string& message) {
  return nlohmann::json{{"id", 0}, {"type", 1}, {"severity", severity}, {"message", message}};
}

}  // namespace tarnwick::testing
