// plugin_probe: drives the plugin program the way Zureva agent 2 does (a
// private Unix socket, the plugin started with its path, Register,
// Validate, Configure, Export Requests) and measures what the Google
// Benchmark programs cannot see: start-up, memory, round trips beside
// direct runs of the same command, bursts. The phases are described in
// probe/phases.h; each runs when its count is above zero.
//
//   plugin_probe --plugin PATH --tool PATH
//                [--starts N [--static-plugin PATH]]
//                                         spawn to Register Response
//                [--sequential N]         memory and CPU over N exports
//                [--pairs N]              interleaved round trips
//                [--blocks N --block-size N --concurrency C]
//                                         interleaved throughput
//                [--burst N --burst-sleep-ms MS --direct-spawners N]
//                                         N exports at once, tool sleeping
//   plugin_probe --plugin PATH --trivial-tool PATH [--label NAME]
//                [--trivial-rounds N [--cpu-exports N]]
//                                         round trips with a trivial tool
//                [--trivial-burst N --burst-sleep-ms MS --direct-spawners N
//                 --direct-first 0|1]     N exports at once beside N direct
//                                         children, trivial tool sleeping
//
// Prints its figures as one JSON object (probe/figures.h), for
// scripts/bench.sh. Exit status 1 when a phase did not run to its end, 2 on
// a usage error.
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "probe/figures.h"
#include "probe/phases.h"

namespace tarnwick::probe {
namespace {

struct Args {
  std::string plugin;
  std::string staticPlugin;  // optional
  std::string tool;
  std::string trivialTool;
  std::string label = "trivial";
  int starts = 0;
  int sequential = 0;
  int pairs = 0;
  int blocks = 0;
  int blockSize = 200;
  int concurrency = 8;
  int burst = 0;
  int burstSleepMs = 1000;
  int directSpawners = 8;  // 0: no direct burst
  int trivialRounds = 0;
  int cpuExports = 0;
  int trivialBurst = 0;
  int directFirst = 0;
};

std::optional<Args> Parse(int argc, char** argv) {
  Args a;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    int* number = name == "--starts"            ? &a.starts
                  : name == "--sequential"      ? &a.sequential
                  : name == "--pairs"           ? &a.pairs
                  : name == "--blocks"          ? &a.blocks
                  : name == "--block-size"      ? &a.blockSize
                  : name == "--concurrency"     ? &a.concurrency
                  : name == "--burst"           ? &a.burst
                  : name == "--burst-sleep-ms"  ? &a.burstSleepMs
                  : name == "--direct-spawners" ? &a.directSpawners
                  : name == "--trivial-rounds"  ? &a.trivialRounds
                  : name == "--cpu-exports"     ? &a.cpuExports
                  : name == "--trivial-burst"   ? &a.trivialBurst
                  : name == "--direct-first"    ? &a.directFirst
                                                : nullptr;
    if (number != nullptr) {
      char* end = nullptr;
      const long n = std::strtol(value.c_str(), &end, 10);
      if (*end != '\0' || n < 0 || n > 1'000'000) return std::nullopt;
      *number = static_cast<int>(n);
    } else if (name == "--plugin") {
      a.plugin = value;
    } else if (name == "--static-plugin") {
      a.staticPlugin = value;
    } else if (name == "--tool") {
      a.tool = value;
    } else if (name == "--trivial-tool") {
      a.trivialTool = value;
    } else if (name == "--label") {
      a.label = value;
    } else {
      return std::nullopt;
    }
  }
  if (argc % 2 == 0 || a.plugin.empty()) return std::nullopt;
  const bool simulated = a.starts + a.sequential + a.pairs + a.blocks + a.burst > 0;
  if (simulated && a.tool.empty()) return std::nullopt;
  if (a.trivialRounds + a.trivialBurst > 0 && a.trivialTool.empty()) return std::nullopt;
  if (a.blocks > 0 && (a.blockSize == 0 || a.concurrency == 0)) return std::nullopt;
  return a;
}

}  // namespace
}  // namespace tarnwick::probe

int main(int argc, char** argv) {
  using namespace tarnwick::probe;
  const std::optional<Args> args = Parse(argc, argv);
  if (!args) {
    std::fprintf(
        stderr,
        "usage: plugin_probe --plugin PATH --tool PATH [--starts N [--static-plugin PATH]]\n"
        "         [--sequential N]\n"
        "         [--pairs N] [--blocks N --block-size N --concurrency C]\n"
        "         [--burst N --burst-sleep-ms MS --direct-spawners N]\n"
        "       plugin_probe --plugin PATH --trivial-tool PATH [--label NAME]\n"
        "         [--trivial-rounds N [--cpu-exports N]]\n"
        "         [--trivial-burst N --burst-sleep-ms MS --direct-spawners N\n"
        "          --direct-first 0|1]\n");
    return 2;
  }
  // A plugin that dies leaves a socket whose next write would raise SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  // The direct burst holds three descriptors per child.
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
    rl.rlim_cur = rl.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &rl);
  }

  const Args& a = *args;
  bool ok = true;
  if (a.starts > 0) ok = StartPhase(a.plugin, a.staticPlugin, a.tool, a.starts) && ok;
  if (a.sequential > 0) ok = SequentialPhase(a.plugin, a.tool, a.sequential) && ok;
  if (a.pairs > 0) ok = InterleavedPhase(a.plugin, a.tool, a.pairs) && ok;
  if (a.blocks > 0) {
    ok = ThroughputPhase(a.plugin, a.tool, a.blocks, a.blockSize, a.concurrency) && ok;
  }
  if (a.burst > 0) {
    ok = BurstPhase(a.plugin, a.tool, a.burst, a.burstSleepMs,
                    SleepingSimulatedTool(a.burstSleepMs), "burst") &&
         ok;
    if (a.directSpawners > 0) {
      ok = DirectBurstPhase(a.tool, a.burst, a.burstSleepMs, a.directSpawners) && ok;
    }
  }
  if (a.trivialRounds > 0) {
    ok = TrivialRoundTripPhase(a.plugin, a.trivialTool, a.label, a.trivialRounds, a.cpuExports) &&
         ok;
  }
  if (a.trivialBurst > 0) {
    // Each side in turn first, over the runs of the script.
    const std::string prefix = "trivial_" + a.label + "_burst";
    const auto viaPlugin = [&] {
      return BurstPhase(a.plugin, a.trivialTool, a.trivialBurst, a.burstSleepMs,
                        {SleepingTrivialTool(a.burstSleepMs)}, prefix);
    };
    const auto direct = [&] {
      return PlainDirectBurstPhase(a.trivialTool, a.trivialBurst, a.burstSleepMs, a.directSpawners,
                                   prefix);
    };
    if (a.directFirst != 0) {
      ok = direct() && ok;
      ok = viaPlugin() && ok;
    } else {
      ok = viaPlugin() && ok;
      ok = direct() && ok;
    }
  }
  PrintFigures();
  return ok ? 0 : 1;
}
