// Round trips and bursts with the trivial tool: see probe/phases.h.
#include <stdlib.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "probe/direct_spawn.h"
#include "probe/figures.h"
#include "probe/phases.h"
#include "probe/plugin_under_test.h"
#include "probe/proc_status.h"

namespace tarnwick::probe {
namespace {

// Settling time before the plugin's CPU time is read, for it to finish
// what the last answer started (its trace record, the end of a task).
constexpr std::chrono::milliseconds kSettle{200};

// The three sides of a round; every order of them comes in turn, so that
// none of them always follows the same one.
enum Side { kExport, kUnserved, kDirect };
constexpr Side kOrders[6][3] = {
    {kExport, kUnserved, kDirect}, {kUnserved, kDirect, kExport}, {kDirect, kExport, kUnserved},
    {kExport, kDirect, kUnserved}, {kDirect, kUnserved, kExport}, {kUnserved, kExport, kDirect},
};
constexpr int kWarmUpRounds = 20;

}  // namespace

std::string SleepingTrivialTool(int sleepMs) {
  return "TRIVIAL_TOOL_SLEEP_MS=" + std::to_string(sleepMs);
}

bool TrivialRoundTripPhase(const std::string& plugin, const std::string& tool,
                           const std::string& label, int n, int cpuExports) {
  const std::string name = "trivial_" + label + "_";
  PluginUnderTest::Started s = PluginUnderTest::StartConfigured(plugin, tool, {}, 30);
  if (!s.plugin) {
    Figure(name + "error", s.error);
    return false;
  }
  PluginUnderTest& p = *s.plugin;
  std::vector<double> ms[3];
  long long failed = 0;
  std::string firstFailure;
  const auto note = [&](const std::string& failure) {
    if (!failure.empty() && failed++ == 0) firstFailure = failure;
  };
  for (int round = -kWarmUpRounds; round < n; ++round) {
    for (Side side : kOrders[(round + kWarmUpRounds) % 6]) {
      const Clock::time_point t0 = Clock::now();
      if (side == kDirect) {
        note(RunDirectly(tool) ? "" : "direct run failed");
      } else {
        if (error::Error err = p.SendExport(side == kExport ? "tarnwick.show" : "tarnwick.none")) {
          Figure(name + "error", err->Error());
          return false;
        }
        const std::string answer = p.AwaitExport();
        note(side == kExport                     ? answer
             : answer == "Unsupported item key." ? ""
                                                 : "unserved key answered: " + answer);
      }
      if (round >= 0) ms[side].push_back(MsBetween(t0, Clock::now()));
    }
  }
  const double exportMs = Percentile(ms[kExport], 50);
  const double unservedMs = Percentile(ms[kUnserved], 50);
  const double directMs = Percentile(ms[kDirect], 50);
  Figure(name + "rounds", static_cast<long long>(n));
  Figure(name + "export_p50_ms", exportMs);
  Figure(name + "unserved_p50_ms", unservedMs);
  Figure(name + "direct_p50_ms", directMs);
  Figure(name + "spawn_ratio", directMs > 0 ? (exportMs - unservedMs) / directMs : 0.0);

  if (cpuExports > 0) {
    std::this_thread::sleep_for(kSettle);
    const CpuSeconds before = OwnCpuSeconds(p.pid());
    for (int i = 0; i < cpuExports; ++i) {
      if (error::Error err = p.SendExport()) {
        Figure(name + "error", err->Error());
        return false;
      }
      note(p.AwaitExport());
    }
    std::this_thread::sleep_for(kSettle);
    const CpuSeconds after = OwnCpuSeconds(p.pid());
    const double perExport = 1e6 / cpuExports;
    Figure(name + "cpu_user_us_per_export", (after.user - before.user) * perExport);
    Figure(name + "cpu_sys_us_per_export", (after.system - before.system) * perExport);
    Figure(name + "cpu_us_per_export",
           (after.user + after.system - before.user - before.system) * perExport);
  }
  Figure(name + "failed", failed);
  if (!firstFailure.empty()) Figure(name + "first_failure", firstFailure);
  return failed == 0;
}

bool PlainDirectBurstPhase(const std::string& tool, int n, int sleepMs, int spawners,
                           const std::string& prefix) {
  const std::string entry = SleepingTrivialTool(sleepMs);
  const std::size_t eq = entry.find('=');
  ::setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
  std::atomic<long long> failed{0};
  const Clock::time_point first = Clock::now();
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < spawners; ++t) {
      const int share = n / spawners + (t < n % spawners ? 1 : 0);
      threads.emplace_back([&, share] {
        // Start the whole share, then wait for it: every child runs at once.
        std::vector<std::unique_ptr<DirectChild>> children;
        for (int i = 0; i < share; ++i) {
          auto child = std::make_unique<DirectChild>();
          if (!child->Start(tool)) {
            failed.fetch_add(1);
            continue;
          }
          children.push_back(std::move(child));
        }
        for (auto& child : children) {
          if (!child->Finish()) failed.fetch_add(1);
        }
      });
    }
  }  // joined here
  Figure(prefix + "_direct_wall_ms", MsBetween(first, Clock::now()));
  Figure(prefix + "_direct_spawners", static_cast<long long>(spawners));
  Figure(prefix + "_direct_failed", failed.load());
  ::unsetenv(entry.substr(0, eq).c_str());
  return failed.load() == 0;
}

}  // namespace tarnwick::probe
