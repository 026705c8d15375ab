/*
 * Drives the real plugin through FakeAgent for fault tests: PluginSession wraps the agent with the
 * protocol's Configure (type 8), Export (type 6) and Terminate (type 5) frames and reads results
 * back. PluginProcess starts the plugin by hand for the starts FakeAgent does not make. A session
 * must StartPlugin before it configures, exports or terminates, because those calls need the
 * accepted connection.
 */
#include "support/plugin_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

extern char** environ;

namespace tarnwick::testing {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

json PrivateOptions(const std::string& binary, const std::string& timeout) {
  return PrivateOptionsJson({{"Binary", binary}, {"UseSudo", "false"}, {"Timeout", timeout}});
}

PluginProcess::PluginProcess(const std::string& socket, const Options& options) {
  const std::string bin = options.program.empty() ? PluginBinary() : options.program;
  // Everything the child needs is made before the fork: after it, only
  // calls that are safe in a copy of a threaded process.
  std::vector<std::string> env;
  // Inherited entries whose names appear in `options.env` are dropped and the options appended.
  // Matching on "NAME=" keeps PATH=/x from also replacing PATHX.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    const bool replaced =
        std::any_of(options.env.begin(), options.env.end(),
                    [&](const std::string& o) { return o.rfind(name + "=", 0) == 0; });
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), options.env.begin(), options.env.end());
  std::vector<char*> envp;
  // `envp` points into `env`, which must live until execve copies it.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string arg0 = bin;
  std::string arg1 = socket;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};

  pid_ = ::fork();
  // The parent returns here; a failed fork leaves `pid_` at -1.
  if (pid_ != 0) return;
  int err = options.stderrFd;
  // `stderrFd` wins over `stderrPath`. The exit codes 125, 126, 124 and 127 tell which step
  // failed.
  if (err < 0) err = ::open(options.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (err < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(125);
  if (options.user != nullptr && !BecomeUser(*options.user)) ::_exit(126);
  if (options.noNewPrivs && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) ::_exit(124);
  ::execve(bin.c_str(), argv, envp.data());
  ::_exit(127);
}

// The child is killed and reaped unless Wait has already reaped it.
PluginProcess::~PluginProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// The process is checked before the deadline is, so a zero timeout still polls once.
std::optional<int> PluginProcess::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return status;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    ::usleep(5000);
  }
}

void PluginSession::StartPlugin(std::vector<std::string> env) {
  agent.Start({agent.socket_path}, std::move(env));
  // A failed accept reports the plugin's standard error and leaves this helper early.
  ASSERT_TRUE(agent.Accept()) << agent.Stderr();
}

std::string PluginSession::Script(const std::string& name, const std::string& body) {
  const std::string path = agent.dir + "/" + name;
  // The temporary stream is flushed and closed at the end of the statement, before chmod.
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0755);
  return path;
}

void PluginSession::Configure(const std::string& binary, const std::string& timeout) {
  ConfigureOptions(PrivateOptions(binary, timeout));
}

void PluginSession::ConfigureOptions(const json& options, int globalTimeout) {
  agent.Send(json{{"id", 2},
                  {"type", 8},
                  {"global_options", {{"Timeout", globalTimeout}, {"SourceIP", ""}}},
                  {"private_options", options}});
  // Non-log frames that arrive meanwhile are read and dropped.
  ASSERT_TRUE(ReadUntilLogs({"plugin TARNWICK executed Configure Request request"}));
}

void PluginSession::Export(std::uint32_t id, const std::string& key, int timeout) {
  agent.Send(json{{"id", id}, {"type", 6}, {"key", key}, {"timeout", timeout}});
}

// All responses share one deadline. The map can hold fewer than `n` entries after a timeout or end
// of stream, and a repeated id keeps the later response.
std::map<std::uint32_t, json> PluginSession::Responses(int n, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::map<std::uint32_t, json> got;
  for (int i = 0; i < n; ++i) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    std::optional<json> r = agent.NextResponse(nullptr, left);
    if (!r) break;
    got[(*r)["id"].get<std::uint32_t>()] = *r;
  }
  return got;
}

bool PluginSession::ReadUntilLogs(std::vector<std::string> messages,
                                  std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!messages.empty()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    std::optional<json> j = agent.Next(left);
    if (!j) return false;
    if (!IsLog(*j)) continue;
    // Every pending copy of the message is removed, so one log satisfies duplicates in `messages`.
    std::erase(messages, (*j)["message"].get<std::string>());
  }
  return true;
}

void PluginSession::Terminate() {
  // The id is fixed at 99.
  agent.Send(json{{"id", 99}, {"type", 5}});
  const Ending end = WaitEnding();
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 0) << end.line;
}

Ending PluginSession::WaitEnding(std::chrono::milliseconds timeout) {
  Ending end;
  const std::optional<int> status = agent.Wait(timeout);
  // A signal or a timeout leaves `exited` false and `status` -1.
  if (status && WIFEXITED(*status)) {
    end.exited = true;
    end.status = WEXITSTATUS(*status);
  }
  const std::string err = agent.Stderr();
  // Without a newline, the whole text is taken.
  end.line = err.substr(0, err.find('\n'));
  return end;
}

}  // namespace tarnwick::testing
