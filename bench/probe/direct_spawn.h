// A child started the plain way a C program would: posix_spawn with its
// standard output and standard error on two pipes, both read to their end,
// then waitpid. No process group, no signal reset, no deadline: the
// baseline that the plugin's runs are compared with.
//
// Thread-safety: a DirectChild belongs to one thread; any number of
// threads may run children at once.
#ifndef TARNWICK_BENCH_PROBE_DIRECT_SPAWN_H_
#define TARNWICK_BENCH_PROBE_DIRECT_SPAWN_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "types/unique_fd.h"

namespace tarnwick::probe {

// The plugin's command line for tarnwick.show with `tool` as its Binary and
// no sudo: what the direct runs start, for comparison with the plugin.
std::vector<std::string> ShowCommandLine(const std::string& tool);

class DirectChild {
 public:
  DirectChild() = default;
  DirectChild(const DirectChild&) = delete;
  DirectChild& operator=(const DirectChild&) = delete;
  // A child started and not finished is waited for.
  ~DirectChild();

  // Starts ShowCommandLine(tool). False when it cannot.
  bool Start(const std::string& tool);

  // Reads both pipes to their end and reaps the child. True when it wrote
  // something to standard output and exited with status 0.
  // REQUIRES: Start returned true.
  bool Finish();

 private:
  pid_t pid_ = -1;
  types::UniqueFd out_;
  types::UniqueFd err_;
};

// Start and Finish of one child.
bool RunDirectly(const std::string& tool);

}  // namespace tarnwick::probe

#endif  // TARNWICK_BENCH_PROBE_DIRECT_SPAWN_H_
