// The measurements of plugin_probe, one function each. Every phase starts
// the plugin programs it needs, prints its figures (probe/figures.h) and
// returns whether it could run to its end; a phase that could not prints
// "<phase>_error=<why>".
//
// `plugin` is the plugin program, `tool` the simulated connected-machine
// agent tool, which the plugin is configured to run.
//
// Thread-safety: one phase at a time; each joins the threads it starts.
#ifndef TARNWICK_BENCH_PROBE_PHASES_H_
#define TARNWICK_BENCH_PROBE_PHASES_H_

#include <string>

namespace tarnwick::probe {

// Spawn to Register Response of `n` fresh plugins, and as many of
// `staticPlugin` (the same program linked statically) unless it is empty;
// and, as the floor of this machine, spawn to end of /bin/true.
bool StartPhase(const std::string& plugin, const std::string& staticPlugin, const std::string& tool,
                int n);

// `n` exports one after the other: resident memory at rest, after 100
// and after `n`; the plugin's own CPU time per export; log records per
// export.
bool SequentialPhase(const std::string& plugin, const std::string& tool, int n);

// `n` pairs of one export through the plugin and one direct run of the
// same command, in alternating order, so that load from elsewhere weighs
// on both sides alike: p50 and p99 of each and their ratios.
bool InterleavedPhase(const std::string& plugin, const std::string& tool, int n);

// Alternating blocks of `size` exports with `c` in flight through the
// plugin and `c` threads running the command directly: exports per second
// of each side and their ratio, overall and per pair of blocks.
bool ThroughputPhase(const std::string& plugin, const std::string& tool, int blocks, int size,
                     int c);

// `n` exports sent at once while the tool sleeps `sleepMs`: wall time to
// the last answer, failures by text, error records, the most in flight,
// the most threads in the plugin, its peak resident memory, and whether
// the next export succeeds.
bool BurstPhase(const std::string& plugin, const std::string& tool, int n, int sleepMs);

// The same burst of children started directly by `spawners` threads: how
// fast this machine starts that many at all.
bool DirectBurstPhase(const std::string& tool, int n, int sleepMs, int spawners);

}  // namespace tarnwick::probe

#endif  // TARNWICK_BENCH_PROBE_PHASES_H_
