#include "setup/run_as_user.h"

#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "agent/read_file.h"
#include "agent/signals.h"
#include "error/os_error.h"

namespace tarnwick::host {
namespace {

// In the child: takes the account's groups and ids for good, and dies with
// the parent.
bool become(const Account& a, const std::vector<gid_t>& groups, pid_t parent) {
  const char* step = "setgroups";
  int ok = ::setgroups(groups.size(), groups.data());
  if (ok == 0) {
    step = "setgid";
    ok = ::setgid(a.gid);
  }
  if (ok == 0) {
    step = "setuid";
    ok = ::setuid(a.uid);
  }
  if (ok != 0) {
    std::fprintf(stderr, "tarnwick-host: cannot become %s: %s: %s\n", a.name.c_str(), step,
                 error::ErrnoText(errno).c_str());
    return false;
  }
  // After the change of ids, which clears the setting; a parent already
  // gone would never send it.
  return ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && ::getppid() == parent;
}

int statusOf(int ws) {
  if (WIFEXITED(ws)) return WEXITSTATUS(ws);
  if (WIFSIGNALED(ws)) return 128 + WTERMSIG(ws);
  return 2;
}

}  // namespace

bool CanBecome(const Account& account) { return ::geteuid() == 0 || ::geteuid() == account.uid; }

int RunAsUser(const Account& account, const std::function<int()>& work) {
  if (::geteuid() != 0 || account.uid == 0) return work();
  // Without the group file the account keeps only its primary group.
  const FileText group_file = ReadWholeFile(kGroupFile);
  const std::vector<gid_t> groups =
      GroupsOf(group_file.err ? std::string_view() : group_file.text, account);

  // Blocked before the fork, so that none is lost in between; the child
  // inherits the mask and takes them with a SignalGuard of its own.
  const sigset_t set = HandledSignals();
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &set, &old);
  std::fflush(nullptr);
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) {
    std::fprintf(stderr, "tarnwick-host: cannot fork: %s\n", error::ErrnoText(errno).c_str());
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return 2;
  }
  if (child == 0) {
    const int status = become(account, groups, parent) ? work() : 2;
    std::fflush(nullptr);
    ::_exit(status);
  }

  const timespec slice{0, 100'000'000};
  int ws = 0;
  for (;;) {
    const pid_t done = ::waitpid(child, &ws, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) {
      std::fprintf(stderr, "tarnwick-host: cannot wait for the check: %s\n",
                   error::ErrnoText(errno).c_str());
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
      return 2;
    }
    const int sig = ::sigtimedwait(&set, nullptr, &slice);
    if (sig > 0) ::kill(child, sig);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return statusOf(ws);
}

}  // namespace tarnwick::host
