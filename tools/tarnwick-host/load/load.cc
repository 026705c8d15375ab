#include "load/load.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "agent/exit_codes.h"
#include "error/error.h"
#include "plugin/comms/messages.h"
#include "process/signal_text.h"
#include "process/subprocess.h"
#include "sync/mutex.h"
#include "tarnwick/tool_run.h"

namespace tarnwick::host {
namespace {

double msSince(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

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

// The run of the tool that the plugin makes for `key`, by its own rules;
// when it makes none, why not.
std::optional<ToolRun> toolRunFor(const std::string& key, const Conversation& c,
                                  std::string& skipped) {
  const std::vector<std::string>* args = tarnwick::ToolArgs(key);
  const tarnwick::Options& tool = c.PluginOptions();
  if (args == nullptr) {
    skipped = "the plugin runs no tool for this key";
    return std::nullopt;
  }
  if (tool.Binary.empty()) {
    skipped = "Plugins.TARNWICK.Binary is not set";
    return std::nullopt;
  }
  ToolRun run{
      tarnwick::ToolCommandLine(tool, *args), types::Duration::Seconds(c.RunDeadline()), {}};
  if (tool.UseSudo) run.stop.termGrace = tarnwick::kSudoTermGrace;
  return run;
}

// The requests of one key through the plugin: sent up to the number in
// flight allowed, and the answers taken as they come.
class PluginRuns {
 public:
  PluginRuns(Conversation& conversation, const ItemKey& key, std::int64_t n, std::int64_t c)
      : conversation_(conversation), key_(key), n_(n), c_(c) {}

  // Sends requests until `c` are in flight or all `n` are sent; false when
  // one cannot be sent (the plugin is then gone).
  bool Fill() {
    while (sent_ < n_ && static_cast<std::int64_t>(inFlight_.size()) < c_) {
      const comms::ExportRequest req = conversation_.NewExport(key_.key, key_.params);
      inFlight_.emplace(req.Id, Clock::now());
      ++sent_;
      if (error::Error err = conversation_.Send(req)) {
        figures.pluginGone = true;
        figures.Fail("cannot send to the plugin: " + err->Error());
        return false;
      }
      figures.maxInFlight =
          std::max<std::int64_t>(figures.maxInFlight, static_cast<std::int64_t>(inFlight_.size()));
    }
    return true;
  }

  // Takes `r` as the answer to a request in flight, answered at `now`;
  // false when it answers none.
  bool Take(const AgentSession::Reply& r, Clock::time_point now) {
    auto it = inFlight_.find(r.frame.id);
    if (r.frame.type != comms::ExportResponseType || it == inFlight_.end()) return false;
    figures.latencyMs.push_back(msSince(it->second, now));
    inFlight_.erase(it);
    ++figures.requests;
    return true;
  }

  LoadFigures figures;

 private:
  Conversation& conversation_;
  const ItemKey& key_;
  const std::int64_t n_;
  const std::int64_t c_;
  std::map<std::uint32_t, Clock::time_point> inFlight_;  // start of each, by request id
  std::int64_t sent_ = 0;
};

// The direct runs of the tool, shared by the threads that make them. The
// threads wait until all of them are there (Release): a thread that
// cannot be had then stops the whole measurement instead of skewing it.
class DirectRuns {
 public:
  DirectRuns(const ToolRun& run, std::int64_t n, Progress& progress, std::string label)
      : run_(run), n_(n), progress_(progress), label_(std::move(label)) {}

  // The body of each thread: once released to run, runs the tool until `n`
  // runs are made.
  void Work() EXCLUDES(mu_) {
    {
      sync::MutexLock lock(&mu_);
      while (go_ == Go::kWait) goChanged_.Wait(&mu_);
      if (go_ == Go::kStop) return;
    }
    while (next_.fetch_add(1) < n_) runOnce();
  }

  // Lets the threads run, or stop at once.
  void Release(bool run) EXCLUDES(mu_) {
    {
      sync::MutexLock lock(&mu_);
      go_ = run ? Go::kRun : Go::kStop;
    }
    goChanged_.SignalAll();
  }

  // REQUIRES: every thread has ended.
  LoadFigures Figures() EXCLUDES(mu_) {
    sync::MutexLock lock(&mu_);
    return figures_;
  }

 private:
  enum class Go { kWait, kRun, kStop };

  void runOnce() EXCLUDES(mu_) {
    const std::int64_t now = running_.fetch_add(1) + 1;
    const Clock::time_point t0 = Clock::now();
    process::RunResult r =
        process::RunProgram(run_.argv[0], run_.argv, process::DeadlineAfter(run_.limit), run_.stop);
    const Clock::time_point t1 = Clock::now();
    running_.fetch_sub(1);
    sync::MutexLock lock(&mu_);
    figures_.maxInFlight = std::max(figures_.maxInFlight, now);
    figures_.latencyMs.push_back(msSince(t0, t1));
    ++figures_.requests;
    if (!r.Success()) figures_.Fail(runFailure(r));
    progress_.Show(label_, figures_.requests, n_);
  }

  const ToolRun& run_;
  const std::int64_t n_;
  Progress& progress_;
  const std::string label_;
  std::atomic<std::int64_t> next_{0};     // runs begun
  std::atomic<std::int64_t> running_{0};  // runs under way
  sync::Mutex mu_;
  sync::CondVar goChanged_;
  Go go_ GUARDED_BY(mu_) = Go::kWait;
  LoadFigures figures_ GUARDED_BY(mu_);
};

// Starts `count` threads running `body`; why not all of them could be
// started, or empty.
template <class Body>
std::string startThreads(std::vector<std::jthread>& threads, std::int64_t count, Body body) {
  try {
    threads.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) threads.emplace_back(body);
  } catch (const std::system_error& e) {
    return e.code().message();
  } catch (const std::bad_alloc&) {
    return "out of memory";
  }
  return {};
}

}  // namespace

LoadFigures LoadThroughPlugin(Conversation& conversation, const ItemKey& key, std::int64_t n,
                              std::int64_t c, Progress& progress) {
  const std::string label = key.text + ": through the plugin";
  PluginRuns runs(conversation, key, n, c);
  LoadFigures& f = runs.figures;
  const Clock::time_point start = Clock::now();
  Clock::time_point lastEnd = start;
  while (f.requests < n && runs.Fill()) {
    AgentSession::Reply r = conversation.NextExportReply();
    if (r.frame.err) {
      f.pluginGone = true;
      f.Fail(r.timedOut ? "no answer from the plugin in time" + std::string(r.StallNote())
                        : "the plugin closed the connection: " + r.frame.err->Error());
      break;
    }
    const Clock::time_point now = Clock::now();
    if (!runs.Take(r, now)) continue;
    lastEnd = now;
    progress.Show(label, f.requests, n);
    comms::ExportResponse resp;
    if (error::Error err = comms::Unmarshal(r.frame.body, resp)) {
      f.Fail("undecodable answer: " + err->Error());
    } else if (!resp.Error.empty()) {
      f.Fail(resp.Error);
    }
  }
  // Requests left unanswered when the plugin went away count as failed.
  if (f.pluginGone) f.failed += n - f.requests - 1;  // one is counted already
  f.seconds = std::chrono::duration<double>(lastEnd - start).count();
  std::sort(f.latencyMs.begin(), f.latencyMs.end());
  return std::move(f);
}

LoadFigures LoadDirect(const ItemKey& key, const ToolRun& run, std::int64_t n, std::int64_t c,
                       Progress& progress) {
  DirectRuns runs(run, n, progress, key.text + ": running the tool directly");
  const Clock::time_point start = Clock::now();
  const std::int64_t count = std::min(n, c);
  std::string notRun;
  {
    std::vector<std::jthread> threads;
    const std::string why = startThreads(threads, count, [&runs] { runs.Work(); });
    runs.Release(why.empty());
    if (!why.empty()) {
      notRun = "cannot start " + std::to_string(count) + " threads to run the tool " +
               std::to_string(count) + " at a time: only " + std::to_string(threads.size()) +
               " could be started (" + why + ")";
    }
  }  // joined here
  LoadFigures f = runs.Figures();
  f.notRun = std::move(notRun);
  f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::sort(f.latencyMs.begin(), f.latencyMs.end());
  return f;
}

int RunLoad(Conversation& c, const std::vector<ItemKey>& keys, const LoadSettings& s) {
  int status = kExitOk;
  Progress progress(stderr, STDERR_FILENO);
  std::vector<types::JsonValue> reports;
  for (const ItemKey& key : keys) {
    const LoadFigures viaPlugin = LoadThroughPlugin(c, key, s.repeat, s.concurrency, progress);
    std::optional<LoadFigures> direct;
    std::string skipped;
    if (const std::optional<ToolRun> run = toolRunFor(key.key, c, skipped)) {
      direct = LoadDirect(key, *run, s.repeat, s.concurrency, progress);
    }
    progress.Clear();
    const LoadFigures* directFigures = direct ? &*direct : nullptr;
    if (s.json) {
      reports.push_back(LoadJson(key, s.repeat, s.concurrency, viaPlugin, directFigures, skipped));
    }
    if (direct && !direct->notRun.empty()) {
      // Half a report would read as a measurement; say why there is none.
      c.Complain(direct->notRun);
      status = kExitFailed;
      break;
    }
    if (!s.json) PrintLoad(stdout, key, s.repeat, s.concurrency, viaPlugin, directFigures, skipped);
    if (viaPlugin.failed > 0 || (direct && direct->failed > 0)) status = kExitFailed;
    if (viaPlugin.pluginGone) break;
  }
  if (s.json) PrintLoadJson(stdout, reports);
  return status;
}

}  // namespace tarnwick::host
