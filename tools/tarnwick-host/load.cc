/*
 * Measures repeated Export Requests for one key in two ways. LoadThroughPlugin keeps up to c
 * requests in flight on the session from one thread, timing each from its send to its answer;
 * LoadDirect runs the tool's command line n times over min(n, c) threads that start together. Both
 * fill a LoadFigures with sorted latencies, failures and the span of the run, which Percentile and
 * Throughput summarize and PrintLoad writes out with their ratios.
 */
#include "load.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "plugin/comms/messages.h"
#include "process/signal_text.h"
#include "process/subprocess.h"

namespace tarnwick::host {
namespace {

double msSince(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// For example exit 3 with stderr "boom" gives "exit status 3 (stderr: boom)", and a killed run
// wraps the status as "timed out (...)".
std::string runFailure(const process::RunResult& r) {
  using End = process::RunResult::End;
  std::string what;
  switch (r.end) {
    case End::kExited: what = "exit status " + std::to_string(r.code); break;
    case End::kSignaled: what = "signal: " + process::SignalText(r.code); break;
    case End::kNotFound: what = r.path + ": not found in PATH"; break;
    case End::kStartFailed: what = "cannot start " + r.path; break;
    case End::kNotStarted: what = "not started"; break;
  }
  if (r.killed) what = "timed out (" + what + ")";
  if (!r.stderrBytes.empty()) what += " (stderr: " + r.stderrBytes + ")";
  return what;
}

}  // namespace

double LoadFigures::Percentile(double p) const {
  if (latencyMs.empty()) return 0;
  // Nearest rank on the sorted latencies: with 4 of them, p 50 gives ceil(2) = 2 and p 99 gives
  // ceil(3.96) = 4; the clamp keeps the rank between 1 and the count, so a tiny p picks the first.
  const auto rank =
      static_cast<std::size_t>(std::ceil(p / 100 * static_cast<double>(latencyMs.size())));
  return latencyMs[std::clamp<std::size_t>(rank, 1, latencyMs.size()) - 1];
}

double LoadFigures::Throughput() const {
  return seconds > 0 ? static_cast<double>(requests) / seconds : 0;
}

LoadFigures LoadThroughPlugin(AgentSession& session, const ItemKey& key, std::int64_t n,
                              std::int64_t c, std::int64_t timeout, Clock::duration replyWait,
                              Progress& progress) {
  LoadFigures f;
  const std::string label = key.text + ": through the plugin";
  std::map<std::uint32_t, Clock::time_point> inFlight;  // by request id
  std::int64_t sent = 0;
  const Clock::time_point start = Clock::now();
  Clock::time_point lastEnd = start;

  auto fail = [&f](std::string why) {
    ++f.failed;
    if (f.firstFailure.empty()) f.firstFailure = std::move(why);
  };

  while (f.requests < n) {
    // Refills the window before each wait: sending stops at c unanswered requests or once all n
    // are sent.
    while (sent < n && static_cast<std::int64_t>(inFlight.size()) < c) {
      comms::ExportRequest req;
      req.Id = session.NextId();
      req.Type = comms::ExportRequestType;
      req.Key = key.key;
      req.Params = key.params;
      req.Timeout = timeout;
      inFlight.emplace(req.Id, Clock::now());
      ++sent;
      if (error::Error err = session.Send(req)) {
        f.pluginGone = true;
        fail("cannot send to the plugin: " + err->Error());
        break;
      }
      f.maxInFlight =
          std::max<std::int64_t>(f.maxInFlight, static_cast<std::int64_t>(inFlight.size()));
    }
    // The break above leaves only the inner loop; this one ends the run.
    if (f.pluginGone) break;

    AgentSession::Reply r = session.NextReply(Clock::now() + replyWait);
    if (r.frame.err) {
      f.pluginGone = true;
      fail(r.timedOut ? "no answer from the plugin in time" + std::string(r.StallNote())
                      : "the plugin closed the connection: " + r.frame.err->Error());
      break;
    }
    const Clock::time_point now = Clock::now();
    auto it = inFlight.find(r.frame.id);
    // Replies of another type or for an id not in flight are skipped without counting toward n.
    if (r.frame.type != comms::ExportResponseType || it == inFlight.end()) continue;
    f.latencyMs.push_back(msSince(it->second, now));
    inFlight.erase(it);
    // Every answer counts as a request, including one whose body carries an error or cannot be
    // decoded; those also count as failed.
    ++f.requests;
    lastEnd = now;
    progress.Show(label, f.requests, n);
    comms::ExportResponse resp;
    if (error::Error err = comms::Unmarshal(r.frame.body, resp)) {
      fail("undecodable answer: " + err->Error());
    } else if (!resp.Error.empty()) {
      fail(resp.Error);
    }
  }
  // Requests left unanswered when the plugin went away count as failed.
  if (f.pluginGone) f.failed += n - f.requests - 1;  // one is counted already
  // The span ends at the last answer, not at the moment the plugin was found gone.
  f.seconds = std::chrono::duration<double>(lastEnd - start).count();
  std::sort(f.latencyMs.begin(), f.latencyMs.end());
  return f;
}

LoadFigures LoadDirect(const ItemKey& key, const std::vector<std::string>& argv, std::int64_t n,
                       std::int64_t c, types::Duration limit, Progress& progress) {
  LoadFigures f;
  const std::string label = key.text + ": running the tool directly";
  std::mutex mu;  // guards f
  std::atomic<std::int64_t> next{0};
  std::atomic<std::int64_t> running{0};
  const Clock::time_point start = Clock::now();

  // The runs wait until every thread is there: a thread that cannot be
  // had then stops the whole measurement instead of skewing it.
  enum class Go { kWait, kRun, kStop };
  std::condition_variable goChanged;
  Go go = Go::kWait;
  auto worker = [&] {
    {
      std::unique_lock lock(mu);
      // Each thread waits here for the decision; go is changed under mu, so a thread checking it
      // cannot miss the notify.
      goChanged.wait(lock, [&] { return go != Go::kWait; });
      if (go == Go::kStop) return;
    }
    // The shared counter hands each index below n to one thread, so n runs happen in total however
    // the threads interleave.
    while (next.fetch_add(1) < n) {
      // running counts the runs under way, this one included; its peak becomes maxInFlight.
      const std::int64_t now = running.fetch_add(1) + 1;
      const Clock::time_point t0 = Clock::now();
      process::RunResult r = process::RunProgram(argv[0], argv, process::DeadlineAfter(limit));
      const Clock::time_point t1 = Clock::now();
      running.fetch_sub(1);
      // The lock covers the figures and the progress line, and is released at the end of each pass
      // before the next index is taken.
      std::lock_guard lock(mu);
      f.maxInFlight = std::max(f.maxInFlight, now);
      f.latencyMs.push_back(msSince(t0, t1));
      ++f.requests;
      if (!r.Success()) {
        ++f.failed;
        if (f.firstFailure.empty()) f.firstFailure = runFailure(r);
      }
      progress.Show(label, f.requests, n);
    }
  };
  {
    std::vector<std::jthread> threads;
    // No more threads than runs: with n 3 and c 10, three threads start.
    const std::int64_t count = std::min(n, c);
    std::string why;
    try {
      threads.reserve(static_cast<std::size_t>(count));
      for (std::int64_t i = 0; i < count; ++i) threads.emplace_back(worker);
    } catch (const std::system_error& e) {
      // A thread that cannot be created reports a system_error and an allocation a bad_alloc;
      // either way the threads already started are told to stop and return before any run.
      why = e.code().message();
    } catch (const std::bad_alloc&) {
      why = "out of memory";
    }
    {
      std::lock_guard lock(mu);
      go = why.empty() ? Go::kRun : Go::kStop;
    }
    goChanged.notify_all();
    if (!why.empty()) {
      f.notRun = "cannot start " + std::to_string(count) + " threads to run the tool " +
                 std::to_string(count) + " at a time: only " + std::to_string(threads.size()) +
                 " could be started (" + why + ")";
    }
  }  // joined here
  // Taken after the join, so the span includes starting and joining the threads.
  f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::sort(f.latencyMs.begin(), f.latencyMs.end());
  return f;
}

void PrintLoad(std::FILE* out, const ItemKey& key, std::int64_t n, std::int64_t c,
               const LoadFigures& plugin, const LoadFigures* direct, const std::string& skipped) {
  std::fprintf(out, "%s: %lld requests, concurrency %lld\n", key.text.c_str(),
               static_cast<long long>(n), static_cast<long long>(c));
  auto line = [out](const char* label, const LoadFigures& f) {
    std::fprintf(out,
                 "  %-14s p50 %9.3f ms  p90 %9.3f ms  p99 %9.3f ms  %10.1f req/s  "
                 "max in flight %lld  failed %lld\n",
                 label, f.Percentile(50), f.Percentile(90), f.Percentile(99), f.Throughput(),
                 static_cast<long long>(f.maxInFlight), static_cast<long long>(f.failed));
    if (!f.firstFailure.empty()) {
      std::fprintf(out, "  %-14s first failure: %s\n", "", f.firstFailure.c_str());
    }
  };
  line("plugin", plugin);
  if (direct == nullptr) {
    std::fprintf(out, "  %-14s not run: %s\n", "direct", skipped.c_str());
    return;
  }
  line("direct", *direct);
  // A ratio of 0 stands for a zero direct figure; a plugin p50 of 3 ms over a direct 1.5 ms prints
  // 2.00.
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  std::fprintf(out, "  %-14s p50 %9.2f     p90 %9.2f     p99 %9.2f     %10.2f throughput\n",
               "plugin/direct", ratio(plugin.Percentile(50), direct->Percentile(50)),
               ratio(plugin.Percentile(90), direct->Percentile(90)),
               ratio(plugin.Percentile(99), direct->Percentile(99)),
               ratio(plugin.Throughput(), direct->Throughput()));
  std::fflush(out);
}

}  // namespace tarnwick::host
