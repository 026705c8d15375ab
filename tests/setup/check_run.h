// Running `tarnwick-host --check-setup` for a test, as root or as another
// user, and reading its README.md rows independently of the program, so
// that a test can tell that a printed fix is README's own text.
#ifndef TARNWICK_TESTS_SETUP_CHECK_RUN_H_
#define TARNWICK_TESTS_SETUP_CHECK_RUN_H_

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/test_user.h"

namespace tarnwick::testing {

struct CheckRun {
  int exitStatus = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs `program` with `args` and the environment changed by `env`
// (NAME=value), as `user` when given (needs root); killed after a minute.
CheckRun RunProgramAs(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {}, const UserIds* user = nullptr);

// Starts `program` with `args` as RunProgramAs does, without waiting, its
// outputs on /dev/null; -1 when it cannot.
pid_t StartProgram(const std::string& program, const std::vector<std::string>& args);

// The wait status of `pid` once it has ended, or nullopt after `timeout`.
std::optional<int> WaitFor(pid_t pid, std::chrono::milliseconds timeout);

// The fix of README.md's troubleshooting row whose error text starts with
// "`" + `errorText`, with each pair's first text replaced by its second;
// empty when there is no such row.
std::string ReadmeFix(const std::string& errorText,
                      const std::vector<std::pair<std::string, std::string>>& fill = {});

}  // namespace tarnwick::testing

#endif  // TARNWICK_TESTS_SETUP_CHECK_RUN_H_
