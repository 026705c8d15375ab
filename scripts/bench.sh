#!/usr/bin/env bash
# Builds an optimised tree in build/bench (Release, g++, no unit tests) and
# prints one performance report: every figure beside its target, PASS or
# MISS. What it runs:
#   - bench/codec_bench: encoding and decoding of Export Responses (4 KiB,
#     1 MiB of indented JSON tool output), several repetitions;
#   - bench/format_bench: agentErrorString and fmt::Sprintf per call;
#   - tarnwick-host --repeat/--concurrency: export round trips through the
#     plugin against the simulated tool, then direct spawns of the same
#     command, one in flight and eight in flight, in several rounds;
#   - bench/plugin_probe: the same comparisons with plugin and direct runs
#     interleaved (so that load from elsewhere weighs on both alike); spawn
#     to Register Response; resident memory at rest, after 100 and after
#     10,000 sequential exports; a burst of 1000 exports while the tool
#     sleeps 1 s (wall time, peak memory, most in flight) beside the same
#     burst of direct spawns;
#   - bench/plugin_probe with bench/trivial_tool (a C program that writes
#     150 bytes of JSON and exits; static and dynamic), in several runs:
#     export round trips, exports of a key the plugin does not serve (the
#     protocol alone) and direct runs, in rotating order; the plugin's own
#     CPU time per export; a burst of 1000 exports of the tool sleeping 1 s
#     beside the same 1000 children started directly, alternating which
#     goes first.
# Figures vary with whatever else runs on the machine: a figure measured
# several times shows its median and, in brackets, the lowest and highest.
#
# Environment:
#   TARNWICK_BENCH_ROUNDS   rounds of each tarnwick-host run (default 3)
#   TARNWICK_BENCH_QUICK=1  smaller counts, for a first look (targets are
#                           then not comparable)
# The raw outputs are kept in build/bench/report/, as JSON (run.json: the
# counts and load averages of the run; the outputs of the programs), with
# the report itself (report.txt), which scripts/bench-report.py makes from
# them. Exits 77 when a package it uses is missing, naming it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-deps.sh --check build bench || exit

build=$root/build/bench
out=$build/report
rounds=${TARNWICK_BENCH_ROUNDS:-3}
quick=false
sequential=10000
burst=1000
burst_sleep_ms=1000
starts=30
host_repeat_1=500
host_repeat_8=1000
pairs=300
pair_rounds=7
blocks=5
block_size=200
codec_reps=5
trivial_runs=7
trivial_rounds=300
trivial_cpu_exports=1000
trivial_burst_runs=7
if [ "${TARNWICK_BENCH_QUICK:-0}" = 1 ]; then
  quick=true
  rounds=1
  sequential=1000
  burst=200
  starts=10
  host_repeat_1=100
  host_repeat_8=200
  pairs=100
  pair_rounds=3
  blocks=2
  block_size=80
  codec_reps=2
  trivial_runs=3
  trivial_rounds=100
  trivial_cpu_exports=300
  trivial_burst_runs=3
fi

echo "== build (Release) in $build" >&2
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF \
  -DTARNWICK_BENCH=ON -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc >/dev/null
cmake --build "$build" -j "$(nproc)" --target tarnwick tarnwick-host azcmagent-sim \
  codec_bench format_bench plugin_probe trivial_tool trivial_tool_static >&2
# The same plugin linked fully statically (glibc too, not PIE), for
# comparison of the start-up only; the report goes on without it when it
# cannot be built. The plugin as shipped links ICU's common library and the
# C++ run-time statically and glibc dynamically.
static_plugin=$build/bench/tarnwick_static
rm -f "$static_plugin"
cmake --build "$build" --target tarnwick_static >/dev/null 2>&1 ||
  echo "(no statically linked plugin: its start-up is not compared)" >&2

mkdir -p "$out"
rm -f "$out"/*.txt "$out"/*.json
plugin=$build/tarnwick
host=$build/tools/tarnwick-host/tarnwick-host
sim=$build/tools/azcmagent-sim/azcmagent-sim
declare -A trivial_tool=([dynamic]=$build/bench/trivial_tool [static]=$build/bench/trivial_tool_static)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# --- measurements -----------------------------------------------------------

# Start-up first, while the machine is at rest: after the load phases the
# kernel is still reaping and freeing thousands of processes for a while,
# which weighs on every new process.
echo "== plugin_probe: start-up" >&2
static_args=()
if [ -x "$static_plugin" ]; then static_args=(--static-plugin "$static_plugin"); fi
"$build/bench/plugin_probe" --plugin "$plugin" "${static_args[@]}" --tool "$sim" \
  --starts "$starts" >"$out/probe-start.json" 2>"$out/probe-start.stderr.txt" || true

echo "== codec_bench" >&2
"$build/bench/codec_bench" --benchmark_format=json --benchmark_repetitions="$codec_reps" \
  --benchmark_min_time=0.2 >"$out/codec.json" 2>"$out/codec.stderr.txt" || true

echo "== format_bench" >&2
"$build/bench/format_bench" --benchmark_format=json --benchmark_repetitions=3 \
  --benchmark_min_time=0.1 >"$out/format.json" 2>"$out/format.stderr.txt" || true

conf=$out/tarnwick.conf
cat >"$conf" <<CONF
Plugins.TARNWICK.Binary=$sim
Plugins.TARNWICK.UseSudo=false
Plugins.TARNWICK.Timeout=30
CONF

for r in $(seq "$rounds"); do
  echo "== tarnwick-host round $r/$rounds: concurrency 1, then 8" >&2
  "$host" --plugin "$plugin" -c "$conf" --repeat "$host_repeat_1" --concurrency 1 --json \
    tarnwick.show >"$out/host-c1-$r.json" 2>"$out/host-c1-$r.stderr.txt" || true
  "$host" --plugin "$plugin" -c "$conf" --repeat "$host_repeat_8" --concurrency 8 --json \
    tarnwick.show >"$out/host-c8-$r.json" 2>"$out/host-c8-$r.stderr.txt" || true
done

# One run of pairs moves by several per cent with the machine's state, so
# the round trip is measured in several runs, each with a plugin of its own.
for r in $(seq "$pair_rounds"); do
  echo "== plugin_probe round trips $r/$pair_rounds" >&2
  "$build/bench/plugin_probe" --plugin "$plugin" --tool "$sim" --starts 0 --pairs "$pairs" \
    >"$out/pairs-$r.json" 2>"$out/pairs-$r.stderr.txt" || true
done

echo "== plugin_probe: memory, throughput, burst" >&2
"$build/bench/plugin_probe" --plugin "$plugin" --tool "$sim" --starts 0 \
  --sequential "$sequential" --blocks "$blocks" --block-size "$block_size" \
  --concurrency 8 --burst "$burst" --burst-sleep-ms "$burst_sleep_ms" \
  >"$out/probe.json" 2>"$out/probe.stderr.txt" || true

# The trivial tool: each run has plugins of its own and notes the load
# average it started under; the static and the dynamic tool, and the
# plugin's and the direct burst, take turns at going first.
trivial_loads=()
for r in $(seq "$trivial_runs"); do
  echo "== plugin_probe trivial tool round trips $r/$trivial_runs" >&2
  kinds=(static dynamic)
  if [ $((r % 2)) = 0 ]; then kinds=(dynamic static); fi
  trivial_loads+=("$(cut -d' ' -f1 /proc/loadavg)")
  for kind in "${kinds[@]}"; do
    "$build/bench/plugin_probe" --plugin "$plugin" --trivial-tool "${trivial_tool[$kind]}" \
      --label "$kind" --trivial-rounds "$trivial_rounds" --cpu-exports "$trivial_cpu_exports" \
      >"$out/trivial-$r-$kind.json" 2>"$out/trivial-$r-$kind.stderr.txt" || true
  done
done
trivial_burst_loads=()
for r in $(seq "$trivial_burst_runs"); do
  echo "== plugin_probe trivial tool burst $r/$trivial_burst_runs" >&2
  trivial_burst_loads+=("$(cut -d' ' -f1 /proc/loadavg)")
  "$build/bench/plugin_probe" --plugin "$plugin" --trivial-tool "${trivial_tool[static]}" \
    --label static --trivial-burst "$burst" --burst-sleep-ms "$burst_sleep_ms" --direct-spawners 8 \
    --direct-first $((r % 2 == 0 ? 1 : 0)) \
    >"$out/trivial-burst-$r.json" 2>"$out/trivial-burst-$r.stderr.txt" || true
done

load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# --- the report ---------------------------------------------------------------

join() { local IFS=,; echo "$*"; }
cat >"$out/run.json" <<JSON
{
  "quick": $quick,
  "compiler": "g++ $(g++ -dumpfullversion)",
  "load_before": "$load_before",
  "load_after": "$load_after",
  "rounds": $rounds,
  "host_repeat_1": $host_repeat_1,
  "host_repeat_8": $host_repeat_8,
  "pairs": $pairs,
  "pair_rounds": $pair_rounds,
  "codec_reps": $codec_reps,
  "burst": $burst,
  "burst_sleep_ms": $burst_sleep_ms,
  "trivial_runs": $trivial_runs,
  "trivial_rounds": $trivial_rounds,
  "trivial_burst_runs": $trivial_burst_runs,
  "trivial_loads": [$(join "${trivial_loads[@]}")],
  "trivial_burst_loads": [$(join "${trivial_burst_loads[@]}")]
}
JSON
python3 scripts/bench-report.py "$out" | tee "$out/report.txt"
