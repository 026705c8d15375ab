// Running one child process to its end under a deadline.
//
// The child is started with posix_spawn. Its standard input is /dev/null;
// its standard output and standard error are collected whole, each into a
// buffer of its own, by one poll loop that reads both pipes, so a child that
// fills one pipe while we wait on the other never stalls. Only descriptors
// 0, 1 and 2 reach the child: every descriptor opened here is close-on-exec,
// and any other the process inherited is closed in the child.
// The child starts as from a clean shell: every signal at its default
// action, an empty signal mask, and a process group of its own, so that a
// terminal's ctrl-c does not reach it and a kill of that group ends it with
// everything it started.
//
// At the deadline the child's process group is sent SIGKILL. A child that
// cannot pass SIGKILL on, such as sudo, whose command runs as another user
// out of our reach, can be asked first: SIGTERM to the child alone, which
// sudo relays to its command, then SIGKILL once the child has ended or a
// short grace has passed. Commands that outlive that grace and are beyond
// our reach are reported, while they can still be found, so that the caller
// can name them. A descendant that left the group (a tool started by a
// setuid sudo, a daemon) may still hold the pipes open; they then get a
// short grace to close, after which they are abandoned and the run ends.
//
// Every child is reaped, on every path: a Subprocess destroyed while its
// child runs kills the child's group and waits for it.
//
// When the process ends with runs in flight, EndAllChildren stops every
// child the way its deadline would: at once, all of them together, so that
// the grace is spent once however many run.
//
// Thread-safety: a Subprocess belongs to one thread. Any number of threads
// may run children at once, and KillAllChildren and EndAllChildren may be
// called from any thread.
#ifndef TARNWICK_PROCESS_SUBPROCESS_H_
#define TARNWICK_PROCESS_SUBPROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "types/duration.h"
#include "types/unique_fd.h"

namespace tarnwick::process {

using SteadyClock = std::chrono::steady_clock;

// now + `d`, saturating at the clock's end instead of overflowing.
SteadyClock::time_point DeadlineAfter(types::Duration d);

// How long the pipes may stay open after the kill at the deadline.
inline constexpr std::chrono::milliseconds kPipeGrace{1000};

// How a run is stopped at its deadline, and at the end of the process.
struct StopPolicy {
  // Zero: SIGKILL to the child's group at the deadline. Otherwise SIGTERM
  // to the child first, and SIGKILL to the group as soon as the child has
  // ended or this much time has passed.
  std::chrono::milliseconds termGrace{0};
  // How long the pipes may stay open after the SIGKILL.
  std::chrono::milliseconds pipeGrace = kPipeGrace;
};

// The facts of one run; the caller turns them into its own messages.
struct RunResult {
  enum class End {
    kExited,       // `code` is the exit status (-1: lost to someone else's wait)
    kSignaled,     // `code` is the signal number; see `coreDumped`
    kNotFound,     // a name without slash was not found in PATH
    kStartFailed,  // the system refused to start `path`; `code` is the errno
    kNotStarted,   // the deadline had passed before the start
  };

  End end = End::kNotStarted;
  int code = 0;
  bool coreDumped = false;
  // The run was stopped at the deadline; it failed whatever status the
  // child ended with.
  bool killed = false;
  // Children of the child that were still running when a SIGTERM's grace
  // ran out and that this process may not signal (another user's, as a
  // command run by sudo is): the SIGKILL cannot reach them and they run on.
  std::vector<pid_t> beyondReach;
  std::string path;  // the program started or tried, after the PATH search
  std::string stdoutBytes;
  std::string stderrBytes;

  // The child ran, exited with status 0 and was not killed.
  bool Success() const { return end == End::kExited && code == 0 && !killed; }
};

// Owner of one child process and of its two output pipes.
class Subprocess {
 public:
  Subprocess() = default;
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;
  // A child not yet reaped has its process group killed and is reaped.
  ~Subprocess();

  // Starts `path` as is (no PATH search) with the argument vector `argv`,
  // inheriting the environment and the working directory. `stop` says how
  // the child is stopped at its deadline and when the process ends. Returns
  // 0, or the errno of the failed start (the child's execve failure among
  // them).
  // REQUIRES: nothing started yet; `argv` is not empty.
  [[nodiscard]] int Start(const std::string& path, const std::vector<std::string>& argv,
                          const StopPolicy& stop = {});

  // Collects both outputs into `result` and waits until the child has ended
  // and both pipes are closed. At `deadline` the child is stopped as the
  // policy given to Start says, and the pipes get at most its `pipeGrace`
  // after the SIGKILL. Fills `end`, `code`, `coreDumped`, `killed`,
  // `beyondReach`, `stdoutBytes` and `stderrBytes`.
  // REQUIRES: Start returned 0; Wait not called yet.
  void Wait(SteadyClock::time_point deadline, RunResult* result);

  // The child's process id (also its process group id); -1 before the start
  // and after the child was reaped.
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;          // the child until it is reaped, else -1
  types::UniqueFd stdout_;  // read ends of the pipes; invalid once closed
  types::UniqueFd stderr_;
  types::UniqueFd pidFd_;  // readable once the child has ended; invalid when unsupported
  StopPolicy stop_;
};

// One whole run: `program` is searched in PATH when it holds no slash, then
// started with `argv` (argv[0] as the caller wrote it) and waited for under
// `deadline`, stopped there as `stop` says.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& argv,
                     SteadyClock::time_point deadline, const StopPolicy& stop = {});

// Kills the process group of every child currently running in this process.
// The owners still reap their children.
void KillAllChildren();

// A child whose command outlived the SIGTERM's grace at the end of the
// process and runs on out of reach: its argument vector and the processes
// left (see RunResult::beyondReach).
struct StrandedRun {
  std::vector<std::string> argv;
  std::vector<pid_t> beyondReach;
};

// For the end of the process: from now on no child starts (Start fails with
// ECANCELED), so an export that was about to spawn cannot leave an orphan
// behind; every child running is stopped as at its deadline. Children
// without a SIGTERM's grace get the SIGKILL at once. Those with one are all
// sent SIGTERM at once and waited for together, for at most the longest of
// their graces; then every group is killed. Returns the runs whose commands
// are still there and out of reach, for the caller to name. The owners
// still reap their children; until this returns, they wait for it.
std::vector<StrandedRun> EndAllChildren();

}  // namespace tarnwick::process

#endif  // TARNWICK_PROCESS_SUBPROCESS_H_
