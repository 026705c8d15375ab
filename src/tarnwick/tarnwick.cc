#include "tarnwick/tarnwick.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <utility>

#include "error/os_error.h"
#include "errs/errors.h"
#include "fmt/format.h"
#include "process/signal_text.h"
#include "process/subprocess.h"
#include "tarnwick/tool_run.h"
#include "types/duration.h"

namespace tarnwick {
namespace {

// The deadline of one run (see DeadlineSeconds).
types::Duration chooseDeadline(std::int64_t requestTimeout, const TARNWICK::Settings& s) {
  return types::Duration::Seconds(DeadlineSeconds(requestTimeout, s.opts, s.globalTimeout));
}

// Whether `binary` is there, as the plugin's own user sees it; null when it
// is. The kind of file and its permissions are left to the run.
error::Error checkBinary(const std::string& binary) {
  int err = 0;
  if (binary.find('\0') != std::string::npos) {
    err = EINVAL;  // no file name holds a NUL byte
  } else if (struct stat st; ::stat(binary.c_str(), &st) != 0) {
    err = errno;
  }
  if (err == 0) return nullptr;
  if (err == ENOENT) return fmt::Errorf("TARNWICK not installed: %s not found", binary);
  return fmt::Errorf("cannot access %s: %v", binary, error::PathError("stat", binary, err));
}

// Why a run failed, in the words operators know from the shell and from
// the agent's own tools.
std::string runFailureText(const process::RunResult& r) {
  using End = process::RunResult::End;
  switch (r.end) {
    case End::kExited: return "exit status " + std::to_string(r.code);
    case End::kSignaled:
      return "signal: " + process::SignalText(r.code) + (r.coreDumped ? " (core dumped)" : "");
    case End::kNotFound:
      return fmt::Sprintf("exec: %q: executable file not found in $PATH", r.path);
    case End::kStartFailed: return "fork/exec " + r.path + ": " + error::ErrnoText(r.code);
    case End::kNotStarted: break;
  }
  return "context deadline exceeded";
}

}  // namespace

TARNWICK::TARNWICK() : settings_(std::make_shared<const Settings>()) {}

void TARNWICK::SetSettings(Options opts, std::int64_t globalTimeout) {
  auto next = std::make_shared<const Settings>(Settings{std::move(opts), globalTimeout});
  sync::MutexLock lock(&mu_);
  settings_.swap(next);
  // The old set is released outside the lock, when `next` goes.
}

std::shared_ptr<const TARNWICK::Settings> TARNWICK::CurrentSettings() const {
  sync::MutexLock lock(&mu_);
  return settings_;
}

plugin::ExportResult TARNWICK::Export(const std::string& key,
                                      const std::vector<std::string>& /*params*/,
                                      plugin::ContextProvider& ctx) {
  const std::vector<std::string>* args = ToolArgs(key);
  if (args == nullptr) return {std::nullopt, errs::errUnsupportedItemKey};

  // One set for the whole export, however Configure changes it meanwhile.
  const std::shared_ptr<const Settings> s = CurrentSettings();
  if (s->opts.Binary.empty()) {
    return {std::nullopt, fmt::Errorf("TARNWICK not installed or Plugins.TARNWICK.Binary not set")};
  }
  if (error::Error err = checkBinary(s->opts.Binary)) return {std::nullopt, std::move(err)};

  runOutput run = runTARNWICK(*s, ctx.Timeout(), *args);
  if (run.err) return {std::nullopt, std::move(run.err)};
  return {std::move(run.out), nullptr};
}

TARNWICK::runOutput TARNWICK::runTARNWICK(const Settings& s, std::int64_t timeout,
                                          const std::vector<std::string>& args) {
  const types::Duration limit = chooseDeadline(timeout, s);
  const process::SteadyClock::time_point deadline = process::DeadlineAfter(limit);

  const std::vector<std::string> argv = ToolCommandLine(s.opts, args);

  process::StopPolicy stop;
  if (s.opts.UseSudo) stop.termGrace = kSudoTermGrace;

  Debugf("TARNWICK exec: %v (timeout: %s)", argv, limit);
  process::RunResult r = process::RunProgram(argv[0], argv, deadline, stop);
  // Ours to report, not to end: the operator's sudoers rule can.
  for (pid_t pid : r.beyondReach) {
    Warningf(
        "TARNWICK command %v did not end on SIGTERM at its deadline: process %d runs on as "
        "another user",
        argv, pid);
  }
  if (r.Success()) return {std::move(r.stdoutBytes), nullptr};
  // Whatever else went wrong, a run that outlived its deadline reads as a
  // timeout; its partial output is dropped.
  if (process::SteadyClock::now() >= deadline) {
    return {{}, fmt::Errorf("TARNWICK command timed out after %s", limit)};
  }
  return {
      {},
      fmt::Errorf("TARNWICK command failed: %v (stderr: %s)", runFailureText(r), r.stderrBytes)};
}

}  // namespace tarnwick
