#include "probe/plugin_under_test.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "conf/json_form.h"
#include "conf/node.h"
#include "plugin/comms/messages.h"

extern char** environ;

namespace tarnwick::probe {
namespace {

constexpr const char* kProtocolVersion = "6.4.0";
// Log Request severities of the records worth keeping.
constexpr std::uint32_t kCrit = 1;
constexpr std::uint32_t kErr = 2;

std::string ErrnoText(const char* what, int err) {
  return std::string(what) + ": " + std::strerror(err);
}

}  // namespace

types::JsonValue PluginOptions(const std::string& tool, int timeoutSeconds) {
  conf::Node root;
  root.Name = "TARNWICK";
  root.add("Binary", tool, 1);
  root.add("UseSudo", "false", 2);
  root.add("Timeout", std::to_string(timeoutSeconds), 3);
  return conf::ToJSON(root);
}

PluginUnderTest::Started PluginUnderTest::Start(const std::string& plugin,
                                                const std::vector<std::string>& env) {
  std::unique_ptr<PluginUnderTest> p(new PluginUnderTest());
  std::string dir = "/tmp/tw-probe-XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) return {nullptr, ErrnoText("mkdtemp", errno)};
  p->dir_ = dir;  // mode 0700
  p->socket_ = dir + "/agent.sock";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, p->socket_.c_str(), p->socket_.size() + 1);
  p->listen_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!p->listen_ ||
      ::bind(p->listen_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(p->listen_.get(), 1) != 0) {
    return {nullptr, ErrnoText("listen", errno)};
  }

  std::vector<std::string> extra = env;
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  for (std::string& e : extra) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>(plugin.c_str()), p->socket_.data(), nullptr};

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  p->started_ = Clock::now();
  const int rc =
      ::posix_spawn(&p->pid_, plugin.c_str(), &actions, nullptr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    p->pid_ = -1;
    return {nullptr, ErrnoText(("cannot start " + plugin).c_str(), rc)};
  }
  return {std::move(p), {}};
}

PluginUnderTest::Started PluginUnderTest::StartConfigured(const std::string& plugin,
                                                          const std::string& tool,
                                                          const std::vector<std::string>& env,
                                                          int timeoutSeconds) {
  Started s = Start(plugin, env);
  if (!s.plugin) return s;
  s.error = s.plugin->Accept();
  if (s.error.empty()) s.error = s.plugin->Handshake(PluginOptions(tool, timeoutSeconds));
  if (!s.error.empty()) s.plugin.reset();
  return s;
}

PluginUnderTest::~PluginUnderTest() {
  if (conn_) {
    const comms::Common terminate{++lastId_, comms::TerminateRequestType};
    (void)comms::Write(*conn_, terminate);  // the plugin may be gone already
  }
  if (pid_ > 0) {
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() >= giveUp) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  conn_.reset();
  listen_.reset();
  if (!dir_.empty()) {
    ::unlink(socket_.c_str());
    ::rmdir(dir_.c_str());
  }
}

std::string PluginUnderTest::Accept() {
  pollfd pfd{listen_.get(), POLLIN, 0};
  if (::poll(&pfd, 1, 10000) != 1) return "the plugin did not connect within 10 s";
  const int fd = ::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return ErrnoText("accept", errno);
  conn_ = std::make_unique<comms::SocketConnection>(fd);
  return {};
}

comms::ReadResult PluginUnderTest::NextReply() {
  for (;;) {
    comms::ReadResult r = comms::Read(*conn_);
    if (r.err || r.type != comms::LogRequestType) return r;
    logs_.fetch_add(1, std::memory_order_relaxed);
    comms::LogRequest log;
    if (!comms::Unmarshal(r.body, log) && (log.Severity == kCrit || log.Severity == kErr)) {
      ++errorLogs_[log.Message];
    }
  }
}

std::string PluginUnderTest::Handshake(const types::JsonValue& options) {
  comms::RegisterRequest reg;
  reg.Id = ++lastId_;
  reg.Type = comms::RegisterRequestType;
  reg.ProtocolVersion = kProtocolVersion;
  if (error::Error err = comms::Write(*conn_, reg)) return err->Error();
  comms::ReadResult r = NextReply();
  registered_ = Clock::now();
  if (r.err) return "no Register Response: " + r.err->Error();
  if (r.type != comms::RegisterResponseType) return "not a Register Response";

  comms::ValidateRequest v;
  v.Id = ++lastId_;
  v.Type = comms::ValidateRequestType;
  v.PrivateOptions = options;
  if (error::Error err = comms::Write(*conn_, v)) return err->Error();
  r = NextReply();
  if (r.err) return "no Validate Response: " + r.err->Error();
  comms::ValidateResponse vr;
  if (error::Error err = comms::Unmarshal(r.body, vr)) return err->Error();
  if (!vr.Error.empty()) return "options refused: " + vr.Error;

  comms::ConfigureRequest c;
  c.Id = ++lastId_;
  c.Type = comms::ConfigureRequestType;
  c.GlobalOptions = plugin::GlobalOptions{0, ""};
  c.PrivateOptions = options;
  if (error::Error err = comms::Write(*conn_, c)) return err->Error();
  return {};
}

error::Error PluginUnderTest::SendExport(const std::string& key) {
  comms::ExportRequest req;
  req.Id = nextExportId_.fetch_add(1);
  req.Type = comms::ExportRequestType;
  req.Key = key;
  req.Timeout = 0;
  return comms::Write(*conn_, req);
}

std::string PluginUnderTest::AwaitExport() {
  comms::ReadResult r = NextReply();
  if (r.err) return "no answer: " + r.err->Error();
  if (r.type != comms::ExportResponseType) return "not an Export Response";
  comms::ExportResponse resp;
  if (error::Error err = comms::Unmarshal(r.body, resp)) return "undecodable: " + err->Error();
  return resp.Error;
}

}  // namespace tarnwick::probe
