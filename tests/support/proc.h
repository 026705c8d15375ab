// What /proc tells about another process: whether it still runs, its
// threads, memory and open descriptors. Fault tests use these to see that a
// plugin leaks nothing and leaves no child behind.
//
// Thread-safe: plain functions over /proc.
#ifndef TARNWICK_TESTS_SUPPORT_PROC_H_
#define TARNWICK_TESTS_SUPPORT_PROC_H_

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::testing {

struct ProcStatus {
  int threads = 0;
  long rssKb = 0;   // VmRSS: resident memory
  long sizeKb = 0;  // VmSize: address space
};

// The process's /proc/<pid>/status figures; nullopt once it is gone.
std::optional<ProcStatus> ReadStatus(pid_t pid);

// Number of open descriptors of `pid`; -1 once it is gone.
int CountFds(pid_t pid);

// The lowest descriptor number `pid` does not use: the next one it opens.
int LowestFreeFd(pid_t pid);

// The children of `pid` (of all its threads) that it has not reaped yet.
std::vector<pid_t> Children(pid_t pid);

// Whether `pid` exists and is not a zombie.
bool Alive(pid_t pid);

// Waits up to `timeout` for `pid` to stop being Alive.
bool EndsWithin(pid_t pid, std::chrono::milliseconds timeout);

// Whether the plugin under test was built with the sanitizer `name`
// ("address", "undefined", "thread").
bool BuiltWith(std::string_view name);

// Waits up to `timeout` for `path` to hold a process id; 0 on timeout.
pid_t ReadPidFile(const std::string& path, std::chrono::milliseconds timeout);

}  // namespace tarnwick::testing

#endif  // TARNWICK_TESTS_SUPPORT_PROC_H_
