// Memory and burst phases: see probe/phases.h.
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "plugin/comms/messages.h"
#include "probe/direct_spawn.h"
#include "probe/figures.h"
#include "probe/phases.h"
#include "probe/plugin_under_test.h"
#include "probe/proc_status.h"
#include "process/subprocess.h"

namespace tarnwick::probe {
namespace {

using std::chrono::milliseconds;

// Settling time before memory is read, for the plugin to finish what the
// last answer started (its trace record, the end of a task).
constexpr milliseconds kSettle{200};

// Sums user and system time in milliseconds: tv_sec 1 and tv_usec 500000 give 1000 + 500 = 1500.
double CpuMs(const rusage& r) {
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
  return ms(r.ru_utime) + ms(r.ru_stime);
}

}  // namespace

// Drives one configured plugin strictly one export at a time, so each latency is a full
// send-to-reply round trip. Returns false at once if starting or sending fails; otherwise true
// only when no reply carried an error.
bool SequentialPhase(const std::string& plugin, const std::string& tool, int n) {
  PluginUnderTest::Started s = PluginUnderTest::StartConfigured(plugin, tool, {}, 30);
  if (!s.plugin) {
    Figure("sequential_error", s.error);
    return false;
  }
  PluginUnderTest& p = *s.plugin;
  std::this_thread::sleep_for(kSettle);
  Figure("rss_rest_kib", ReadStatus(p.pid()).rssKiB);

  std::vector<double> ms;
  ms.reserve(static_cast<std::size_t>(n));
  long long failed = 0;
  std::string firstFailure;
  CpuSeconds cpuAt100;
  for (int i = 1; i <= n; ++i) {
    const Clock::time_point t0 = Clock::now();
    // A failed send ends the phase before any summary figure is given.
    if (error::Error err = p.SendExport()) {
      Figure("sequential_error", err->Error());
      return false;
    }
    const std::string failure = p.AwaitExport();
    ms.push_back(MsBetween(t0, Clock::now()));
    // failed++ == 0 is true only for the first failure, so only its text is kept while every
    // failure is counted.
    if (!failure.empty() && failed++ == 0) firstFailure = failure;
    // Memory and CPU are sampled once after the 100th export; the CPU figures below subtract this
    // sample.
    if (i == 100) {
      std::this_thread::sleep_for(kSettle);
      Figure("rss_after_100_kib", ReadStatus(p.pid()).rssKiB);
      cpuAt100 = OwnCpuSeconds(p.pid());
    }
  }
  std::this_thread::sleep_for(kSettle);
  const CpuSeconds cpu = OwnCpuSeconds(p.pid());
  Figure("sequential_count", static_cast<long long>(n));
  Figure("rss_after_all_kib", ReadStatus(p.pid()).rssKiB);
  Figure("sequential_failed", failed);
  if (!firstFailure.empty()) Figure("sequential_first_failure", firstFailure);
  Figure("sequential_p50_ms", Percentile(ms, 50));
  Figure("sequential_p99_ms", Percentile(ms, 99));
  // More than 100 exports are needed so that cpuAt100 was taken and the divisor is positive. The
  // factor turns seconds into microseconds per export after the 100th: n = 1100 gives 1e6 / 1000 =
  // 1000, so 0.5 s more user time reads as 500 us per export.
  if (n > 100) {
    const double perExport = 1e6 / static_cast<double>(n - 100);
    Figure("plugin_cpu_user_us_per_export", (cpu.user - cpuAt100.user) * perExport);
    Figure("plugin_cpu_sys_us_per_export", (cpu.system - cpuAt100.system) * perExport);
  }
  // logs() counts every Log Request that NextReply skipped, whatever its severity.
  Figure("log_records_per_export", static_cast<double>(p.logs()) / static_cast<double>(n));
  return failed == 0;
}

std::vector<std::string> SleepingSimulatedTool(int sleepMs) {
  return {"AZCMAGENT_SIM_MODE=sleep", "AZCMAGENT_SIM_SLEEP_MS=" + std::to_string(sleepMs)};
}

// One thread sends all n exports, this thread reads the replies, and a third samples the plugin's
// thread count. Returns true only if all n Export Responses arrived, even when some of them
// carried errors.
bool BurstPhase(const std::string& plugin, const std::string& tool, int n, int sleepMs,
                const std::vector<std::string>& env, const std::string& prefix) {
  PluginUnderTest::Started s = PluginUnderTest::StartConfigured(plugin, tool, env, 30);
  if (!s.plugin) {
    Figure(prefix + "_error", s.error);
    return false;
  }
  PluginUnderTest& p = *s.plugin;
  std::this_thread::sleep_for(kSettle);
  Figure(prefix + "_rss_before_kib", ReadStatus(p.pid()).rssKiB);

  // sent is raised before each write and answered after each Export Response, so their difference
  // is the number of exports in flight.
  std::atomic<long long> sent{0};
  std::atomic<long long> answered{0};
  std::atomic<long long> maxInFlight{0};
  // Raises maxInFlight to the current difference when that is larger. compare_exchange_weak
  // reloads seen on failure, so the loop ends once the stored maximum is at least now, even with
  // both threads calling it.
  auto noteInFlight = [&] {
    const long long now = sent.load() - answered.load();
    long long seen = maxInFlight.load();
    while (now > seen && !maxInFlight.compare_exchange_weak(seen, now)) {
    }
  };

  // The plugin's threads, looked at every 2 ms: the request loop, the
  // signal task and one per export running (or idle, waiting for one).
  std::atomic<bool> done{false};
  // Written only by the sampler, and read only after the sampler is joined.
  long long maxThreads = 0;
  std::thread sampler([&] {
    while (!done.load()) {
      maxThreads = std::max(maxThreads, ReadStatus(p.pid()).threads);
      std::this_thread::sleep_for(milliseconds(2));
    }
  });

  // Sending and reading at once: the plugin's log records must be read
  // while the requests go out, or both sides could wait on full buffers.
  const CpuSeconds pluginCpu0 = OwnCpuSeconds(p.pid());
  rusage self0{};
  ::getrusage(RUSAGE_SELF, &self0);
  const Clock::time_point first = Clock::now();
  std::string sendError;
  // Stops at the first failed write and keeps its text.
  std::thread sender([&] {
    for (int i = 0; i < n; ++i) {
      sent.fetch_add(1);
      if (error::Error err = p.SendExport()) {
        sendError = err->Error();
        return;
      }
      noteInFlight();
    }
  });

  std::map<std::string, long long> failures;  // by error text
  std::string readError;
  Clock::time_point last = first;
  // Ends after n Export Responses or at the first read error.
  while (answered.load() < n) {
    comms::ReadResult r = p.NextReply();
    if (r.err) {
      readError = r.err->Error();
      break;
    }
    // Other frames are skipped. last is the time of the latest answer, so wall time runs from the
    // first send to the last reply.
    if (r.type != comms::ExportResponseType) continue;
    last = Clock::now();
    answered.fetch_add(1);
    noteInFlight();
    comms::ExportResponse resp;
    // Failures are counted by text: an undecodable body under its decode error, a decoded response
    // under its Error field. An empty Error counts as success.
    if (error::Error err = comms::Unmarshal(r.body, resp)) {
      ++failures["undecodable: " + err->Error()];
    } else if (!resp.Error.empty()) {
      ++failures[resp.Error];
    }
  }
  // The sender is joined before done is set, so thread samples cover the whole burst.
  sender.join();
  done.store(true);
  sampler.join();

  Figure(prefix + "_count", static_cast<long long>(n));
  Figure(prefix + "_sleep_ms", static_cast<long long>(sleepMs));
  Figure(prefix + "_answered", answered.load());
  // Unanswered exports count as failed, plus each answer that carried an error: n 100, answered 98
  // and 3 error answers give 5.
  long long failed = n - answered.load();
  for (const auto& [text, count] : failures) {
    failed += count;
    FigureItem(prefix + "_failures", std::to_string(count) + "x " + text);
  }
  Figure(prefix + "_failed", failed);
  // errorLogs() is read here, on the reading thread, as PluginUnderTest requires.
  for (const auto& [text, count] : p.errorLogs()) {
    FigureItem(prefix + "_error_records", std::to_string(count) + "x " + text);
  }
  if (!sendError.empty()) Figure(prefix + "_send_error", sendError);
  if (!readError.empty()) Figure(prefix + "_read_error", readError);
  Figure(prefix + "_wall_ms", MsBetween(first, last));
  // Where the CPU time of the burst went: the plugin's own threads, and
  // this process playing the agent (sending, reading every record).
  const CpuSeconds pluginCpu = OwnCpuSeconds(p.pid());
  rusage self{};
  ::getrusage(RUSAGE_SELF, &self);
  Figure(prefix + "_plugin_cpu_ms",
         (pluginCpu.user + pluginCpu.system - pluginCpu0.user - pluginCpu0.system) * 1e3);
  Figure(prefix + "_agent_cpu_ms", CpuMs(self) - CpuMs(self0));
  Figure(prefix + "_max_in_flight", maxInFlight.load());
  Figure(prefix + "_max_plugin_threads", maxThreads);
  // VmHWM is the peak resident size over the plugin's whole life, read before the settle pause.
  Figure(prefix + "_peak_rss_kib", ReadStatus(p.pid()).hwmKiB);
  std::this_thread::sleep_for(kSettle);
  Figure(prefix + "_rss_after_kib", ReadStatus(p.pid()).rssKiB);

  // The plugin goes on serving after the burst, whatever failed in it.
  if (readError.empty()) {
    // Attempted only when reading did not fail, since it reads the same connection again. 1 means
    // the send succeeded and the answer carried no error.
    const bool served = !p.SendExport() && p.AwaitExport().empty();
    Figure(prefix + "_next_export_ok", static_cast<long long>(served));
  }
  return answered.load() == n;
}

// Starts n children of the tool without the plugin, split among spawners threads, each child
// sleeping sleepMs. Reports wall time, the children's CPU time and failures, and returns true only
// if every start and wait succeeded.
bool DirectBurstPhase(const std::string& tool, int n, int sleepMs, int spawners) {
  // The children inherit this process's environment.
  for (const std::string& entry : SleepingSimulatedTool(sleepMs)) {
    // Splits at the first '='. setenv with overwrite 1 replaces any earlier value, and both
    // variables are removed at the end.
    const std::size_t eq = entry.find('=');
    ::setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
  }
  const std::vector<std::string> argv = ShowCommandLine(tool);
  std::atomic<long long> failed{0};
  rusage before{};
  ::getrusage(RUSAGE_CHILDREN, &before);
  const Clock::time_point first = Clock::now();
  // One deadline for every child, 60 s after the first start.
  const Clock::time_point deadline = first + std::chrono::seconds(60);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < spawners; ++t) {
      // The remainder goes to the first threads: n 10 with 3 spawners gives shares 4, 3 and 3.
      const int share = n / spawners + (t < n % spawners ? 1 : 0);
      threads.emplace_back([&, share] {
        // Start the whole share, then wait for it: every child runs at once.
        std::vector<std::unique_ptr<process::Subprocess>> children;
        for (int i = 0; i < share; ++i) {
          auto child = std::make_unique<process::Subprocess>();
          // A failed start counts as a failure, and that child is not waited for.
          if (child->Start(tool, argv) != 0) {
            failed.fetch_add(1);
            continue;
          }
          children.push_back(std::move(child));
        }
        for (auto& child : children) {
          process::RunResult r;
          child->Wait(deadline, &r);
          // Any result that is not a success counts once as a failure.
          if (!r.Success()) failed.fetch_add(1);
        }
      });
    }
  }  // joined here
  // Each jthread joins when the block ends, so this time includes every child's wait.
  Figure("burst_direct_wall_ms", MsBetween(first, Clock::now()));
  // What the children themselves cost: their CPU time, spread over every
  // core, is a floor no way of starting them can go below.
  rusage after{};
  ::getrusage(RUSAGE_CHILDREN, &after);
  const double childCpuMs = CpuMs(after) - CpuMs(before);
  // hardware_concurrency may return 0, so at least 1 is used. 8000 ms of child CPU on 8 cores
  // gives a floor of 1000 ms.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  Figure("burst_direct_child_cpu_ms", n > 0 ? childCpuMs / n : 0.0);
  Figure("burst_cpu_floor_ms", childCpuMs / cores);
  Figure("burst_direct_spawners", static_cast<long long>(spawners));
  Figure("burst_direct_failed", failed.load());
  ::unsetenv("AZCMAGENT_SIM_MODE");
  ::unsetenv("AZCMAGENT_SIM_SLEEP_MS");
  return failed.load() == 0;
}

}  // namespace tarnwick::probe
