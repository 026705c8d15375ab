// Load mode: many export requests for one key, a fixed number in flight,
// measured through the plugin and, for comparison, by running the tool
// directly in as many threads, with the command line the plugin would use.
//
// Both show how far they are on a Progress line as they go.
//
// Thread-safety: LoadThroughPlugin uses the session from the calling
// thread; LoadDirect starts and joins its own threads.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_LOAD_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_LOAD_H_

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "agent_session.h"
#include "item_key.h"
#include "progress.h"
#include "types/duration.h"

namespace tarnwick::host {

struct LoadFigures {
  std::int64_t requests = 0;  // answered, successfully or not
  std::int64_t failed = 0;    // answered with an error, or never answered
  std::string firstFailure;
  std::vector<double> latencyMs;  // of every request, ascending
  double seconds = 0;             // from the first start to the last end
  std::int64_t maxInFlight = 0;
  bool pluginGone = false;  // the plugin stopped answering; the run was cut short
  // Why the runs could not be made at all (no threads to be had); empty
  // when they were.
  std::string notRun;

  // The nearest-rank percentile `p` (0 < p <= 100) of the latencies; 0
  // without any.
  double Percentile(double p) const;
  double Throughput() const;  // requests per second
};

// Sends `n` Export Requests for `key` with `timeout` (seconds), keeping `c`
// unanswered at most, and waits up to `replyWait` for each next answer.
LoadFigures LoadThroughPlugin(AgentSession& session, const ItemKey& key, std::int64_t n,
                              std::int64_t c, std::int64_t timeout, Clock::duration replyWait,
                              Progress& progress);

// Runs `argv` (argv[0] searched in PATH when it has no slash), the command
// the plugin runs for `key`, `n` times, `c` at a time, each run under
// `limit`. The threads for that are all started before the first run; when
// not all of them can be had, none runs and `notRun` says why.
LoadFigures LoadDirect(const ItemKey& key, const std::vector<std::string>& argv, std::int64_t n,
                       std::int64_t c, types::Duration limit, Progress& progress);

// Prints the figures of one key; `direct` is null when the tool was not
// run, and `skipped` then says why.
void PrintLoad(std::FILE* out, const ItemKey& key, std::int64_t n, std::int64_t c,
               const LoadFigures& plugin, const LoadFigures* direct, const std::string& skipped);

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_LOAD_H_
