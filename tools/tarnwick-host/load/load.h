// Load mode: many export requests for one key, a fixed number in flight,
// measured through the plugin and, for comparison, by running the tool
// directly in as many threads, as the plugin runs it: the same command
// line, deadline and stop at the deadline, by the plugin's own rules
// (tarnwick/tool_run.h). The figures go to standard output
// (load_report.h).
//
// Both ways show how far they are on a Progress line as they go.
//
// Thread-safety: RunLoad and LoadThroughPlugin use the conversation from
// the calling thread; LoadDirect starts and joins its own threads.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_LOAD_LOAD_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_LOAD_LOAD_H_

#include <cstdint>
#include <string>
#include <vector>

#include "agent/conversation.h"
#include "items/item_key.h"
#include "load/load_report.h"
#include "load/progress.h"
#include "process/subprocess.h"
#include "types/duration.h"

namespace tarnwick::host {

// The most requests the load mode keeps in flight: each is a thread of the
// plugin and a run of the tool, and as many threads of the host when it
// runs the tool directly.
inline constexpr std::int64_t kMaxConcurrency = 256;

struct LoadSettings {
  std::int64_t repeat = 0;       // requests per key
  std::int64_t concurrency = 0;  // in flight at most, 1 to kMaxConcurrency
  bool json = false;             // the report as JSON, not as a table
};

// Measures each key of `keys` in turn, both ways, and prints its report:
// the table of each key as soon as it is measured, or the JSON array of
// them all at the end. kExitFailed when a request failed, or the tool
// could not be run directly at all (then said on standard error, and the
// keys after it are not measured; the table leaves that key out, the JSON
// names why in its "not_run"); else kExitOk. A plugin that stops answering
// ends the run after its key.
// REQUIRES: c.Open() returned kExitOk.
int RunLoad(Conversation& c, const std::vector<ItemKey>& keys, const LoadSettings& settings);

// Sends `n` Export Requests for `key`, keeping `c` unanswered at most.
LoadFigures LoadThroughPlugin(Conversation& conversation, const ItemKey& key, std::int64_t n,
                              std::int64_t c, Progress& progress);

// How the plugin runs the tool for a key, by its own rules.
struct ToolRun {
  std::vector<std::string> argv;  // argv[0] is searched in PATH when it has no slash
  types::Duration limit;          // the deadline of one run
  process::StopPolicy stop;       // how a run is stopped there
};

// Makes the run `run` of the tool for `key` `n` times, `c` at a time. The
// threads for that are all started before the first run; when not all of
// them can be had, none runs and `notRun` says why.
LoadFigures LoadDirect(const ItemKey& key, const ToolRun& run, std::int64_t n, std::int64_t c,
                       Progress& progress);

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_LOAD_LOAD_H_
