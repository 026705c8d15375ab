// The measurements of plugin_probe, one function each. Every phase starts
// the plugin programs it needs, gives its figures (probe/figures.h) and
// returns whether it could run to its end; a phase that could not gives
// the figure "<phase>_error", the reason.
//
// `plugin` is the plugin program, `tool` the simulated connected-machine
// agent tool, which the plugin is configured to run.
//
// Thread-safety: one phase at a time; each joins the threads it starts.
#ifndef TARNWICK_BENCH_PROBE_PHASES_H_
#define TARNWICK_BENCH_PROBE_PHASES_H_

#include <string>
#include <vector>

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

// The environment entries that make the simulated tool sleep `sleepMs`
// before it answers.
std::vector<std::string> SleepingSimulatedTool(int sleepMs);

// `n` exports sent at once to a plugin whose tool runs with `env` added to
// its environment and sleeps `sleepMs` there: wall time to the last
// answer, failures and error records by text (the lists "<prefix>_failures"
// and "<prefix>_error_records"), the most in flight, the most threads in
// the plugin, its peak resident memory, and whether the next export
// succeeds. The figures' names start with `prefix`.
bool BurstPhase(const std::string& plugin, const std::string& tool, int n, int sleepMs,
                const std::vector<std::string>& env, const std::string& prefix);

// The same burst of children started directly by `spawners` threads: how
// fast this machine starts that many at all.
bool DirectBurstPhase(const std::string& tool, int n, int sleepMs, int spawners);

// Round trips with `tool`, a program that costs almost nothing: `n` rounds
// of one export through the plugin, one export of a key the plugin does
// not serve (the protocol alone, no child) and one direct run
// (probe/direct_spawn.h), in rotating order; p50 of each and the spawn
// path's ratio, (export - unserved export) / direct. Then `cpuExports`
// exports one after the other, for the plugin's own CPU time per export.
// The figures' names start with "trivial_<label>_".
bool TrivialRoundTripPhase(const std::string& plugin, const std::string& tool,
                           const std::string& label, int n, int cpuExports);

// `n` children of `tool` started at once by `spawners` threads in the
// plain way of probe/direct_spawn.h, each sleeping `sleepMs`: the wall
// time to the last one's end, as "<prefix>_direct_wall_ms".
bool PlainDirectBurstPhase(const std::string& tool, int n, int sleepMs, int spawners,
                           const std::string& prefix);

// The environment entry that makes the trivial tool sleep `sleepMs`.
std::string SleepingTrivialTool(int sleepMs);

}  // namespace tarnwick::probe

#endif  // TARNWICK_BENCH_PROBE_PHASES_H_
