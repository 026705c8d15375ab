// Round trips and bursts with the trivial tool: see probe/phases.h.
#include <stdlib.h>
#include <sys/resource.h>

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

// The CPU time of the calling thread so far, in microseconds.
double ThreadCpuUs() {
  rusage r{};
  ::getrusage(RUSAGE_THREAD, &r);
  auto us = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e6 + t.tv_usec; };
  return us(r.ru_utime) + us(r.ru_stime);
}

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
  double directCpuUs = 0;  // this thread's, over the direct runs counted
  std::string firstFailure;
  const auto note = [&](const std::string& failure) {
    if (!failure.empty() && failed++ == 0) firstFailure = failure;
  };
  for (int round = -kWarmUpRounds; round < n; ++round) {
    for (Side side : kOrders[(round + kWarmUpRounds) % 6]) {
      const Clock::time_point t0 = Clock::now();
      if (side == kDirect) {
        const double cpu0 = ThreadCpuUs();
        note(RunDirectly(tool) ? "" : "direct run failed");
        if (round >= 0) directCpuUs += ThreadCpuUs() - cpu0;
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
  // What a direct run costs the process that starts it: the floor of any
  // program that runs the tool, the plugin included.
  Figure(name + "direct_cpu_us_per_run", n > 0 ? directCpuUs / n : 0.0);

  // The plugin's CPU time over `cpuExports` exports of `key`, per export.
  const auto cpuPerExport = [&](const std::string& key, const std::string& expected,
                                CpuSeconds* perExport) {
    std::this_thread::sleep_for(kSettle);
    const CpuSeconds before = OwnCpuSeconds(p.pid());
    for (int i = 0; i < cpuExports; ++i) {
      if (error::Error err = p.SendExport(key)) {
        Figure(name + "error", err->Error());
        return false;
      }
      const std::string answer = p.AwaitExport();
      note(answer == expected ? "" : key + " answered: " + answer);
    }
    std::this_thread::sleep_for(kSettle);
    const CpuSeconds after = OwnCpuSeconds(p.pid());
    perExport->user = (after.user - before.user) * 1e6 / cpuExports;
    perExport->system = (after.system - before.system) * 1e6 / cpuExports;
    return true;
  };
  if (cpuExports > 0) {
    CpuSeconds served;
    CpuSeconds unserved;
    if (!cpuPerExport("tarnwick.show", "", &served) ||
        !cpuPerExport("tarnwick.none", "Unsupported item key.", &unserved)) {
      return false;
    }
    Figure(name + "cpu_user_us_per_export", served.user);
    Figure(name + "cpu_sys_us_per_export", served.system);
    Figure(name + "cpu_us_per_export", served.user + served.system);
    Figure(name + "unserved_cpu_us_per_export", unserved.user + unserved.system);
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
  rusage self0{};
  ::getrusage(RUSAGE_SELF, &self0);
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
  rusage self{};
  ::getrusage(RUSAGE_SELF, &self);
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
  Figure(prefix + "_direct_spawner_cpu_ms",
         ms(self.ru_utime) + ms(self.ru_stime) - ms(self0.ru_utime) - ms(self0.ru_stime));
  Figure(prefix + "_direct_spawners", static_cast<long long>(spawners));
  Figure(prefix + "_direct_failed", failed.load());
  ::unsetenv(entry.substr(0, eq).c_str());
  return failed.load() == 0;
}

}  // namespace tarnwick::probe
