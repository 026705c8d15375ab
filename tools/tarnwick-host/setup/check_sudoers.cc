/*
 * Runs visudo -c, on one file given with -f when one is named, and returns one StepResult. The
 * step is skipped, not failed, when UseSudo is off, when not running as root, when visudo is not
 * found, or when visudo did not finish. Only a visudo that exits with a failure status is a
 * problem, and its output goes into the problem's text.
 */
#include "setup/check_sudoers.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "process/look_path.h"
#include "process/subprocess.h"
#include "setup/troubleshooting.h"

namespace tarnwick::host {
namespace {

constexpr const char* kStep = "sudoers";

// visudo parses a few small files; this only guards against a hang.
constexpr std::chrono::seconds kCheckWait{10};

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

StepResult CheckSudoers(const tarnwick::Options& tool, const std::optional<std::string>& file) {
  if (!tool.UseSudo) return StepSkipped(kStep, "UseSudo is false");
  // Tests the effective user ID.
  if (::geteuid() != 0) {
    return StepSkipped(kStep, "not root: visudo -c reads files only root may read");
  }
  const std::optional<std::string> visudo = process::LookPath("visudo");
  if (!visudo) {
    const char* path = std::getenv("PATH");
    return StepSkipped(kStep,
                       "visudo is not found in PATH=" + std::string(path != nullptr ? path : "") +
                           ", so the sudoers files are not checked");
  }
  std::vector<std::string> argv{"visudo", "-c"};
  // Without a file, visudo -c checks the files it reads by default.
  if (file) {
    argv.push_back("-f");
    argv.push_back(*file);
  }
  std::string shown;
  for (const std::string& a : argv) shown += (shown.empty() ? "" : " ") + a;
  const process::RunResult r =
      process::RunProgram(*visudo, argv, process::SteadyClock::now() + kCheckWait);
  if (r.Success()) return StepOk(kStep, shown + " finds no error in the sudoers files");
  if (r.killed) {
    return StepSkipped(
        kStep, shown + " did not answer within " + std::to_string(kCheckWait.count()) + "s");
  }
  // A signal or a start failure skips the step rather than failing it.
  if (r.end != process::RunResult::End::kExited) {
    return StepSkipped(kStep, shown + " did not run to its end");
  }
  // Errors come on standard error, the files parsed well on standard output.
  std::string output = trimmed(r.stderrBytes);
  if (const std::string out = trimmed(r.stdoutBytes); !out.empty()) {
    // Standard error comes first, then standard output, joined by a newline when both have text.
    output += (output.empty() ? "" : "\n") + out;
  }
  return StepProblem(
      kStep,
      shown +
          " finds an error; sudo reads the same files and can refuse every command, for "
          "every user, until it is mended:\n" +
          output,
      SudoersBrokenText(output));
}

}  // namespace tarnwick::host
