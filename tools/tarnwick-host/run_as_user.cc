#include "run_as_user.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "error/os_error.h"
#include "signals.h"

namespace tarnwick::host {
namespace {

std::optional<Account> fromEntry(const passwd* pw) {
  if (pw == nullptr) return std::nullopt;
  return Account{pw->pw_name, pw->pw_uid, pw->pw_gid};
}

// In the child: takes the account's ids for good, and dies with the parent.
bool become(const Account& a, pid_t parent) {
  const char* step = "initgroups";
  int ok = ::initgroups(a.name.c_str(), a.gid);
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

std::optional<Account> FindAccount(const std::string& name) {
  return fromEntry(::getpwnam(name.c_str()));
}

Account CurrentAccount() {
  const uid_t uid = ::geteuid();
  if (std::optional<Account> a = fromEntry(::getpwuid(uid))) return *a;
  return Account{std::to_string(uid), uid, ::getegid()};
}

bool CanBecome(const Account& account) { return ::geteuid() == 0 || ::geteuid() == account.uid; }

int RunAsUser(const Account& account, const std::function<int()>& work) {
  if (::geteuid() != 0 || account.uid == 0) return work();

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
    const int status = become(account, parent) ? work() : 2;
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
