// Runs a program that should do nothing but print: as a child that the
// kernel kills with SIGSYS at its first attempt to open a file for writing
// (creating, truncating or appending included), to create a socket or to
// connect one. A seccomp filter, installed between fork and exec, does the
// watching, so the verdict does not depend on timing or on what other
// processes do with the same files meanwhile.
//
// The child's standard input is /dev/null; its standard output and error
// are collected.
//
// Thread-safety: a plain function; the child is reaped before it returns.
#ifndef TARNWICK_TESTS_SUPPORT_NO_SIDE_EFFECTS_H_
#define TARNWICK_TESTS_SUPPORT_NO_SIDE_EFFECTS_H_

#include <chrono>
#include <string>
#include <vector>

namespace tarnwick::testing {

struct GuardedRun {
  std::string setupError;  // non-empty: the filter could not be set up, nothing ran
  int waitStatus = 0;      // of the child, as waitpid gives it
  std::string out;
  std::string err;

  // Whether the filter stopped the program.
  bool Stopped() const;
  // Whether it exited with `status` by itself.
  bool ExitedWith(int status) const;
};

// Runs `argv` (argv[0] a path) with the filter; kills it after `limit`.
GuardedRun RunWithoutSideEffects(const std::vector<std::string>& argv,
                                 std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace tarnwick::testing

#endif  // TARNWICK_TESTS_SUPPORT_NO_SIDE_EFFECTS_H_
