/*
 * Runs programs for tests and reads README.md's troubleshooting fixes. RunProgramAs forks,
 * optionally drops to another user, execs, and gathers stdout and stderr through pipes for up to a
 * minute before reaping the child. StartProgram launches without waiting, leaving WaitFor to poll
 * for the end. ReadmeFix scans README.md for a table row beginning with the error text.
 */
#include "setup/check_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/collect_outputs.h"

namespace tarnwick::testing {
namespace {

// The argument vector of `program` with `args`, pointing into `text`.
std::vector<char*> argvOf(const std::string& program, const std::vector<std::string>& args,
                          std::vector<std::string>& text) {
  // `text` owns the strings that argv points into, so it must outlive argv's use by execv; the
  // final nullptr ends the vector as execv requires.
  text = {program};
  text.insert(text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

CheckRun RunProgramAs(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env, const UserIds* user) {
  CheckRun r;
  int out[2];
  int err[2];
  // On a pipe failure, r keeps exitStatus -1 and empty outputs.
  if (::pipe2(out, O_CLOEXEC) != 0) return r;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return r;
  }
  std::vector<std::string> text;
  std::vector<char*> argv = argvOf(program, args, text);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // Standard input from /dev/null, so the program cannot wait for input.
    const int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull >= 0) ::dup2(devNull, 0);
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    // Exit 126 when changing user fails and 127 when exec fails, so the two show apart in
    // exitStatus.
    if (user != nullptr && !BecomeUser(*user)) ::_exit(126);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (pid < 0) {
    ::close(out[0]);
    ::close(err[0]);
    return r;
  }
  // The parent's write ends are already closed, so reading reaches end of file once the child side
  // closes its ends.
  CollectOutputs(pid, out[0], err[0], std::chrono::steady_clock::now() + std::chrono::minutes(1),
                 &r.out, &r.err);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal reports -1.
  r.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

pid_t StartProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> text;
  std::vector<char*> argv = argvOf(program, args, text);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int devNull = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(devNull, fd);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

std::optional<int> WaitFor(pid_t pid, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    // Returns the raw wait status; a waitpid error other than EINTR gives nullopt. Polls every 20
    // ms.
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    ::usleep(20'000);
  }
}

std::string ReadmeFix(const std::string& errorText,
                      const std::vector<std::pair<std::string, std::string>>& fill) {
  std::ifstream in(TARNWICK_SOURCE_DIR "/README.md");
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("| `" + errorText)) continue;
    // For "| `err` | the fix |", end finds the last " |" and start the " | " before it, so fix is
    // "the fix".
    const std::size_t end = line.rfind(" |");
    const std::size_t start = line.rfind(" | ", end - 1);
    std::string fix = line.substr(start + 3, end - start - 3);
    for (const auto& [from, to] : fill) {
      // The search resumes after the inserted text, so a replacement holding `from` is not
      // replaced again.
      for (std::size_t at = fix.find(from); at != std::string::npos;
           at = fix.find(from, at + to.size())) {
        fix.replace(at, from.size(), to);
      }
    }
    return fix;
  }
  return "";
}

}  // namespace tarnwick::testing
