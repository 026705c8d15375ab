// Start-up, round-trip and throughput phases: see probe/phases.h.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "probe/direct_spawn.h"
#include "probe/figures.h"
#include "probe/phases.h"
#include "probe/plugin_under_test.h"
#include "process/subprocess.h"

extern char** environ;

namespace tarnwick::probe {
namespace {

// Spawn to end of /bin/true: what starting any program costs here.
double TrueMs() {
  char path[] = "/bin/true";
  char* argv[] = {path, nullptr};
  const Clock::time_point t0 = Clock::now();
  pid_t pid = -1;
  // A failed spawn records 0 ms among the /bin/true times.
  if (::posix_spawn(&pid, path, nullptr, nullptr, argv, environ) != 0) return 0;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return MsBetween(t0, Clock::now());
}

// One run of the tool as the agent's side would do it without the plugin:
// the same command, environment and deadline, from this process.
bool RunDirect(const std::string& tool) {
  const std::vector<std::string> argv = ShowCommandLine(tool);
  // Unlike DirectChild, this goes through process::RunProgram with a 30-second deadline, so the
  // direct side carries a deadline like the plugin's runs.
  return process::RunProgram(tool, argv, process::DeadlineAfter(types::Duration::Seconds(30)))
      .Success();
}

// Whether turn `i` of an alternating sequence AB BA AB ... is A's.
bool FirstSidesTurn(int i) { return (i % 2 == 0) == (i / 2 % 2 == 0); }

}  // namespace

// A round starts the dynamic plugin, then the static one when its path is given, then /bin/true; a
// plugin that fails to start ends the phase with start_error set and no other start figures.
bool StartPhase(const std::string& plugin, const std::string& staticPlugin, const std::string& tool,
                int n) {
  // Round robin over the programs, so that load from elsewhere weighs on
  // each alike.
  std::vector<double> dynamicMs;
  std::vector<double> staticMs;
  std::vector<double> floorMs;
  for (int i = 0; i < n; ++i) {
    for (std::vector<double>* ms : {&dynamicMs, &staticMs}) {
      const std::string& program = ms == &dynamicMs ? plugin : staticPlugin;
      if (program.empty()) continue;
      PluginUnderTest::Started s = PluginUnderTest::StartConfigured(program, tool, {}, 10);
      if (!s.plugin) {
        Figure("start_error", program + ": " + s.error);
        return false;
      }
      // Only the span from the plugin's start to its Register Response is kept.
      ms->push_back(MsBetween(s.plugin->started(), s.plugin->registered()));
    }
    floorMs.push_back(TrueMs());
  }
  Figure("start_register_count", static_cast<long long>(n));
  Figure("start_register_ms_min", Percentile(dynamicMs, 0));
  Figure("start_register_ms_p50", Percentile(dynamicMs, 50));
  Figure("start_register_ms_max", Percentile(dynamicMs, 100));
  if (!staticPlugin.empty()) {
    Figure("start_static_register_ms_min", Percentile(staticMs, 0));
    Figure("start_static_register_ms_p50", Percentile(staticMs, 50));
    Figure("start_static_register_ms_max", Percentile(staticMs, 100));
  }
  Figure("start_true_ms_min", Percentile(floorMs, 0));
  Figure("start_true_ms_p50", Percentile(floorMs, 50));
  return true;
}

bool InterleavedPhase(const std::string& plugin, const std::string& tool, int n) {
  PluginUnderTest::Started s = PluginUnderTest::StartConfigured(plugin, tool, {}, 30);
  if (!s.plugin) {
    Figure("interleaved_error", s.error);
    return false;
  }
  PluginUnderTest& p = *s.plugin;
  std::vector<double> viaPlugin;
  std::vector<double> direct;
  long long failed = 0;
  // One plugin serves all 2n turns; FirstSidesTurn gives the plugin turn 0, direct turns 1 and 2,
  // the plugin turns 3 and 4, so neither side always goes first.
  for (int i = 0; i < 2 * n; ++i) {
    const Clock::time_point t0 = Clock::now();
    if (FirstSidesTurn(i)) {
      if (error::Error err = p.SendExport()) {
        Figure("interleaved_error", err->Error());
        return false;
      }
      // A non-empty result counts as a failed export, yet its time is still recorded; failures
      // never make this phase return false.
      if (!p.AwaitExport().empty()) ++failed;
      viaPlugin.push_back(MsBetween(t0, Clock::now()));
    } else {
      if (!RunDirect(tool)) ++failed;
      direct.push_back(MsBetween(t0, Clock::now()));
    }
  }
  Figure("interleaved_pairs", static_cast<long long>(n));
  Figure("interleaved_failed", failed);
  for (const char* at : {"p50", "p99"}) {
    // The second character picks the percentile: '5' for p50, else 99; the ratio is plugin over
    // direct, 0 when the direct value is 0.
    const double pct = at[1] == '5' ? 50 : 99;
    const double a = Percentile(viaPlugin, pct);
    const double b = Percentile(direct, pct);
    Figure(std::string("interleaved_plugin_") + at + "_ms", a);
    Figure(std::string("interleaved_direct_") + at + "_ms", b);
    Figure(std::string("interleaved_") + at + "_ratio", b > 0 ? a / b : 0.0);
  }
  return true;
}

bool ThroughputPhase(const std::string& plugin, const std::string& tool, int blocks, int size,
                     int c) {
  PluginUnderTest::Started s = PluginUnderTest::StartConfigured(plugin, tool, {}, 30);
  if (!s.plugin) {
    Figure("throughput_error", s.error);
    return false;
  }
  PluginUnderTest& p = *s.plugin;
  double pluginSeconds = 0;
  double directSeconds = 0;
  long long failed = 0;
  std::vector<double> ratios;  // one per pair of blocks
  double previous = 0;         // seconds of the block before
  for (int b = 0; b < 2 * blocks; ++b) {
    const bool pluginTurn = FirstSidesTurn(b);
    const Clock::time_point t0 = Clock::now();
    if (pluginTurn) {
      int sent = 0;
      for (int answered = 0; answered < size; ++answered) {
        // The plugin side keeps at most c exports outstanding: with c 8, eight go out before the
        // first await, then one more after each answer until size are sent.
        for (; sent < size && sent - answered < c; ++sent) {
          if (error::Error err = p.SendExport()) {
            Figure("throughput_error", err->Error());
            return false;
          }
        }
        if (!p.AwaitExport().empty()) ++failed;
      }
    } else {
      std::atomic<int> next{0};
      std::atomic<long long> bad{0};
      {
        std::vector<std::jthread> threads;
        for (int t = 0; t < c; ++t) {
          // c threads share next, each claiming runs until size are taken; the jthreads join at
          // the end of the inner scope, before the block's time is read.
          threads.emplace_back([&] {
            while (next.fetch_add(1) < size) {
              if (!RunDirect(tool)) bad.fetch_add(1);
            }
          });
        }
      }  // joined here
      failed += bad.load();
    }
    // At the second block of a pair the ratio is direct seconds over plugin seconds, e.g. plugin
    // 2.0 s and direct 2.5 s give 1.25.
    const double seconds = MsBetween(t0, Clock::now()) / 1000;
    (pluginTurn ? pluginSeconds : directSeconds) += seconds;
    // Plugin over direct throughput is direct time over plugin time.
    if (b % 2 == 1) ratios.push_back(pluginTurn ? previous / seconds : seconds / previous);
    // previous holds the first block's seconds for the ratio taken at the second.
    previous = seconds;
  }
  const double total = static_cast<double>(blocks) * size;
  Figure("throughput_blocks", static_cast<long long>(blocks));
  Figure("throughput_block_size", static_cast<long long>(size));
  Figure("throughput_concurrency", static_cast<long long>(c));
  Figure("throughput_failed", failed);
  Figure("throughput_plugin_per_s", total / pluginSeconds);
  Figure("throughput_direct_per_s", total / directSeconds);
  // The overall ratio compares summed times the same way, so above 1 means the plugin side
  // finished faster.
  Figure("throughput_ratio", directSeconds / pluginSeconds);
  Figure("throughput_ratio_min", Percentile(ratios, 0));
  Figure("throughput_ratio_max", Percentile(ratios, 100));
  // Any failed export, on either side, makes this phase report false.
  return failed == 0;
}

}  // namespace tarnwick::probe
