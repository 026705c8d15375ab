/*
 * Runs System.Path with --version as a child, waiting at most kVersionWait. It compares the
 * child's standard output, byte for byte, with what this build's own ProgramInfo gives for the
 * same arguments. An unset or relative path is a problem before anything runs. A start failure, a
 * timeout, a failing exit or a different answer are problems too, and answerOf words the last
 * three.
 */
#include "setup/check_plugin.h"

#include <chrono>

#include "error/os_error.h"
#include "process/signal_text.h"
#include "process/subprocess.h"
#include "setup/troubleshooting.h"
#include "tarnwick/program_info.h"

namespace tarnwick::host {
namespace {

constexpr const char* kStep = "plugin";

// The plugin answers --version at once; this only guards against a
// program that does something else with the word.
constexpr std::chrono::seconds kVersionWait{10};

// Everything before the first newline. With no newline, npos makes substr return the whole text.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// What this build's plugin prints for --version.
std::string versionAnswer() {
  const char* const argv[] = {"tarnwick", "--version", nullptr};
  // Gives an empty string when ProgramInfo has no answer; the run then passes only with empty
  // output.
  return ProgramInfo(2, argv).value_or("");
}

// How a run that did not give the expected answer ended, for a person.
std::string answerOf(const process::RunResult& r) {
  // A run stopped at the wait is reported as not answering, whatever its end status.
  if (r.killed) {
    return "it did not answer --version within " + std::to_string(kVersionWait.count()) + "s";
  }
  // Reached when the exit succeeded but the output differs from this build's answer.
  if (r.Success()) return "it answers --version with \"" + firstLine(r.stdoutBytes) + "\"";
  std::string end = r.end == process::RunResult::End::kSignaled
                        ? "signal: " + process::SignalText(r.code)
                        : "exit status " + std::to_string(r.code);
  // Standard error is preferred; standard output is used only when standard error's first line is
  // empty.
  std::string said = firstLine(r.stderrBytes);
  if (said.empty()) said = firstLine(r.stdoutBytes);
  return "--version ends with " + end + (said.empty() ? "" : " (" + said + ")");
}

}  // namespace

StepResult CheckPlugin(const std::optional<std::string>& systemPath, const std::string& user) {
  if (!systemPath) {
    return StepProblem(kStep,
                       "no Plugins.TARNWICK.System.Path in the configuration: the agent does not "
                       "start the plugin and knows neither item key",
                       PluginPathNotSetText());
  }
  const std::string& path = *systemPath;
  if (!path.starts_with('/')) {
    return StepProblem(kStep,
                       "Plugins.TARNWICK.System.Path \"" + path +
                           "\" is not an absolute path: the agent would look for it in its "
                           "working directory",
                       PluginPathNotAbsoluteText(path));
  }
  // argv[0] is the path itself.
  const process::RunResult r =
      process::RunProgram(path, {path, "--version"}, process::SteadyClock::now() + kVersionWait);
  // For a start failure, r.code holds the errno it failed with.
  if (r.end == process::RunResult::End::kStartFailed) {
    const std::string why = error::ErrnoText(r.code);
    return StepProblem(kStep, user + " cannot run " + path + ": " + why,
                       PluginPathNotRunText(path, user, why));
  }
  const std::string want = versionAnswer();
  // Both a successful exit and an exact match, trailing newline included, are needed.
  if (r.Success() && r.stdoutBytes == want) {
    return StepOk(kStep, path + " is " + firstLine(want) + ", the build of this check");
  }
  const std::string answer = answerOf(r);
  return StepProblem(kStep,
                     path + " is not " + firstLine(want) + ", the build of this check: " + answer,
                     PluginVersionText(path, kVersion, answer));
}

}  // namespace tarnwick::host
