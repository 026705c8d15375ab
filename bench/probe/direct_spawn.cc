/*
 * Runs the tarnwick.show command line as a bare child, the baseline for the plugin. Start makes
 * two close-on-exec pipes, spawns the tool with standard output and standard error on their write
 * ends, and closes those ends here, so reads see end of file once the child is done. Finish then
 * drains both pipes, counting standard output bytes, and reaps the child.
 */
#include "probe/direct_spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tarnwick/options.h"
#include "tarnwick/tool_run.h"

extern char** environ;

namespace tarnwick::probe {

std::vector<std::string> ShowCommandLine(const std::string& tool) {
  Options opts;
  opts.Binary = tool;
  // ToolArgs is dereferenced unchecked, so it must yield arguments for tarnwick.show.
  return ToolCommandLine(opts, *ToolArgs("tarnwick.show"));
}

DirectChild::~DirectChild() {
  if (pid_ > 0) Finish();
}

bool DirectChild::Start(const std::string& tool) {
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return false;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  std::vector<std::string> line = ShowCommandLine(tool);
  std::vector<char*> argv;
  for (std::string& arg : line) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The write ends close whether or not the spawn worked; one left open here would keep Finish
  // from ever seeing end of file.
  const int rc = ::posix_spawn(&pid_, tool.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  out_.reset(out[0]);
  err_.reset(err[0]);
  // Resetting pid_ to -1 keeps the destructor from calling Finish.
  if (rc != 0) {
    pid_ = -1;
    out_.reset();
    err_.reset();
    return false;
  }
  return true;
}

bool DirectChild::Finish() {
  char buf[4096];
  std::size_t outBytes = 0;
  while (out_ || err_) {
    pollfd fds[2];
    nfds_t n = 0;
    if (out_) fds[n++] = {out_.get(), POLLIN, 0};
    if (err_) fds[n++] = {err_.get(), POLLIN, 0};
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0 && fds[i].fd == out_.get()) outBytes += static_cast<std::size_t>(got);
      if (got == 0 || (got < 0 && errno != EINTR)) {
        (fds[i].fd == out_.get() ? out_ : err_).reset();
      }
    }
  }
  out_.reset();
  err_.reset();
  int status = 0;
  pid_t reaped;
  while ((reaped = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  // A child killed by a signal, a nonzero exit or empty standard output all give false.
  return reaped > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && outBytes > 0;
}

bool RunDirectly(const std::string& tool) {
  DirectChild child;
  return child.Start(tool) && child.Finish();
}

}  // namespace tarnwick::probe
