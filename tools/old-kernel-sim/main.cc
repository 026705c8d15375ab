// old-kernel-sim: runs a command as if on an older Linux kernel, for the
// release checks. It installs a seccomp filter under which every system call
// numbered above the last one of Linux 3.10 (the kernel line of RHEL 7, the
// oldest our programs are shipped for) fails with ENOSYS, exactly as such a
// kernel answers a call it does not know, and then executes the command. The
// filter is inherited by every child of the command.
//
//   old-kernel-sim COMMAND [ARG...]   run COMMAND under the filter
//   old-kernel-sim --check            install the filter and show that a
//                                     newer call (getrandom) now fails
//                                     with ENOSYS; exit 0 when it does
//
// The filter sets no_new_privs first (so it needs no privilege), which
// also means that a setuid program such as sudo runs without its
// privilege under it: the runs tried this way are the ones without sudo.
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

#if defined(__x86_64__)
constexpr unsigned kNativeArch = AUDIT_ARCH_X86_64;
// 313 is finit_module, the last call of Linux 3.10; sched_setattr (314)
// came with 3.14. The x32 calls carry bit 30 and so lie above it too.
constexpr unsigned kLastCallOf310 = 313;
#elif defined(__aarch64__)
constexpr unsigned kNativeArch = AUDIT_ARCH_AARCH64;
// The generic table: 273 is finit_module; sched_setattr (274) came later.
constexpr unsigned kLastCallOf310 = 273;
#else
#error "old-kernel-sim knows the system call table of x86_64 and aarch64 only"
#endif

constexpr const char* kUsage =
    "usage: old-kernel-sim COMMAND [ARG...]\n"
    "       old-kernel-sim --check\n"
    "Runs COMMAND with every system call added after Linux 3.10 failing with ENOSYS.\n";

// Calls of another architecture's table (32-bit calls on a 64-bit kernel)
// are left alone: our programs make none.
bool InstallFilter() {
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kNativeArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, kLastCallOf310, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog fprog{};
  fprog.len = static_cast<unsigned short>(sizeof(program) / sizeof(program[0]));
  fprog.filter = program;
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    std::fprintf(stderr, "old-kernel-sim: prctl(PR_SET_NO_NEW_PRIVS): %s\n", std::strerror(errno));
    return false;
  }
  if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog, 0, 0) != 0) {
    std::fprintf(stderr, "old-kernel-sim: prctl(PR_SET_SECCOMP): %s\n", std::strerror(errno));
    return false;
  }
  return true;
}

// getrandom came with Linux 3.17: under the filter it must fail with
// ENOSYS, while getpid, as old as Linux, still works.
int Check() {
  char byte;
  long got = ::syscall(SYS_getrandom, &byte, 1, 0);
  int err = errno;
  if (got != -1 || err != ENOSYS) {
    std::fprintf(stderr, "old-kernel-sim: getrandom under the filter gave %ld (%s), want ENOSYS\n",
                 got, got == -1 ? std::strerror(err) : "no error");
    return 1;
  }
  if (::syscall(SYS_getpid) <= 0) {
    std::fprintf(stderr, "old-kernel-sim: getpid failed under the filter\n");
    return 1;
  }
  std::printf("old-kernel-sim: calls above %u fail with ENOSYS (getrandom: %s)\n", kLastCallOf310,
              std::strerror(err));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  if (!InstallFilter()) return 2;
  if (std::strcmp(argv[1], "--check") == 0) return Check();
  ::execvp(argv[1], argv + 1);
  std::fprintf(stderr, "old-kernel-sim: cannot run %s: %s\n", argv[1], std::strerror(errno));
  return 127;
}
