#include "process/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "process/look_path.h"
#include "process/proc_children.h"
#include "sync/mutex.h"
#include "sync/thread_annotations.h"

extern char** environ;

namespace tarnwick::process {
namespace {

static_assert(std::is_same_v<SteadyClock::duration, std::chrono::nanoseconds>);

// One child started and not yet reaped: its pid, which is also its process
// group id, how it is to be stopped, and its command line to name it by.
struct Child {
  pid_t pid;
  std::chrono::milliseconds termGrace;
  std::vector<std::string> argv;
};

// The children of this process that are started and not yet reaped. A
// child stays listed until just before it is reaped, so KillAllChildren and
// EndAllChildren never signal a recycled id.
struct ChildRegistry {
  sync::Mutex mu;
  std::vector<Child> children GUARDED_BY(mu);
  bool closed GUARDED_BY(mu) = false;  // set by EndAllChildren
};

ChildRegistry& Registry() {
  // Never destroyed: export threads may still be running children while the
  // process exits.
  static auto* registry = new ChildRegistry;
  return *registry;
}

void Unregister(pid_t pid) {
  ChildRegistry& reg = Registry();
  sync::MutexLock lock(&reg.mu);
  auto it = std::find_if(reg.children.begin(), reg.children.end(),
                         [pid](const Child& c) { return c.pid == pid; });
  if (it != reg.children.end()) {
    *it = std::move(reg.children.back());
    reg.children.pop_back();
  }
}

// REQUIRES: `pid` is an unreaped child, so neither id can have been reused.
void KillGroup(pid_t pid) {
  ::kill(-pid, SIGKILL);
  // The child itself too, in case it moved to another group.
  ::kill(pid, SIGKILL);
}

// The children of `pid` that are still there and that this process may
// not signal: those of another user, out of reach of any kill of ours.
std::vector<pid_t> ChildrenBeyondReach(pid_t pid) {
  std::vector<pid_t> children = ChildrenOf(pid);
  std::erase_if(children, [](pid_t c) { return ::kill(c, 0) == 0 || errno != EPERM; });
  return children;
}

// Whether the child `pid` has ended. WNOWAIT leaves it a zombie, which keeps
// its process group id from being reused while a kill may still need it.
// A child collected by someone else (SIGCHLD ignored) counts as ended.
bool HasEnded(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return errno != EINTR;
  }
  return info.si_pid == pid;
}

// Moves `fd` above the standard descriptors, so that the child's dup2 onto
// 0, 1 and 2 cannot overwrite a pipe end before it is copied. Only matters
// when this process runs with a standard descriptor closed.
int AboveStdio(int fd) {
  if (fd > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ::close(fd);
  return moved;
}

// A pipe with both ends close-on-exec. Returns 0 or the errno.
int MakePipe(types::UniqueFd* readEnd, types::UniqueFd* writeEnd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  readEnd->reset(AboveStdio(fds[0]));
  writeEnd->reset(AboveStdio(fds[1]));
  if (!readEnd->valid() || !writeEnd->valid()) {
    const int err = errno;
    readEnd->reset();
    writeEnd->reset();
    return err;
  }
  return 0;
}

// glibc keeps its internal signals (those below SIGRTMIN that it reserves
// for threads) out of sigfillset and refuses them in sigaddset; its
// posix_spawn then leaves them ignored in the child, and ignoring survives
// execve. Their bits are set directly so that the program finds them at the
// default action, as a program started by a shell does.
void AddReservedSignals(sigset_t* set) {
#if defined(__GLIBC__)
  constexpr int kBits = 8 * sizeof set->__val[0];
  for (int sig = __SIGRTMIN; sig < SIGRTMIN; ++sig) {
    set->__val[(sig - 1) / kBits] |= 1UL << ((sig - 1) % kBits);
  }
#else
  (void)set;
#endif
}

// posix_spawn's attribute and file-action objects, destroyed on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    attrOk_ = ::posix_spawnattr_init(&attr_) == 0;
    actionsOk_ = ::posix_spawn_file_actions_init(&actions_) == 0;
  }
  ~SpawnSetup() {
    if (attrOk_) ::posix_spawnattr_destroy(&attr_);
    if (actionsOk_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Fills both objects for a child whose output goes to `outFd` and
  // `errFd`. Returns 0 or the errno.
  int Prepare(int outFd, int errFd) {
    if (!attrOk_ || !actionsOk_) return ENOMEM;
    // Every signal at its default action and none blocked, whatever this
    // process ignores (SIGPIPE) or blocks (SIGTERM on a signal thread).
    sigset_t defaults;
    ::sigfillset(&defaults);
    ::sigdelset(&defaults, SIGKILL);
    ::sigdelset(&defaults, SIGSTOP);
    AddReservedSignals(&defaults);
    sigset_t mask;
    ::sigemptyset(&mask);
    int rc = ::posix_spawnattr_setsigdefault(&attr_, &defaults);
    if (rc == 0) rc = ::posix_spawnattr_setsigmask(&attr_, &mask);
    // A process group of its own, so that ctrl-c on a terminal does not
    // reach it and the deadline can kill everything it started.
    if (rc == 0) rc = ::posix_spawnattr_setpgroup(&attr_, 0);
    if (rc == 0) {
      rc = ::posix_spawnattr_setflags(
          &attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    }
    if (rc == 0) {
      rc = ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(&actions_, outFd, STDOUT_FILENO);
    if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(&actions_, errFd, STDERR_FILENO);
    // Ours are close-on-exec already; this also keeps back descriptors that
    // whoever started this process left open without that flag.
    if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
    return rc;
  }

  const posix_spawnattr_t* attr() const { return &attr_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
  bool attrOk_ = false;
  bool actionsOk_ = false;
};

bool HasNul(const std::string& s) { return s.find('\0') != std::string::npos; }

// Milliseconds from `now` to `until` for poll, rounded up so that the loop
// does not spin just before `until`.
int PollTimeout(SteadyClock::time_point until, SteadyClock::time_point now) {
  if (until <= now) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Reads once from a readable pipe into `out`; closes `fd` at its end.
void Drain(types::UniqueFd& fd, std::string& out, char* buf, std::size_t size) {
  const ssize_t got = ::read(fd.get(), buf, size);
  if (got > 0) {
    out.append(buf, static_cast<std::size_t>(got));
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    fd.reset();
  }
}

// Fills `result` with how the child `pid` ended, once it is reaped.
void Reap(pid_t pid, RunResult* result) {
  int status = 0;
  pid_t reaped;
  while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (reaped < 0) {
    // Someone else collected the status (SIGCHLD ignored process-wide).
    result->end = RunResult::End::kExited;
    result->code = -1;
  } else if (WIFSIGNALED(status)) {
    result->end = RunResult::End::kSignaled;
    result->code = WTERMSIG(status);
    result->coreDumped = WCOREDUMP(status);
  } else {
    result->end = RunResult::End::kExited;
    result->code = WEXITSTATUS(status);
  }
}

// The wait for one child, in three phases: running until the deadline;
// then, with a SIGTERM's grace, terminating until the child has ended or
// the grace is over; then killed, with only the pipes waited for, and not
// beyond their grace. Both outputs are collected all along. The child is
// left unreaped (a zombie once it has ended), so its ids stay ours.
class Waiter {
 public:
  Waiter(pid_t pid, const StopPolicy& stop, SteadyClock::time_point deadline, types::UniqueFd* out,
         types::UniqueFd* err, const types::UniqueFd& pidFd, RunResult* result)
      : pid_(pid),
        stop_(stop),
        deadline_(deadline),
        out_(*out),
        err_(*err),
        pidFd_(pidFd),
        result_(result) {}

  // Waits until the child has ended and both pipes are closed, or the
  // pipes' grace after the kill is over. Returns whether the child was
  // stopped.
  bool Run() {
    while (out_ || err_ || !ended_) {
      const SteadyClock::time_point now = SteadyClock::now();
      if (!Advance(now)) break;
      if (!PollOnce(now)) {
        // Cannot wait any longer: end the child rather than leave it running.
        KillGroup(pid_);
        phase_ = Phase::kKilled;
        break;
      }
    }
    // The child ended on the SIGTERM and its pipes closed: the rest of its
    // group still gets the SIGKILL.
    if (phase_ == Phase::kTerminating) KillGroup(pid_);
    return phase_ != Phase::kRunning;
  }

 private:
  enum class Phase { kRunning, kTerminating, kKilled };

  // Moves on to the next phase when the time for it has come. Returns
  // false when the wait is over.
  bool Advance(SteadyClock::time_point now) {
    if (phase_ == Phase::kRunning && now >= deadline_) AtDeadline(now);
    if (phase_ == Phase::kTerminating && (ended_ || now >= killAt_)) Kill(now);
    // After the kill, only the pipes are waited for, and not beyond the
    // grace: a descendant outside the group may keep them open for ever.
    return !(phase_ == Phase::kKilled && (now >= giveUpAt_ || (!out_ && !err_)));
  }

  // The end of the running phase: SIGTERM to the child when it has a grace
  // for it and is still there, else the kill at once.
  void AtDeadline(SteadyClock::time_point now) {
    if (stop_.termGrace.count() > 0 && !ended_) {
      ::kill(pid_, SIGTERM);
      phase_ = Phase::kTerminating;
      killAt_ = now + stop_.termGrace;
    } else {
      Kill(now);
    }
  }

  // The SIGKILL to the group. After a SIGTERM the child did not end on,
  // its children are looked at first: once it is gone, nothing tells
  // which of the processes it leaves behind were its own.
  void Kill(SteadyClock::time_point now) {
    if (phase_ == Phase::kTerminating && !ended_) result_->beyondReach = ChildrenBeyondReach(pid_);
    KillGroup(pid_);
    phase_ = Phase::kKilled;
    giveUpAt_ = now + stop_.pipeGrace;
  }

  // One poll over the open pipes and the child's end, until the current
  // phase is over at the latest; reads what is there. Returns false when
  // poll itself fails.
  bool PollOnce(SteadyClock::time_point now) {
    pollfd fds[3];
    nfds_t count = 0;
    pollfd* outPoll = nullptr;
    pollfd* errPoll = nullptr;
    pollfd* endPoll = nullptr;
    if (out_) outPoll = &(fds[count++] = {out_.get(), POLLIN, 0});
    if (err_) errPoll = &(fds[count++] = {err_.get(), POLLIN, 0});
    if (!ended_ && pidFd_) endPoll = &(fds[count++] = {pidFd_.get(), POLLIN, 0});
    int timeout = PollTimeout(PhaseEnd(), now);
    // Without a pidfd, the child's end is looked for now and then.
    if (!ended_ && !pidFd_) timeout = std::min(timeout, 10);

    if (::poll(fds, count, timeout) < 0) return errno == EINTR || errno == EAGAIN;
    if (outPoll != nullptr && outPoll->revents != 0) {
      Drain(out_, result_->stdoutBytes, buf_, sizeof buf_);
    }
    if (errPoll != nullptr && errPoll->revents != 0) {
      Drain(err_, result_->stderrBytes, buf_, sizeof buf_);
    }
    if (endPoll != nullptr && endPoll->revents != 0) ended_ = true;
    if (!ended_ && !pidFd_) ended_ = HasEnded(pid_);
    return true;
  }

  // When the current phase is over at the latest.
  SteadyClock::time_point PhaseEnd() const {
    switch (phase_) {
      case Phase::kRunning: return deadline_;
      case Phase::kTerminating: return killAt_;
      case Phase::kKilled: break;
    }
    return giveUpAt_;
  }

  const pid_t pid_;
  const StopPolicy& stop_;
  const SteadyClock::time_point deadline_;
  types::UniqueFd& out_;  // read ends of the pipes; invalid once closed
  types::UniqueFd& err_;
  const types::UniqueFd& pidFd_;  // readable once the child has ended; may be invalid
  RunResult* const result_;
  Phase phase_ = Phase::kRunning;
  bool ended_ = false;                  // the child has ended
  SteadyClock::time_point killAt_{};    // terminating: when the SIGKILL follows
  SteadyClock::time_point giveUpAt_{};  // killed: when the pipes are abandoned
  char buf_[64 * 1024];
};

}  // namespace

SteadyClock::time_point DeadlineAfter(types::Duration d) {
  const SteadyClock::time_point now = SteadyClock::now();
  const SteadyClock::time_point end = SteadyClock::time_point::max();
  if (d.ns > (end - now).count()) return end;
  return now + std::chrono::nanoseconds(d.ns);
}

Subprocess::~Subprocess() {
  if (pid_ > 0) {
    KillGroup(pid_);
    Unregister(pid_);
    int status;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

int Subprocess::Start(const std::string& path, const std::vector<std::string>& argv,
                      const StopPolicy& stop) {
  // execve would see the text only up to a NUL byte and run something else.
  if (HasNul(path) || std::any_of(argv.begin(), argv.end(), HasNul)) return EINVAL;

  types::UniqueFd stdoutWrite;
  types::UniqueFd stderrWrite;
  if (int err = MakePipe(&stdout_, &stdoutWrite)) return err;
  if (int err = MakePipe(&stderr_, &stderrWrite)) {
    stdout_.reset();
    return err;
  }
  SpawnSetup setup;
  if (int err = setup.Prepare(stdoutWrite.get(), stderrWrite.get())) {
    stdout_.reset();
    stderr_.reset();
    return err;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  int rc;
  {
    // Listed under the same lock as the start, so that KillAllChildren
    // cannot miss a child that is starting.
    ChildRegistry& reg = Registry();
    sync::MutexLock lock(&reg.mu);
    // The process is ending: a child started now would outlive it.
    if (reg.closed) {
      rc = ECANCELED;
    } else {
      // glibc starts the child with vfork semantics and returns the errno of
      // a failed execve here, after reaping that child itself.
      rc = ::posix_spawn(&pid, path.c_str(), setup.actions(), setup.attr(), args.data(), environ);
      if (rc == 0) reg.children.push_back({pid, stop.termGrace, argv});
    }
  }
  if (rc != 0) {
    stdout_.reset();
    stderr_.reset();
    return rc;
  }
  pid_ = pid;
  stop_ = stop;
  // Lets the wait notice the child's end in the same poll as the pipes;
  // without it (kernels before 5.3) the wait looks now and then. Called
  // directly because glibc 2.36 declares its wrapper without C linkage.
#ifdef SYS_pidfd_open
  pidFd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#endif
  return 0;
}

void Subprocess::Wait(SteadyClock::time_point deadline, RunResult* result) {
  Waiter waiter(pid_, stop_, deadline, &stdout_, &stderr_, pidFd_, result);
  result->killed = waiter.Run();
  stdout_.reset();
  stderr_.reset();
  pidFd_.reset();

  Unregister(pid_);
  Reap(pid_, result);
  pid_ = -1;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& argv,
                     SteadyClock::time_point deadline, const StopPolicy& stop) {
  RunResult result;
  if (program.find('/') == std::string::npos) {
    std::optional<std::string> found = LookPath(program);
    if (!found) {
      result.end = RunResult::End::kNotFound;
      result.path = program;
      return result;
    }
    result.path = std::move(*found);
  } else {
    result.path = program;
  }
  if (SteadyClock::now() >= deadline) {
    result.end = RunResult::End::kNotStarted;
    return result;
  }
  Subprocess child;
  if (int err = child.Start(result.path, argv, stop)) {
    result.end = RunResult::End::kStartFailed;
    result.code = err;
    return result;
  }
  child.Wait(deadline, &result);
  return result;
}

void KillAllChildren() {
  ChildRegistry& reg = Registry();
  sync::MutexLock lock(&reg.mu);
  for (const Child& c : reg.children) KillGroup(c.pid);
}

std::vector<StrandedRun> EndAllChildren() {
  ChildRegistry& reg = Registry();
  // Held throughout: the owners cannot reap (they unlist a child first), so
  // every pid below stays that of our unreaped child.
  sync::MutexLock lock(&reg.mu);
  std::vector<StrandedRun> stranded;
  if (reg.closed) {
    for (const Child& c : reg.children) KillGroup(c.pid);
    return stranded;
  }
  reg.closed = true;

  // Every child is signalled before any is waited for, so that one grace
  // covers them all.
  const SteadyClock::time_point start = SteadyClock::now();
  SteadyClock::time_point graceEnd = start;
  std::vector<const Child*> asked;
  for (const Child& c : reg.children) {
    if (c.termGrace.count() > 0 && !HasEnded(c.pid)) {
      ::kill(c.pid, SIGTERM);
      asked.push_back(&c);
      graceEnd = std::max(graceEnd, start + c.termGrace);
    } else {
      KillGroup(c.pid);
    }
  }
  std::vector<const Child*> running = asked;
  for (;;) {
    std::erase_if(running, [](const Child* c) { return HasEnded(c->pid); });
    if (running.empty() || SteadyClock::now() >= graceEnd) break;
    // A child's end wakes no one here; looking every 10 ms costs nothing
    // beside a grace of a second.
    ::usleep(10 * 1000);
  }
  // A child still there after its grace may leave commands of another
  // user behind: they are listed before the kill, while the child still
  // tells which are its own.
  for (const Child* c : running) {
    std::vector<pid_t> left = ChildrenBeyondReach(c->pid);
    if (!left.empty()) stranded.push_back({c->argv, std::move(left)});
  }
  for (const Child* c : asked) KillGroup(c->pid);
  return stranded;
}

}  // namespace tarnwick::process
