/*
 * Stands in for the agent in end-to-end tests. It listens on a Unix socket in a fresh temporary
 * directory, forks the plugin binary with its standard error sent to a file there, and accepts the
 * plugin's connection. It then exchanges frames with the plugin, each an 8-byte header (data type
 * 1, body length) followed by a JSON body. Calls go in this order: construct, Start, Accept, then
 * Send and Next, and Wait to reap the child. The destructor kills a child that has not been
 * reaped, closes both descriptors and deletes the directory. Free helpers build the option tree
 * and the log messages the tests compare against.
 */
#include "e2e/agent.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tarnwick::testing {

using Clock = std::chrono::steady_clock;

// TARNWICK_BINARY_DIR is a compile-time string, so both paths are fixed at build time.
std::string PluginBinary() { return std::string(TARNWICK_BINARY_DIR) + "/tarnwick"; }
std::string SimToolBinary() {
  return std::string(TARNWICK_BINARY_DIR) + "/tools/azcmagent-sim/azcmagent-sim";
}

// The socket is bound and listening before Start, so the child can connect as soon as it runs.
// Throws std::runtime_error if the directory or the socket cannot be made.
FakeAgent::FakeAgent() {
  // mkdtemp overwrites the XXXXXX in place, so the template must be a writable array.
  char tmpl[] = "/tmp/tarnwick-e2e-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
  dir = tmpl;
  socket_path = dir + "/agent.sock";
  // SOCK_CLOEXEC keeps the listening descriptor out of the plugin that Start execs.
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // addr{} zeroed the last byte and strncpy never writes it, so the path stays terminated; a
  // longer path is cut short.
  std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 4) != 0) {
    throw std::runtime_error("bind/listen");
  }
}

// pid_ is -1 once Wait has reaped the child, so only a child still running is killed. The
// error_code overload keeps a failed removal from throwing out of the destructor.
FakeAgent::~FakeAgent() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (conn_fd_ >= 0) ::close(conn_fd_);
  if (listen_fd_ >= 0) ::close(listen_fd_);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// The parent returns at once without waiting. args is taken by value so that a.data() gives the
// mutable char* execv wants. putenv keeps the pointer it is given, and env outlives the loop until
// execv. Exit status 127 marks a failed exec.
void FakeAgent::Start(std::vector<std::string> args, std::vector<std::string> env) {
  const std::string bin = PluginBinary();
  const std::string err_path = dir + "/stderr";
  pid_ = ::fork();
  if (pid_ == 0) {
    const int fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 2);
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(bin.c_str()));
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(bin.c_str(), argv.data());
    ::_exit(127);
  }
}

// Returns false on timeout, poll error or accept failure; the accepted descriptor carries all
// later Send and Next traffic.
bool FakeAgent::Accept(std::chrono::milliseconds timeout) {
  pollfd p{listen_fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return false;
  conn_fd_ = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  return conn_fd_ >= 0;
}

void FakeAgent::SendRaw(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE in the test
    // process.
    const ssize_t n = ::send(conn_fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      // On other errors, or when send returns 0, the rest of the frame is dropped silently.
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

// type is ignored; it travels inside the JSON body. The header holds data type 1 and the body
// length in host byte order, e.g. body "{}" on little-endian gives 01 00 00 00 02 00 00 00 then
// "{}".
void FakeAgent::Send(std::uint32_t type, const std::string& body) {
  (void)type;
  std::string frame(8, '\0');
  const std::uint32_t dt = 1;
  const auto len = static_cast<std::uint32_t>(body.size());
  std::memcpy(frame.data(), &dt, 4);
  std::memcpy(frame.data() + 4, &len, 4);
  frame += body;
  SendRaw(frame);
}

void FakeAgent::Send(const nlohmann::json& body) { Send(body.value("type", 0u), body.dump()); }

// Time left is recomputed on each pass, so one deadline bounds all partial reads. EINTR is
// retried; end of stream, an error or the deadline returns false and leaves buf partly filled.
bool FakeAgent::ReadFull(char* buf, std::size_t n, Clock::time_point deadline) {
  std::size_t done = 0;
  while (done < n) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{conn_fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r != 1) return false;
    const ssize_t got = ::read(conn_fd_, buf + done, n - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

std::optional<std::string> FakeAgent::NextRaw(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  char header[8];
  // Header and body share this single deadline.
  if (!ReadFull(header, 8, deadline)) return std::nullopt;
  std::uint32_t dt = 0;
  std::uint32_t len = 0;
  std::memcpy(&dt, header, 4);
  std::memcpy(&len, header + 4, 4);
  // Any data type other than 1 throws rather than returning nullopt.
  if (dt != 1) throw std::runtime_error("plugin sent data type " + std::to_string(dt));
  std::string body(len, '\0');
  if (len > 0 && !ReadFull(body.data(), len, deadline)) return std::nullopt;
  return body;
}

std::optional<nlohmann::json> FakeAgent::Next(std::chrono::milliseconds timeout) {
  std::optional<std::string> raw = NextRaw(timeout);
  if (!raw) return std::nullopt;
  // parse throws on a body that is not valid JSON.
  return nlohmann::json::parse(*raw);
}

// Log messages before the first other message are skipped and, if logs is non-null, kept in order.
// The deadline spans all of them: with 1000 ms, two logs read in 300 ms leave 700 ms.
std::optional<nlohmann::json> FakeAgent::NextResponse(std::vector<nlohmann::json>* logs,
                                                      std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    std::optional<nlohmann::json> j = Next(left);
    if (!j) return std::nullopt;
    if (!IsLog(*j)) return j;
    if (logs) logs->push_back(*j);
  }
}

void FakeAgent::CloseConnection() {
  if (conn_fd_ >= 0) ::close(conn_fd_);
  // Set to -1 so that the destructor does not close the descriptor a second time.
  conn_fd_ = -1;
}

// Polls every 5 ms without blocking and returns the raw wait status for WIFEXITED and the like.
// nullopt means the child was still running at the deadline.
std::optional<int> FakeAgent::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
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
  // Reads whatever the child has written so far; it may be incomplete while the child still runs.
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
  // Each 3-byte group becomes 4 characters, and padding covers a short tail. For "ab": n=2 and
  // v=0x616200, which splits into 24,22,8,0, so the output is "YWI" plus one '=' because k<=n
  // emits only n+1 characters.
  for (std::size_t i = 0; i < in.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, in.size() - i);
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      v = v << 8 | (k < n ? static_cast<unsigned char>(in[i + k]) : 0u);
    }
    for (std::size_t k = 0; k < 4; ++k) {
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

// A message without "type" counts as 0, so it is not a log.
bool IsLog(const nlohmann::json& j) { return j.value("type", 0u) == 1u; }

// Builds the exact log message (id 0, type 1) for comparison with what Next returns.
nlohmann::json Log(std::uint32_t severity, const std::string& message) {
  return nlohmann::json{{"id", 0}, {"type", 1}, {"severity", severity}, {"message", message}};
}

}  // namespace tarnwick::testing
