// The processes a test's tool runs as, found through /proc by the path
// they were started from: every process whose command line holds a given
// text, whoever's it is. Tests use them to see that nothing of a tool is
// left after its deadline, and to end, as root, what a tool was made to
// leave behind.
//
// Thread-safe: plain functions over /proc; a sweeper belongs to one thread.
#ifndef TARNWICK_TESTS_SUPPORT_TOOL_PROCESSES_H_
#define TARNWICK_TESTS_SUPPORT_TOOL_PROCESSES_H_

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace tarnwick::testing {

// The processes whose command line holds `text`, in no particular order.
// A zombie has no command line and is not among them.
std::vector<pid_t> ProcessesNaming(const std::string& text);

// Waits up to `timeout` for ProcessesNaming(text) to be non-empty; what it
// found, or empty on timeout.
std::vector<pid_t> AwaitProcessesNaming(const std::string& text, std::chrono::milliseconds timeout);

// Waits up to `timeout` for ProcessesNaming(text) to be empty; false when
// some remain.
bool NoProcessNamingWithin(const std::string& text, std::chrono::milliseconds timeout);

// Kills every process naming `text` on destruction, each by its id.
// REQUIRES: the right to signal them (root, for a tool run through sudo).
class ProcessSweeper {
 public:
  explicit ProcessSweeper(std::string text) : text_(std::move(text)) {}
  ~ProcessSweeper();
  ProcessSweeper(const ProcessSweeper&) = delete;
  ProcessSweeper& operator=(const ProcessSweeper&) = delete;

 private:
  std::string text_;
};

}  // namespace tarnwick::testing

#endif  // TARNWICK_TESTS_SUPPORT_TOOL_PROCESSES_H_
