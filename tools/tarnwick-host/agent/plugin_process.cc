#include "agent/plugin_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "agent/read_file.h"
#include "agent/signals.h"
#include "error/os_error.h"
#include "process/signal_text.h"

extern char** environ;

namespace tarnwick::host {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kConnectWait{10};  // the plugin tries for 3 s itself

std::string tempRoot() {
  const char* t = std::getenv("TMPDIR");
  return (t != nullptr && *t != '\0') ? t : "/tmp";
}

// Spawn attributes and file actions, released on every path; each object
// only once its initialisation has succeeded.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  int attrErr;
  int actionsErr;
  SpawnSetup()
      : attrErr(posix_spawnattr_init(&attr)), actionsErr(posix_spawn_file_actions_init(&actions)) {}
  ~SpawnSetup() {
    if (actionsErr == 0) posix_spawn_file_actions_destroy(&actions);
    if (attrErr == 0) posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Sets the plugin up to start as from a clean shell (default signal
  // actions, an empty signal mask, whatever this process blocks or
  // ignores), its standard input on /dev/null and its standard output and
  // error appended to `output`. Empty, or the step that failed and why.
  std::string Prepare(const std::string& output) {
    if (attrErr != 0) return "posix_spawnattr_init: " + error::ErrnoText(attrErr);
    if (actionsErr != 0) return "posix_spawn_file_actions_init: " + error::ErrnoText(actionsErr);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    struct Step {
      const char* name;
      int rc;
    };
    const Step steps[] = {
        {"posix_spawnattr_setsigdefault", posix_spawnattr_setsigdefault(&attr, &all)},
        {"posix_spawnattr_setsigmask", posix_spawnattr_setsigmask(&attr, &none)},
        {"posix_spawnattr_setflags",
         posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK)},
        {"posix_spawn_file_actions_addopen",
         posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0)},
        {"posix_spawn_file_actions_addopen",
         posix_spawn_file_actions_addopen(&actions, 2, output.c_str(),
                                          O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600)},
        {"posix_spawn_file_actions_adddup2", posix_spawn_file_actions_adddup2(&actions, 2, 1)},
    };
    for (const Step& step : steps) {
      if (step.rc != 0) return std::string(step.name) + ": " + error::ErrnoText(step.rc);
    }
    return {};
  }
};

// Makes `fd` a socket listening at `path`, non-blocking and close-on-exec;
// empty, or why not.
std::string listenOn(const std::string& path, types::UniqueFd& fd) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    return "the socket path " + path + " is too long; set TMPDIR to a shorter one";
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  fd.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd.get(), 1) != 0) {
    return "cannot listen on " + path + ": " + error::ErrnoText(errno);
  }
  return {};
}

// This process's environment with `extra` ("NAME=value" entries) after
// it, for posix_spawn: pointers into environ and `extra`, ending in null.
std::vector<char*> environmentWith(std::vector<std::string>& extra) {
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  for (std::string& e : extra) envp.push_back(e.data());
  envp.push_back(nullptr);
  return envp;
}

}  // namespace

std::string DescribeWaitStatus(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal: " + process::SignalText(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

PluginProcess::Started PluginProcess::Start(const std::string& path,
                                            const std::vector<std::string>& env) {
  std::unique_ptr<PluginProcess> p(new PluginProcess());

  std::string tmpl = tempRoot() + "/tarnwick-host-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) {
    return {nullptr, "cannot make a private directory: " +
                         error::PathError("mkdtemp", tmpl, errno)->Error()};
  }
  p->dir_ = tmpl;  // mkdtemp makes it with mode 0700
  RemoveOnSignal(p->dir_);
  p->socket_ = p->dir_ + "/agent.sock";
  p->output_ = p->dir_ + "/plugin.out";

  if (std::string why = listenOn(p->socket_, p->listen_); !why.empty()) return {nullptr, why};

  SpawnSetup s;
  // A set-up step that fails would start the plugin in a state nobody
  // asked for (output lost, signals blocked): it is not started at all.
  if (std::string why = s.Prepare(p->output_); !why.empty()) {
    return {nullptr, "cannot set up the start of the plugin " + path + ": " + why};
  }

  std::vector<char*> argv{const_cast<char*>(path.c_str()), p->socket_.data(), nullptr};
  std::vector<std::string> extra = env;
  std::vector<char*> envp = environmentWith(extra);
  pid_t pid = -1;
  p->spawnedAt_ = Clock::now();
  // Every descriptor of this process is close-on-exec, so the plugin gets
  // only the three standard ones.
  if (const int err =
          ::posix_spawn(&pid, path.c_str(), &s.actions, &s.attr, argv.data(), envp.data());
      err != 0) {
    return {nullptr, "cannot start the plugin " + path + ": " + error::ErrnoText(err)};
  }
  p->pid_.store(pid);
  return {std::move(p), {}};
}

PluginProcess::~PluginProcess() {
  if (pid_.load() > 0) Kill();
  listen_.reset();
  if (!dir_.empty()) {
    ForgetOnSignal(dir_);
    ::unlink(socket_.c_str());
    ::unlink(output_.c_str());
    ::rmdir(dir_.c_str());
  }
}

PluginProcess::Accepted PluginProcess::Accept(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    const int fd = ::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      // The agent's side is blocking; reads wait with poll first.
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      listen_.reset();  // one plugin, one connection
      return {types::UniqueFd(fd), {}};
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
      return {{}, "cannot accept the plugin's connection: " + error::ErrnoText(errno)};
    }
    // A plugin that ends before it connects will never connect.
    if (std::optional<int> status = Wait(std::chrono::milliseconds(0))) {
      return {{}, "the plugin ended before it connected (" + DescribeWaitStatus(*status) + ")"};
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      return {{},
              "the plugin did not connect within " + std::to_string(timeout.count() / 1000) + "s"};
    }
    pollfd pfd{listen_.get(), POLLIN, 0};
    ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
  }
}

std::optional<int> PluginProcess::Wait(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  const pid_t pid = pid_.load();
  if (pid <= 0) return std::nullopt;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      pid_.store(-1);
      return status;
    }
    if (r < 0 && errno != EINTR) {
      pid_.store(-1);  // not ours to wait for any more
      return std::nullopt;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int PluginProcess::Kill() {
  const pid_t pid = pid_.load();
  if (pid <= 0) return 0;
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  pid_.store(-1);
  return status;
}

std::string PluginProcess::Output() const { return ReadWholeFile(output_).text; }

ConnectedPlugin StartPlugin(const std::string& path, const std::vector<std::string>& env) {
  ConnectedPlugin r;
  PluginProcess::Started started = PluginProcess::Start(path, env);
  if (!started.error.empty()) {
    r.error = std::move(started.error);
    return r;
  }
  PluginProcess::Accepted conn = started.plugin->Accept(kConnectWait);
  if (!conn.error.empty()) {
    started.plugin->Kill();
    r.error = std::move(conn.error);
    r.output = started.plugin->Output();
    return r;
  }
  r.plugin = std::move(started.plugin);
  r.fd = std::move(conn.fd);
  return r;
}

std::string DefaultPluginPath() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // The build tree puts this program at tools/tarnwick-host/ and the
    // plugin at the top.
    const std::filesystem::path beside =
        (self.parent_path() / ".." / ".." / "tarnwick").lexically_normal();
    if (std::filesystem::is_regular_file(beside, ec) && ::access(beside.c_str(), X_OK) == 0) {
      return beside.string();
    }
  }
  return TARNWICK_HOST_INSTALLED_PLUGIN;
}

std::string PluginToStart(const std::optional<std::string>& chosen,
                          const std::optional<std::string>& systemPath) {
  if (chosen) return *chosen;
  if (systemPath) return *systemPath;
  return DefaultPluginPath();
}

}  // namespace tarnwick::host
