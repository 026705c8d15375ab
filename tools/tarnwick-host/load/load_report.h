// The load mode's figures for one key and how they are printed, as a table
// for people:
//
//   tarnwick.check: 12 requests, concurrency 3
//     plugin         p50   104.512 ms  p90 ...  req/s  max in flight 3  failed 0
//     direct         p50   101.224 ms  p90 ...
//     plugin/direct  p50      1.03     p90 ...  throughput
//
// or, for scripts (--json), one JSON array with an object per key:
//
//   [{"key":"tarnwick.check","requests":12,"concurrency":3,
//     "plugin":FIGURES,"direct":FIGURES or null,"direct_skipped":"why, or empty"}]
//
// where FIGURES are those of the table's line: {"requests":12,"failed":0,
// "first_failure":"","p50_ms":104.5,"p90_ms":...,"p99_ms":...,
// "throughput":28.6,"seconds":0.42,"max_in_flight":3,"plugin_gone":false,
// "not_run":""} (the members in the writer's order, by name).
//
// Not thread-safe: writes to a stdio stream.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_LOAD_LOAD_REPORT_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_LOAD_LOAD_REPORT_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "items/item_key.h"
#include "types/json_value.h"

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

  // Counts one failure, keeping the text of the first.
  void Fail(std::string why);

  // The nearest-rank percentile `p` (0 < p <= 100) of the latencies; 0
  // without any.
  double Percentile(double p) const;
  double Throughput() const;  // requests per second
};

// Prints the figures of one key; `direct` is null when the tool was not
// run, and `skipped` then says why.
void PrintLoad(std::FILE* out, const ItemKey& key, std::int64_t n, std::int64_t c,
               const LoadFigures& plugin, const LoadFigures* direct, const std::string& skipped);

// The same, as the JSON object of one key.
types::JsonValue LoadJson(const ItemKey& key, std::int64_t n, std::int64_t c,
                          const LoadFigures& plugin, const LoadFigures* direct,
                          const std::string& skipped);

// Prints the objects of the keys as one JSON array, on a line.
void PrintLoadJson(std::FILE* out, const std::vector<types::JsonValue>& keys);

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_LOAD_LOAD_REPORT_H_
