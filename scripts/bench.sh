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
# The raw outputs are kept in build/bench/report/, with the report itself
# (report.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-deps.sh >&2

build=$root/build/bench
out=$build/report
rounds=${TARNWICK_BENCH_ROUNDS:-3}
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
trivial_dynamic=$build/bench/trivial_tool
trivial_static=$build/bench/trivial_tool_static
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# --- measurements -----------------------------------------------------------

# Start-up first, while the machine is at rest: after the load phases the
# kernel is still reaping and freeing thousands of processes for a while,
# which weighs on every new process.
echo "== plugin_probe: start-up" >&2
static_args=()
if [ -x "$static_plugin" ]; then static_args=(--static-plugin "$static_plugin"); fi
"$build/bench/plugin_probe" --plugin "$plugin" "${static_args[@]}" --tool "$sim" \
  --starts "$starts" >"$out/probe-start.txt" 2>"$out/probe-start.stderr.txt" || true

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
  "$host" --plugin "$plugin" -c "$conf" --repeat "$host_repeat_1" --concurrency 1 \
    tarnwick.show >"$out/host-c1-$r.txt" 2>&1 || true
  "$host" --plugin "$plugin" -c "$conf" --repeat "$host_repeat_8" --concurrency 8 \
    tarnwick.show >"$out/host-c8-$r.txt" 2>&1 || true
done

# One run of pairs moves by several per cent with the machine's state, so
# the round trip is measured in several runs, each with a plugin of its own.
for r in $(seq "$pair_rounds"); do
  echo "== plugin_probe round trips $r/$pair_rounds" >&2
  "$build/bench/plugin_probe" --plugin "$plugin" --tool "$sim" --starts 0 --pairs "$pairs" \
    >"$out/pairs-$r.txt" 2>&1 || true
done

echo "== plugin_probe: memory, throughput, burst" >&2
"$build/bench/plugin_probe" --plugin "$plugin" --tool "$sim" --starts 0 \
  --sequential "$sequential" --blocks "$blocks" --block-size "$block_size" \
  --concurrency 8 --burst "$burst" --burst-sleep-ms "$burst_sleep_ms" \
  >"$out/probe.txt" 2>"$out/probe.stderr.txt" || true
cat "$out/probe-start.txt" >>"$out/probe.txt"

# The trivial tool: each run has plugins of its own and notes the load
# average it started under; the static and the dynamic tool, and the
# plugin's and the direct burst, take turns at going first.
for r in $(seq "$trivial_runs"); do
  echo "== plugin_probe trivial tool round trips $r/$trivial_runs" >&2
  kinds=(static dynamic)
  if [ $((r % 2)) = 0 ]; then kinds=(dynamic static); fi
  {
    echo "load=$(cut -d' ' -f1 /proc/loadavg)"
    for kind in "${kinds[@]}"; do
      tool_var=trivial_$kind
      "$build/bench/plugin_probe" --plugin "$plugin" --trivial-tool "${!tool_var}" --label "$kind" \
        --trivial-rounds "$trivial_rounds" --cpu-exports "$trivial_cpu_exports" || true
    done
  } >"$out/trivial-$r.txt" 2>&1
done
for r in $(seq "$trivial_burst_runs"); do
  echo "== plugin_probe trivial tool burst $r/$trivial_burst_runs" >&2
  {
    echo "load=$(cut -d' ' -f1 /proc/loadavg)"
    "$build/bench/plugin_probe" --plugin "$plugin" --trivial-tool "$trivial_static" --label static \
      --trivial-burst "$burst" --burst-sleep-ms "$burst_sleep_ms" --direct-spawners 8 \
      --direct-first $((r % 2 == 0 ? 1 : 0)) || true
  } >"$out/trivial-burst-$r.txt" 2>&1
done

load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# --- reading the outputs ----------------------------------------------------

# Google Benchmark JSON: one "name cpu_time bytes_per_second label" line per
# repetition (aggregates left out).
bench_runs() {
  awk '
    /^    {/ { name = ""; type = ""; cpu = ""; bps = 0; label = "" }
    /"name":/ { v = $0; sub(/.*"name": "/, "", v); sub(/",?$/, "", v); name = v }
    /"run_type":/ { type = $0 }
    /"cpu_time":/ { v = $2; sub(/,$/, "", v); cpu = v }
    /"bytes_per_second":/ { v = $2; sub(/,$/, "", v); bps = v }
    /"label":/ { v = $0; sub(/.*"label": "/, "", v); sub(/",?$/, "", v); label = v }
    /^    }/ { if (type ~ /iteration/) printf "%s %s %s %s\n", name, cpu, bps, label }
  ' "$1"
}

# Median, lowest and highest of the numbers on standard input: "med min max".
stats() {
  sort -g | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "nan nan nan"; exit }
    med = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.6g %.6g %.6g\n", med, v[1], v[NR] }'
}

# PASS or MISS for "value op target", op one of <= >= <.
verdict() {
  awk -v v="$1" -v op="$2" -v t="$3" 'BEGIN {
    if (v == "nan" || v == "") { print "MISS (no figure)"; exit }
    ok = (op == "<=") ? v <= t : (op == ">=") ? v >= t : (op == "<") ? v < t : 0
    print ok ? "PASS" : "MISS" }'
}

probe() { sed -n "s/^$1=//p" "$out/probe.txt" | head -1; }

# One figure of every round-trip run, one per line.
pairs_figure() { cat "$out"/pairs-*.txt | sed -n "s/^$1=//p"; }

# One figure of every trivial-tool run, or of every trivial-tool burst.
trivial_figure() { cat "$out"/trivial-[0-9]*.txt | sed -n "s/^$1=//p"; }
burst_figure() { cat "$out"/trivial-burst-*.txt | sed -n "s/^$1=//p"; }

row() { printf '  %-44s %-30s %-14s %s\n' "$1" "$2" "$3" "$4"; }

# "med [min..max]" with `format` applied to each.
spread() {
  local format=$1 med=$2 lo=$3 hi=$4
  # shellcheck disable=SC2059
  printf "$format [$format..$format]" "$med" "$lo" "$hi"
}

# --- the report -------------------------------------------------------------

{
  echo "tarnwick performance report"
  echo "  date:        $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "  machine:     $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
  echo "  kernel:      $(uname -r)"
  echo "  load avg:    $load_before before, $load_after after (1, 5, 15 min)"
  echo "  build:       $build (Release, $(g++ -dumpfullversion 2>/dev/null || echo g++))"
  if [ "${TARNWICK_BENCH_QUICK:-0}" = 1 ]; then
    echo "  QUICK MODE: reduced counts; the targets are not comparable."
  fi
  echo "  figures measured several times: median [lowest..highest]"
  echo

  echo "JSON codec (Export Response, indented JSON tool output; $codec_reps repetitions)"
  row "figure" "value" "target" "result"
  for op in Encode Decode; do
    for size in 4096 1048576; do
      read -r med lo hi < <(bench_runs "$out/codec.json" |
        awk -v n="BM_${op}ExportResponse/$size" '$1 == n { print $3 / 1e6 }' | stats)
      if [ "$op" = Encode ]; then target=1000; else target=500; fi
      label="$(echo "$op" | tr '[:upper:]' '[:lower:]') $( [ "$size" = 4096 ] && echo 4 KiB || echo 1 MiB)"
      row "$label (MB/s)" "$(spread %.0f "$med" "$lo" "$hi")" ">= $target" \
        "$(verdict "$med" '>=' "$target")"
    done
  done
  echo

  echo "Text builders, per call (CPU time; no target)"
  bench_runs "$out/format.json" | awk '{ key = $1 ($4 != "" ? " " $4 : ""); print key "\t" $2 }' |
    sort -t$'\t' -k1,1 -k2,2g | awk -F'\t' '
      function emit() { printf "  %-44s %.0f ns\n", last, v[int((n + 1) / 2)] }
      $1 != last { if (last != "") emit(); last = $1; n = 0 }
      { v[++n] = $2 }
      END { if (last != "") emit() }'
  echo

  # tarnwick-host: "  plugin  p50 X ms  p90 X ms  p99 X ms  X req/s ..." and
  # the same for "direct"; one line per round: p50, p99 and throughput
  # ratios.
  host_ratios() {
    awk '
      /^  plugin  / { pp50 = $3; pp99 = $9; prps = $11 }
      /^  direct  / { dp50 = $3; dp99 = $9; drps = $11 }
      END { if (dp50 > 0 && drps > 0) printf "%.4f %.4f %.4f\n", pp50 / dp50, pp99 / dp99, prps / drps }' "$1"
  }
  for c in 1 8; do
    files=("$out"/host-c"$c"-*.txt)
    echo "Export round trips, $c in flight: tarnwick-host, plugin then direct spawns" \
      "($rounds rounds of $( [ "$c" = 1 ] && echo "$host_repeat_1" || echo "$host_repeat_8") each)"
    for f in "${files[@]}"; do
      awk '
        /^  plugin  / { pp50 = $3; pp99 = $9; prps = $11; pfail = $NF }
        /^  direct  / { dp50 = $3; dp99 = $9; drps = $11; dfail = $NF }
        /first failure/ { fail = $0 }
        END {
          printf "    plugin p50 %6.2f ms p99 %6.2f ms %6.1f/s failed %s | direct p50 %6.2f ms p99 %6.2f ms %6.1f/s failed %s\n",
            pp50, pp99, prps, pfail, dp50, dp99, drps, dfail
          if (fail != "") print "    " fail }' "$f"
    done
    row "figure" "value" "target" "result"
    if [ "$c" = 1 ]; then
      read -r med lo hi < <(for f in "${files[@]}"; do host_ratios "$f"; done | cut -d' ' -f1 | stats)
      row "p50 plugin/direct" "$(spread %.3f "$med" "$lo" "$hi")" "<= 1.05" \
        "$(verdict "$med" '<=' 1.05)"
      read -r med lo hi < <(for f in "${files[@]}"; do host_ratios "$f"; done | cut -d' ' -f2 | stats)
      row "p99 plugin/direct" "$(spread %.3f "$med" "$lo" "$hi")" "<= 1.5" \
        "$(verdict "$med" '<=' 1.5)"
    else
      read -r med lo hi < <(for f in "${files[@]}"; do host_ratios "$f"; done | cut -d' ' -f3 | stats)
      row "throughput plugin/direct" "$(spread %.3f "$med" "$lo" "$hi")" ">= 0.9" \
        "$(verdict "$med" '>=' 0.9)"
    fi
    echo
  done

  echo "Export round trips, interleaved: plugin_probe, plugin and direct runs alternating" \
    "($pair_rounds runs of $pairs pairs)"
  row "figure" "value" "target" "result"
  for at in p50 p99; do
    read -r med lo hi < <(pairs_figure "interleaved_${at}_ratio" | stats)
    read -r pms _ < <(pairs_figure "interleaved_plugin_${at}_ms" | stats)
    read -r dms _ < <(pairs_figure "interleaved_direct_${at}_ms" | stats)
    if [ "$at" = p50 ]; then target=1.05; else target=1.5; fi
    row "1 in flight: $at plugin/direct" \
      "$(spread %.3f "$med" "$lo" "$hi")" "<= $target" "$(verdict "$med" '<=' "$target")"
    row "  $at ms, plugin / direct (medians)" "$(printf '%.2f / %.2f' "$pms" "$dms")" "" ""
  done
  row "8 in flight, $(probe throughput_blocks)x2 blocks of $(probe throughput_block_size): throughput" \
    "$(printf '%.3f [%.3f..%.3f]' "$(probe throughput_ratio)" \
      "$(probe throughput_ratio_min)" "$(probe throughput_ratio_max)")" ">= 0.9" \
    "$(verdict "$(probe throughput_ratio)" '>=' 0.9)"
  row "  exports per second, plugin / direct" \
    "$(printf '%.1f / %.1f' "$(probe throughput_plugin_per_s)" "$(probe throughput_direct_per_s)")" \
    "" ""
  pairs_failed=$(pairs_figure interleaved_failed | awk '{ n += $1 } END { print n + 0 }')
  row "  failed (interleaved, throughput)" "$pairs_failed, $(probe throughput_failed)" "0, 0" \
    "$(verdict "$(( pairs_failed + $(probe throughput_failed) ))" '<=' 0)"
  echo

  echo "Plugin process (plugin_probe)"
  row "figure" "value" "target" "result"
  row "spawn to Register Response ($(probe start_register_count) starts)" \
    "$(printf '%.2f ms [%.2f..%.2f]' "$(probe start_register_ms_p50)" \
      "$(probe start_register_ms_min)" "$(probe start_register_ms_max)")" "< 5 ms" \
    "$(verdict "$(probe start_register_ms_p50)" '<' 5)"
  if [ -n "$(probe start_static_register_ms_p50)" ]; then
    row "  the same, linked fully statically" \
      "$(printf '%.2f ms [%.2f..%.2f]' "$(probe start_static_register_ms_p50)" \
        "$(probe start_static_register_ms_min)" "$(probe start_static_register_ms_max)")" \
      "" ""
  fi
  row "  spawn to end of /bin/true (the floor)" \
    "$(printf '%.2f ms [%.2f..]' "$(probe start_true_ms_p50)" "$(probe start_true_ms_min)")" "" ""
  rest=$(probe rss_rest_kib)
  after100=$(probe rss_after_100_kib)
  afterall=$(probe rss_after_all_kib)
  row "resident memory at rest" "${rest:-?} KiB" "" ""
  row "resident after 100 sequential exports" "${after100:-?} KiB" "" ""
  row "resident after $(probe sequential_count) sequential exports" "${afterall:-?} KiB" \
    "<= +1024 KiB" "$(verdict "$(( ${afterall:-0} - ${after100:-0} ))" '<=' 1024) ($(( ${afterall:-0} - ${after100:-0} )) KiB)"
  row "sequential exports failed" "$(probe sequential_failed)" "0" \
    "$(verdict "$(probe sequential_failed)" '<=' 0)"
  row "plugin CPU per export, own threads" \
    "$(printf '%.0f us user + %.0f us sys' "$(probe plugin_cpu_user_us_per_export)" \
      "$(probe plugin_cpu_sys_us_per_export)")" "" ""
  row "log records per export" "$(probe log_records_per_export)" "" ""
  echo
  echo "Burst: $(probe burst_count) exports sent at once, tool sleeping $(probe burst_sleep_ms) ms"
  row "figure" "value" "target" "result"
  row "wall time to the last answer" "$(printf '%.0f ms' "$(probe burst_wall_ms)")" "<= 1500 ms" \
    "$(verdict "$(probe burst_wall_ms)" '<=' 1500)"
  row "answered / failed" "$(probe burst_answered) / $(probe burst_failed)" "all / 0" \
    "$(verdict "$(probe burst_failed)" '<=' 0)"
  row "most in flight (sent, not yet answered)" "$(probe burst_max_in_flight)" "" ""
  row "most threads in the plugin" "$(probe burst_max_plugin_threads)" "" ""
  row "peak resident memory (VmHWM)" "$(probe burst_peak_rss_kib) KiB" "< 65536 KiB" \
    "$(verdict "$(probe burst_peak_rss_kib)" '<' 65536)"
  row "resident memory after the burst" "$(probe burst_rss_after_kib) KiB" "" ""
  row "next export after the burst succeeds" "$(probe burst_next_export_ok)" "1" \
    "$(verdict "$(probe burst_next_export_ok)" '>=' 1)"
  row "same burst, direct spawns ($(probe burst_direct_spawners) threads)" \
    "$(printf '%.0f ms' "$(probe burst_direct_wall_ms)")" "" ""
  row "  the tool's own CPU time per run" "$(printf '%.2f ms' "$(probe burst_direct_child_cpu_ms)")" \
    "" ""
  row "  floor: tools' CPU time / $(nproc) cores" \
    "$(printf '%.0f ms + %s ms sleep' "$(probe burst_cpu_floor_ms)" "$(probe burst_sleep_ms)")" "" ""
  sed -n 's/^burst_failure=/  failure: /p; s/^burst_error_record=/  error record: /p' "$out/probe.txt"
  sed -n 's/^\([a-z_]*_error\)=/  \1: /p' "$out/probe.txt"

  echo "Against a trivial tool (bench/trivial_tool: 150 bytes of JSON, then exit):" \
    "plugin_probe, $trivial_runs runs of $trivial_rounds rounds (export, unserved key, direct run)"
  read -r lmed llo lhi < <(trivial_figure load | stats)
  echo "  load average (1 min) at the start of the runs: $(spread %.2f "$lmed" "$llo" "$lhi")"
  row "figure" "value" "target" "result"
  for kind in static dynamic; do
    f=trivial_${kind}_
    read -r emed elo ehi < <(trivial_figure "${f}export_p50_ms" | stats)
    read -r umed ulo uhi < <(trivial_figure "${f}unserved_p50_ms" | stats)
    read -r dmed dlo dhi < <(trivial_figure "${f}direct_p50_ms" | stats)
    row "$kind tool: export round trip p50 (ms)" "$(spread %.3f "$emed" "$elo" "$ehi")" "" ""
    row "  unserved key round trip p50 (ms)" "$(spread %.3f "$umed" "$ulo" "$uhi")" "" ""
    row "  direct run p50 (ms)" "$(spread %.3f "$dmed" "$dlo" "$dhi")" "" ""
    read -r med lo hi < <(trivial_figure "${f}spawn_ratio" | stats)
    row "  spawn path: (export - unserved) / direct" "$(spread %.3f "$med" "$lo" "$hi")" "<= 1.10" \
      "$(verdict "$med" '<=' 1.10)"
    read -r med lo hi < <(trivial_figure "${f}cpu_us_per_export" | awk '{ print $1 / 1000 }' | stats)
    read -r umed _ < <(trivial_figure "${f}cpu_user_us_per_export" | stats)
    read -r smed _ < <(trivial_figure "${f}cpu_sys_us_per_export" | stats)
    row "  plugin CPU per export (ms)" "$(spread %.3f "$med" "$lo" "$hi")" "<= 0.10" \
      "$(verdict "$med" '<=' 0.10)"
    row "    user / sys (us, medians)" "$(printf '%.0f / %.0f' "$umed" "$smed")" "" ""
    read -r med lo hi < <(trivial_figure "${f}unserved_cpu_us_per_export" | awk '{ print $1 / 1000 }' | stats)
    row "    of an unserved-key export (ms)" "$(spread %.3f "$med" "$lo" "$hi")" "" ""
    read -r med lo hi < <(trivial_figure "${f}direct_cpu_us_per_run" | awk '{ print $1 / 1000 }' | stats)
    row "    of a direct run, to its starter (ms)" "$(spread %.3f "$med" "$lo" "$hi")" "" ""
    failed=$(trivial_figure "${f}failed" | awk '{ n += $1 } END { print n + 0 }')
    row "  failed" "$failed" "0" "$(verdict "$failed" '<=' 0)"
  done
  echo
  echo "Burst against a trivial tool: $burst exports at once, the static tool sleeping" \
    "$burst_sleep_ms ms, beside the same $burst children started directly (8 threads);" \
    "$trivial_burst_runs runs"
  read -r lmed llo lhi < <(burst_figure load | stats)
  echo "  load average (1 min) at the start of the runs: $(spread %.2f "$lmed" "$llo" "$lhi")"
  row "figure" "value" "target" "result"
  read -r pmed plo phi < <(burst_figure trivial_static_burst_wall_ms | stats)
  read -r dmed dlo dhi < <(burst_figure trivial_static_burst_direct_wall_ms | stats)
  row "wall time, plugin (ms)" "$(spread %.0f "$pmed" "$plo" "$phi")" "" ""
  row "wall time, direct (ms)" "$(spread %.0f "$dmed" "$dlo" "$dhi")" "" ""
  read -r med lo hi < <(for f in "$out"/trivial-burst-*.txt; do
    awk -F= '$1 == "trivial_static_burst_wall_ms" { p = $2 }
      $1 == "trivial_static_burst_direct_wall_ms" { d = $2 }
      END { if (p > 0 && d > 0) print p / d }' "$f"; done | stats)
  row "plugin / direct, run by run" "$(spread %.3f "$med" "$lo" "$hi")" "<= 1.10" \
    "$(verdict "$med" '<=' 1.10)"
  read -r pmed _ < <(burst_figure trivial_static_burst_plugin_cpu_ms | stats)
  read -r amed _ < <(burst_figure trivial_static_burst_agent_cpu_ms | stats)
  read -r dmed _ < <(burst_figure trivial_static_burst_direct_spawner_cpu_ms | stats)
  row "CPU time: plugin / agent's side / direct (ms)" \
    "$(printf '%.0f / %.0f / %.0f' "$pmed" "$amed" "$dmed")" "" ""
  read -r med lo hi < <(burst_figure trivial_static_burst_peak_rss_kib | stats)
  row "peak resident memory (VmHWM, KiB)" "$(spread %.0f "$med" "$lo" "$hi")" "< 32768" \
    "$(verdict "$med" '<' 32768)"
  failed=$(burst_figure trivial_static_burst_failed | awk '{ n += $1 } END { print n + 0 }')
  dfailed=$(burst_figure trivial_static_burst_direct_failed | awk '{ n += $1 } END { print n + 0 }')
  row "failed, plugin / direct" "$failed / $dfailed" "0 / 0" "$(verdict "$((failed + dfailed))" '<=' 0)"
  grep -h '_error=\|_failure=\|first_failure=' "$out"/trivial-*.txt | sed 's/^/  /' || true
} | tee "$out/report.txt"
