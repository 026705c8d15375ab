/*
 * Runs a program in a child whose first writing open, socket or connect makes the kernel kill it
 * with SIGSYS. buildFilter assembles the classic BPF program; RunWithoutSideEffects forks, and the
 * child sets no_new_privs, installs the filter and execs. The parent learns of child set-up
 * failures through a close-on-exec pipe, collects output until a deadline and reaps the child.
 * GuardedRun reads the verdict from the wait status.
 */
#include "support/no_side_effects.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "support/collect_outputs.h"

namespace tarnwick::testing {
namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
// With 0 here, RunWithoutSideEffects gives up before forking.
constexpr std::uint32_t kArch = 0;  // no filter for this machine
#endif

// Flags with which an open can change a file.
constexpr std::uint32_t kWriting = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND;

// The checks run in this order: architecture, x32 numbers, forbidden calls, opens, openat2, then
// allow. Most checks jump by 0 into a kill when they match and by 1 past it when they do not.
std::vector<sock_filter> buildFilter() {
  std::vector<sock_filter> f;
  auto stmt = [&f](std::uint16_t code, std::uint32_t k) { f.push_back(BPF_STMT(code, k)); };
  auto jump = [&f](std::uint16_t code, std::uint32_t k, std::uint8_t jt, std::uint8_t jf) {
    f.push_back(BPF_JUMP(code, k, jt, jf));
  };
  constexpr std::uint32_t kKill = SECCOMP_RET_KILL_PROCESS;
  constexpr std::uint32_t kAllow = SECCOMP_RET_ALLOW;
  // The low half of system call argument `i` (both machines are little-endian).
  auto argLow = [](int i) {
    // Each argument takes 8 bytes, so argument i starts at offset + 8*i; a word load gives its low
    // 32 bits, which hold all the open flags.
    return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * i);
  };

  stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
  // A match skips the kill; any other architecture is killed.
  jump(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0);
  stmt(BPF_RET | BPF_K, kKill);
  // The number is loaded once, and every later block compares against it.
  stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
  // x32 system call numbers would get around the checks below.
  jump(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1);
  stmt(BPF_RET | BPF_K, kKill);

  std::vector<long> forbidden = {SYS_socket, SYS_connect};
#ifdef SYS_creat
  forbidden.push_back(SYS_creat);
#endif
  for (long nr : forbidden) {
    jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 1);
    stmt(BPF_RET | BPF_K, kKill);
  }
  // Opens: allowed for reading only. Each block ends in a return, so the
  // accumulator holds the system call number again for the next one.
  std::vector<std::pair<long, int>> opens = {{SYS_openat, 2}};
#ifdef SYS_open
  opens.emplace_back(SYS_open, 1);
#endif
  for (auto [nr, flagsArg] : opens) {
    // When the call is not this one, 4 skips the block's load, test and two returns.
    jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 4);
    stmt(BPF_LD | BPF_W | BPF_ABS, argLow(flagsArg));
    // JSET matches when any of the writing bits is set. O_RDONLY is 0, so a plain read passes,
    // while O_WRONLY|O_CREAT is killed.
    jump(BPF_JMP | BPF_JSET | BPF_K, kWriting, 0, 1);
    stmt(BPF_RET | BPF_K, kKill);
    stmt(BPF_RET | BPF_K, kAllow);
  }
  // openat2 hides its flags behind a pointer; refused, callers fall back
  // to openat.
  jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1);
  // This call fails with an error instead of being killed.
  stmt(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS);
  // Any call not named above is allowed.
  stmt(BPF_RET | BPF_K, kAllow);
  return f;
}

// In the child: reports `what` and errno on `report` and ends.
[[noreturn]] void childFails(int report, const char* what) {
  // errno is saved before snprintf can change it.
  const int e = errno;
  char text[160];
  const int n = std::snprintf(text, sizeof text, "%s: %s", what, std::strerror(e));
  // The parent turns this text into `setupError`.
  if (n > 0) (void)!::write(report, text, static_cast<std::size_t>(n));
  ::_exit(127);
}

}  // namespace

bool GuardedRun::Stopped() const {
  return WIFSIGNALED(waitStatus) && WTERMSIG(waitStatus) == SIGSYS;
}

bool GuardedRun::ExitedWith(int status) const {
  return WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == status;
}

GuardedRun RunWithoutSideEffects(const std::vector<std::string>& argv,
                                 std::chrono::milliseconds limit) {
  GuardedRun run;
  if (kArch == 0) {
    run.setupError = "no system call filter for this machine";
    return run;
  }
  // The filter and argv are prepared before the fork, so the child only makes system calls between
  // fork and exec.
  const std::vector<sock_filter> filter = buildFilter();
  const sock_fprog prog{static_cast<unsigned short>(filter.size()),
                        const_cast<sock_filter*>(filter.data())};
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int out[2];
  int err[2];
  int report[2];  // the child's set-up failure; closed by a successful exec
  // With close-on-exec on every pipe, the program keeps only the ends that dup2 places on 1 and 2,
  // since dup2 clears the flag on the copy.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 ||
      ::pipe2(report, O_CLOEXEC) != 0) {
    run.setupError = std::string("pipe2: ") + std::strerror(errno);
    return run;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0) {
      childFails(report[1], "standard descriptors");
    }
    // The kernel installs a filter for an unprivileged process only once no_new_privs is set.
    // Installing it before execv means the exec and the program's loader run under it too.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) childFails(report[1], "no_new_privs");
    if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0) childFails(report[1], "seccomp");
    ::execv(args[0], args.data());
    childFails(report[1], "execv");
  }
  ::close(out[1]);
  ::close(err[1]);
  ::close(report[1]);

  char text[160];
  // The write ends were closed first, so the read ends with 0 once a successful exec closes the
  // child's copy; any text means set-up failed.
  const ssize_t n = pid < 0 ? 0 : ::read(report[0], text, sizeof text);
  ::close(report[0]);
  if (pid < 0 || n > 0) {
    run.setupError = pid < 0 ? std::string("fork: ") + std::strerror(errno)
                             : std::string(text, static_cast<std::size_t>(n));
  }

  // Output is collected and the child reaped even when set-up failed, so the child that exited 127
  // is still reaped.
  if (pid > 0) {
    CollectOutputs(pid, out[0], err[0], std::chrono::steady_clock::now() + limit, &run.out,
                   &run.err);
  } else {
    ::close(out[0]);
    ::close(err[0]);
  }
  if (pid > 0) {
    // waitpid is retried when a signal interrupts it.
    while (::waitpid(pid, &run.waitStatus, 0) < 0 && errno == EINTR) {
    }
  }
  return run;
}

}  // namespace tarnwick::testing
