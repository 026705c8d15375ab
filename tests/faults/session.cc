/*
 * Runs the plugin for the fault tests and drives one session with it. PluginProcess forks and
 * execs the plugin binary on a socket path, with standard error redirected and optionally as
 * another user, and kills and reaps it when destroyed. PluginSession works through its agent: it
 * starts the plugin and accepts its connection, then sends Configure, Export and Terminate
 * requests, gathers responses by id and log records by message, and reports how the plugin ended.
 * StartPlugin must come first, because Configure waits on the connection for the plugin's own log
 * record.
 */
#include "faults/session.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace tarnwick::testing {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

json PrivateOptions(const std::string& binary, const std::string& timeout) {
  return PrivateOptionsJson({{"Binary", binary}, {"UseSudo", "false"}, {"Timeout", timeout}});
}

PluginProcess::PluginProcess(const std::string& socket, const Options& options) {
  const std::string bin = PluginBinary();
  pid_ = ::fork();
  // Past this line only the child runs; its exit codes 125, 126 and 127 tell apart a failed
  // redirect, a failed change of user and a failed exec.
  if (pid_ != 0) return;
  // The child: only calls that are safe after fork, then exec.
  int err = options.stderrFd;
  // A non-negative stderrFd wins; otherwise standard error goes to stderrPath, truncated.
  if (err < 0) err = ::open(options.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (err < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(125);
  const passwd* user = options.user;
  // Groups, then gid, then uid: once setuid drops root, the later calls would fail.
  if (user != nullptr && (::setgroups(0, nullptr) != 0 || ::setgid(user->pw_gid) != 0 ||
                          ::setuid(user->pw_uid) != 0)) {
    ::_exit(126);
  }
  ::execl(bin.c_str(), bin.c_str(), socket.c_str(), static_cast<char*>(nullptr));
  ::_exit(127);
}

PluginProcess::~PluginProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::optional<int> PluginProcess::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // Once reaped, pid_ becomes -1 so the destructor never kills a pid that may have been
      // reused.
      pid_ = -1;
      return status;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    ::usleep(5000);
  }
}

void PluginSession::StartPlugin(std::vector<std::string> env) {
  agent.Start({agent.socket_path}, std::move(env));
  ASSERT_TRUE(agent.Accept()) << agent.Stderr();
}

std::string PluginSession::Script(const std::string& name, const std::string& body) {
  const std::string path = agent.dir + "/" + name;
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0755);
  return path;
}

void PluginSession::Configure(const std::string& binary, const std::string& timeout) {
  agent.Send(json{{"id", 2},
                  {"type", 8},
                  {"global_options", {{"Timeout", 0}, {"SourceIP", ""}}},
                  {"private_options", PrivateOptions(binary, timeout)}});
  ASSERT_TRUE(ReadUntilLogs({"plugin TARNWICK executed Configure Request request"}));
}

void PluginSession::Export(std::uint32_t id, const std::string& key, int timeout) {
  agent.Send(json{{"id", id}, {"type", 6}, {"key", key}, {"timeout", timeout}});
}

std::map<std::uint32_t, json> PluginSession::Responses(int n, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::map<std::uint32_t, json> got;
  // All n reads share one deadline, so n=3 with 10s means 10s in total, not 10s each; a repeated
  // id overwrites the earlier response.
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
    // std::erase removes every equal entry, so one record satisfies duplicates in the list;
    // records that are not logs are skipped.
    std::erase(messages, (*j)["message"].get<std::string>());
  }
  return true;
}

void PluginSession::Terminate() {
  agent.Send(json{{"id", 99}, {"type", 5}});
  const Ending end = WaitEnding();
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 0) << end.line;
}

Ending PluginSession::WaitEnding(std::chrono::milliseconds timeout) {
  Ending end;
  const std::optional<int> status = agent.Wait(timeout);
  // On timeout or death by signal, exited stays false and status keeps its default.
  if (status && WIFEXITED(*status)) {
    end.exited = true;
    end.status = WEXITSTATUS(*status);
  }
  const std::string err = agent.Stderr();
  // With no newline, find returns npos and the whole of standard error becomes the line.
  end.line = err.substr(0, err.find('\n'));
  return end;
}

}  // namespace tarnwick::testing
