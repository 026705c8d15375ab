#!/usr/bin/env python3
"""The performance report of scripts/bench.sh, from the JSON it keeps.

    scripts/bench-report.py REPORT_DIR

REPORT_DIR holds what one run of scripts/bench.sh measured: run.json (its
counts and the load averages it noted), codec.json and format.json (Google
Benchmark), host-c<C>-<round>.json (tarnwick-host --json), and the figures of
bench/plugin_probe: probe-start.json, probe.json, pairs-<run>.json,
trivial-<run>-<kind>.json and trivial-burst-<run>.json. Prints every figure
beside its target, PASS or MISS; a figure measured several times shows its
median and, in brackets, the lowest and highest. A file that is missing or
is no JSON (a probe that died) leaves its figures out: "nan", and MISS.
"""

import glob
import json
import math
import os
import re
import sys
import time

NAN = float("nan")


def load(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def runs(pattern):
    """The JSON of every file matching pattern, in the order of its numbers."""
    def order(path):
        return [int(n) for n in re.findall(r"\d+", os.path.basename(path))]
    return [d for d in (load(p) for p in sorted(glob.glob(pattern), key=order)) if d is not None]


def number(v):
    return v if isinstance(v, (int, float)) and not isinstance(v, bool) else NAN


def stats(values):
    """(median, lowest, highest) of the numbers among values; nan without any."""
    v = sorted(x for x in (number(x) for x in values) if not math.isnan(x))
    if not v:
        return NAN, NAN, NAN
    n = len(v)
    med = v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2
    return med, v[0], v[-1]


def total(values):
    """The sum of the numbers among values; nan without any (nothing counted)."""
    v = [x for x in (number(x) for x in values) if not math.isnan(x)]
    return sum(v) if v else NAN


def verdict(value, op, target):
    value = number(value)
    if math.isnan(value):
        return "MISS (no figure)"
    ok = {"<=": value <= target, ">=": value >= target, "<": value < target}[op]
    return "PASS" if ok else "MISS"


def spread(fmt, triple):
    return (f"{fmt} [{fmt}..{fmt}]") % tuple(number(x) for x in triple)


def text(v):
    """A figure as the probe gave it: an int as is, a number to three decimals."""
    if v is None:
        return ""
    if isinstance(v, float):
        return "%.3f" % v
    return str(v)


def row(figure, value, target="", result=""):
    print("  %-44s %-30s %-14s %s" % (figure, value, target, result))


def header():
    row("figure", "value", "target", "result")


def benchmark_runs(doc):
    """The repetitions of a Google Benchmark JSON output, aggregates left out."""
    return [b for b in (doc or {}).get("benchmarks", []) if b.get("run_type") == "iteration"]


def machine(run):
    model = ""
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            model = next((line.split(":", 1)[1].strip() for line in f
                          if line.startswith("model name")), "")
    except OSError:
        pass
    print("tarnwick performance report")
    print("  date:        " + time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()))
    print(f"  machine:     {len(os.sched_getaffinity(0))} cores, {model}")
    print("  kernel:      " + os.uname().release)
    print(f"  load avg:    {run.get('load_before', '')} before, {run.get('load_after', '')} after"
          " (1, 5, 15 min)")
    build = os.path.dirname(os.path.abspath(run["dir"]))
    print(f"  build:       {build} (Release, {run.get('compiler', 'g++')})")
    if run.get("quick"):
        print("  QUICK MODE: reduced counts; the targets are not comparable.")
    print("  figures measured several times: median [lowest..highest]")
    print()


def codec(run, doc):
    print(f"JSON codec (Export Response, indented JSON tool output; {run['codec_reps']} repetitions)")
    header()
    for op, target in (("Encode", 1000), ("Decode", 500)):
        for size, size_text in ((4096, "4 KiB"), (1048576, "1 MiB")):
            name = f"BM_{op}ExportResponse/{size}"
            triple = stats(b.get("bytes_per_second", 0) / 1e6
                           for b in benchmark_runs(doc) if b.get("name") == name)
            row(f"{op.lower()} {size_text} (MB/s)", spread("%.0f", triple), f">= {target}",
                verdict(triple[0], ">=", target))
    print()


def text_builders(doc):
    print("Text builders, per call (CPU time; no target)")
    times = {}
    for b in benchmark_runs(doc):
        key = b["name"] + (" " + b["label"] if b.get("label") else "")
        times.setdefault(key, []).append(b["cpu_time"])
    for key in sorted(times):
        v = sorted(times[key])
        print("  %-44s %.0f ns" % (key, v[(len(v) + 1) // 2 - 1]))
    print()


def host_rounds(run, concurrency, repeat):
    """tarnwick-host's load mode, plugin then direct, round by round."""
    rounds = [r[0] for r in runs(f"{run['dir']}/host-c{concurrency}-*.json")
              if isinstance(r, list) and r and isinstance(r[0], dict)]
    print(f"Export round trips, {concurrency} in flight: tarnwick-host, plugin then direct spawns"
          f" ({run['rounds']} rounds of {repeat} each)")
    ratios = []
    for r in rounds:
        plugin, direct = r.get("plugin") or {}, r.get("direct")

        def side(name, f):
            return ("%s p50 %6.2f ms p99 %6.2f ms %6.1f/s failed %s" %
                    (name, number(f.get("p50_ms")), number(f.get("p99_ms")),
                     number(f.get("throughput")), f.get("failed", "")))
        other = side("direct", direct) if direct else "direct not run: " + r.get("direct_skipped", "")
        print(f"    {side('plugin', plugin)} | {other}")
        for name, f in (("plugin", plugin), ("direct", direct or {})):
            for field in ("first_failure", "not_run"):
                if f.get(field):
                    print(f"    {name} {field.replace('_', ' ')}: {f[field]}")
        if direct and number(direct.get("p50_ms")) > 0 and number(direct.get("throughput")) > 0:
            ratios.append([number(plugin.get(k)) / number(direct.get(k))
                           for k in ("p50_ms", "p99_ms", "throughput")])
    header()
    if concurrency == 1:
        for i, at, target in ((0, "p50", 1.05), (1, "p99", 1.5)):
            triple = stats(r[i] for r in ratios)
            row(f"{at} plugin/direct", spread("%.3f", triple), f"<= {target}",
                verdict(triple[0], "<=", target))
    else:
        triple = stats(r[2] for r in ratios)
        row("throughput plugin/direct", spread("%.3f", triple), ">= 0.9",
            verdict(triple[0], ">=", 0.9))
    print()


def interleaved(run, pairs, probe):
    print("Export round trips, interleaved: plugin_probe, plugin and direct runs alternating"
          f" ({run['pair_rounds']} runs of {run['pairs']} pairs)")
    header()
    for at, target in (("p50", 1.05), ("p99", 1.5)):
        triple = stats(p.get(f"interleaved_{at}_ratio") for p in pairs)
        plugin_ms = stats(p.get(f"interleaved_plugin_{at}_ms") for p in pairs)[0]
        direct_ms = stats(p.get(f"interleaved_direct_{at}_ms") for p in pairs)[0]
        row(f"1 in flight: {at} plugin/direct", spread("%.3f", triple), f"<= {target}",
            verdict(triple[0], "<=", target))
        row(f"  {at} ms, plugin / direct (medians)", "%.2f / %.2f" % (plugin_ms, direct_ms))
    g = probe.get
    row(f"8 in flight, {text(g('throughput_blocks'))}x2 blocks of"
        f" {text(g('throughput_block_size'))}: throughput",
        spread("%.3f", (g("throughput_ratio"), g("throughput_ratio_min"), g("throughput_ratio_max"))),
        ">= 0.9", verdict(g("throughput_ratio"), ">=", 0.9))
    row("  exports per second, plugin / direct",
        "%.1f / %.1f" % (number(g("throughput_plugin_per_s")), number(g("throughput_direct_per_s"))))
    pairs_failed = total(p.get("interleaved_failed") for p in pairs)
    row("  failed (interleaved, throughput)", f"{pairs_failed:g}, {text(g('throughput_failed'))}",
        "0, 0", verdict(pairs_failed + number(g("throughput_failed")), "<=", 0))
    print()


def plugin_process(probe, cores):
    g = probe.get
    print("Plugin process (plugin_probe)")
    header()
    row(f"spawn to Register Response ({text(g('start_register_count'))} starts)",
        "%.2f ms [%.2f..%.2f]" % tuple(number(g(f"start_register_ms_{k}")) for k in ("p50", "min", "max")),
        "< 5 ms", verdict(g("start_register_ms_p50"), "<", 5))
    if "start_static_register_ms_p50" in probe:
        row("  the same, linked fully statically", "%.2f ms [%.2f..%.2f]" % tuple(
            number(g(f"start_static_register_ms_{k}")) for k in ("p50", "min", "max")))
    row("  spawn to end of /bin/true (the floor)",
        "%.2f ms [%.2f..]" % (number(g("start_true_ms_p50")), number(g("start_true_ms_min"))))
    after100, after_all = number(g("rss_after_100_kib")), number(g("rss_after_all_kib"))
    row("resident memory at rest", f"{text(g('rss_rest_kib')) or '?'} KiB")
    row("resident after 100 sequential exports", f"{text(g('rss_after_100_kib')) or '?'} KiB")
    row(f"resident after {text(g('sequential_count'))} sequential exports",
        f"{text(g('rss_after_all_kib')) or '?'} KiB", "<= +1024 KiB",
        "%s (%g KiB)" % (verdict(after_all - after100, "<=", 1024), after_all - after100))
    row("sequential exports failed", text(g("sequential_failed")), "0",
        verdict(g("sequential_failed"), "<=", 0))
    row("plugin CPU per export, own threads", "%.0f us user + %.0f us sys" % (
        number(g("plugin_cpu_user_us_per_export")), number(g("plugin_cpu_sys_us_per_export"))))
    row("log records per export", text(g("log_records_per_export")))
    print()
    print(f"Burst: {text(g('burst_count'))} exports sent at once,"
          f" tool sleeping {text(g('burst_sleep_ms'))} ms")
    header()
    row("wall time to the last answer", "%.0f ms" % number(g("burst_wall_ms")), "<= 1500 ms",
        verdict(g("burst_wall_ms"), "<=", 1500))
    row("answered / failed", f"{text(g('burst_answered'))} / {text(g('burst_failed'))}", "all / 0",
        verdict(g("burst_failed"), "<=", 0))
    row("most in flight (sent, not yet answered)", text(g("burst_max_in_flight")))
    row("most threads in the plugin", text(g("burst_max_plugin_threads")))
    row("peak resident memory (VmHWM)", f"{text(g('burst_peak_rss_kib'))} KiB", "< 65536 KiB",
        verdict(g("burst_peak_rss_kib"), "<", 65536))
    row("resident memory after the burst", f"{text(g('burst_rss_after_kib'))} KiB")
    row("next export after the burst succeeds", text(g("burst_next_export_ok")), "1",
        verdict(g("burst_next_export_ok"), ">=", 1))
    row(f"same burst, direct spawns ({text(g('burst_direct_spawners'))} threads)",
        "%.0f ms" % number(g("burst_direct_wall_ms")))
    row("  the tool's own CPU time per run", "%.2f ms" % number(g("burst_direct_child_cpu_ms")))
    row(f"  floor: tools' CPU time / {cores} cores",
        "%.0f ms + %s ms sleep" % (number(g("burst_cpu_floor_ms")), text(g("burst_sleep_ms"))))
    for name, label in (("burst_failures", "failure"), ("burst_error_records", "error record")):
        for item in g(name) or []:
            print(f"  {label}: {item}")
    troubles([probe], r"_error$")


def troubles(docs, pattern):
    """The figures whose names match pattern: errors and failures, as given."""
    for doc in docs:
        for name, value in doc.items():
            if re.search(pattern, name):
                for item in value if isinstance(value, list) else [value]:
                    print(f"  {name}: {' '.join(str(item).splitlines())}")


def trivial(run, loads, by_kind):
    print("Against a trivial tool (bench/trivial_tool: 150 bytes of JSON, then exit): plugin_probe,"
          f" {run['trivial_runs']} runs of {run['trivial_rounds']} rounds"
          " (export, unserved key, direct run)")
    print("  load average (1 min) at the start of the runs: " + spread("%.2f", stats(loads)))
    header()
    for kind in ("static", "dynamic"):
        docs = by_kind[kind]

        def figure(name, scale=1.0):
            return stats(number(d.get(f"trivial_{kind}_{name}")) / scale for d in docs)
        row(f"{kind} tool: export round trip p50 (ms)", spread("%.3f", figure("export_p50_ms")))
        row("  unserved key round trip p50 (ms)", spread("%.3f", figure("unserved_p50_ms")))
        row("  direct run p50 (ms)", spread("%.3f", figure("direct_p50_ms")))
        triple = figure("spawn_ratio")
        row("  spawn path: (export - unserved) / direct", spread("%.3f", triple), "<= 1.10",
            verdict(triple[0], "<=", 1.10))
        triple = figure("cpu_us_per_export", 1000)
        row("  plugin CPU per export (ms)", spread("%.3f", triple), "<= 0.10",
            verdict(triple[0], "<=", 0.10))
        row("    user / sys (us, medians)", "%.0f / %.0f" % (
            figure("cpu_user_us_per_export")[0], figure("cpu_sys_us_per_export")[0]))
        row("    of an unserved-key export (ms)",
            spread("%.3f", figure("unserved_cpu_us_per_export", 1000)))
        row("    of a direct run, to its starter (ms)",
            spread("%.3f", figure("direct_cpu_us_per_run", 1000)))
        failed = total(d.get(f"trivial_{kind}_failed") for d in docs)
        row("  failed", f"{failed:g}", "0", verdict(failed, "<=", 0))
    print()


def trivial_burst(run, loads, docs):
    print(f"Burst against a trivial tool: {run['burst']} exports at once, the static tool sleeping"
          f" {run['burst_sleep_ms']} ms, beside the same {run['burst']} children started directly"
          f" (8 threads); {run['trivial_burst_runs']} runs")
    print("  load average (1 min) at the start of the runs: " + spread("%.2f", stats(loads)))
    header()
    prefix = "trivial_static_burst_"

    def figure(name):
        return stats(d.get(prefix + name) for d in docs)
    row("wall time, plugin (ms)", spread("%.0f", figure("wall_ms")))
    row("wall time, direct (ms)", spread("%.0f", figure("direct_wall_ms")))
    ratios = [number(d.get(prefix + "wall_ms")) / number(d.get(prefix + "direct_wall_ms"))
              for d in docs
              if number(d.get(prefix + "wall_ms")) > 0 and number(d.get(prefix + "direct_wall_ms")) > 0]
    triple = stats(ratios)
    row("plugin / direct, run by run", spread("%.3f", triple), "<= 1.10",
        verdict(triple[0], "<=", 1.10))
    row("CPU time: plugin / agent's side / direct (ms)", "%.0f / %.0f / %.0f" % (
        figure("plugin_cpu_ms")[0], figure("agent_cpu_ms")[0], figure("direct_spawner_cpu_ms")[0]))
    triple = figure("peak_rss_kib")
    row("peak resident memory (VmHWM, KiB)", spread("%.0f", triple), "< 32768",
        verdict(triple[0], "<", 32768))
    failed = total(d.get(prefix + "failed") for d in docs)
    direct_failed = total(d.get(prefix + "direct_failed") for d in docs)
    row("failed, plugin / direct", f"{failed:g} / {direct_failed:g}", "0 / 0",
        verdict(failed + direct_failed, "<=", 0))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: bench-report.py REPORT_DIR")
    d = sys.argv[1]
    run = load(f"{d}/run.json")
    if run is None:
        sys.exit(f"bench-report.py: no {d}/run.json")
    run["dir"] = d
    probe = {**(load(f"{d}/probe.json") or {}), **(load(f"{d}/probe-start.json") or {})}
    machine(run)
    codec(run, load(f"{d}/codec.json"))
    text_builders(load(f"{d}/format.json"))
    host_rounds(run, 1, run["host_repeat_1"])
    host_rounds(run, 8, run["host_repeat_8"])
    interleaved(run, runs(f"{d}/pairs-*.json"), probe)
    plugin_process(probe, len(os.sched_getaffinity(0)))
    by_kind = {kind: runs(f"{d}/trivial-[0-9]*-{kind}.json") for kind in ("static", "dynamic")}
    trivial(run, run.get("trivial_loads", []), by_kind)
    bursts = runs(f"{d}/trivial-burst-*.json")
    trivial_burst(run, run.get("trivial_burst_loads", []), bursts)
    troubles(by_kind["static"] + by_kind["dynamic"] + bursts, r"(_error|_failures|first_failure)$")


if __name__ == "__main__":
    main()
