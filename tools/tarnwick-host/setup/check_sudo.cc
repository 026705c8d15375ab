/*
 * Returns three steps in a fixed order. The first is whether sudo is found in PATH. Then, for the
 * keys check and show, comes whether sudo lists the plugin's command for that key as allowed
 * without a password. Without UseSudo all three are skipped. Without sudo on the PATH, the two
 * rule steps are skipped.
 */
#include "setup/check_sudo.h"

#include <chrono>
#include <cstdlib>

#include "process/look_path.h"
#include "process/subprocess.h"
#include "setup/troubleshooting.h"
#include "tarnwick/tool_run.h"

namespace tarnwick::host {
namespace {

// sudo answers a listing at once; this only guards against a hang.
constexpr std::chrono::seconds kListWait{10};

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

StepResult checkRule(const std::string& sudo, const std::string& binary, const std::string& sub,
                     const std::string& user) {
  const std::string step = "sudo-rule-" + sub;
  // The plugin's own command line for the key, listed instead of run.
  std::vector<std::string> argv{"sudo", "-n", "-l", binary};
  // With no arguments known for the key, only the binary is listed.
  const std::vector<std::string>* toolArgs = tarnwick::ToolArgs("tarnwick." + sub);
  if (toolArgs != nullptr) argv.insert(argv.end(), toolArgs->begin(), toolArgs->end());
  std::string shown;
  // The command joined with spaces, used only in the problem text.
  for (const std::string& arg : argv) shown += (shown.empty() ? "" : " ") + arg;
  process::RunResult r = process::RunProgram(sudo, argv, process::SteadyClock::now() + kListWait);
  // On success, the step's text quotes sudo's listing from standard output.
  if (r.Success()) return StepOk(step, user + " may run " + trimmed(r.stdoutBytes) + " as root");
  std::string why;
  // A killed run is reported as a timeout and a non-zero exit by its status. Any other end, such
  // as a start failure or a signal, counts as sudo not running.
  if (r.killed) {
    why = "sudo did not answer within " + std::to_string(kListWait.count()) + "s";
  } else if (r.end == process::RunResult::End::kExited) {
    why = "exit status " + std::to_string(r.code);
  } else {
    why = "sudo did not run";
  }
  if (const std::string err = trimmed(r.stderrBytes); !err.empty()) why += ": " + err;
  return StepProblem(step,
                     shown + " as " + user + " is refused (" + why + "): no sudoers rule lets " +
                         user + " run it without a password",
                     SudoRefusedText());
}

}  // namespace

std::vector<StepResult> CheckSudo(const tarnwick::Options& tool, const std::string& user) {
  if (!tool.UseSudo) {
    return {StepSkipped("sudo-on-path", "UseSudo is false"),
            StepSkipped("sudo-rule-check", "UseSudo is false"),
            StepSkipped("sudo-rule-show", "UseSudo is false")};
  }
  const std::optional<std::string> sudo = process::LookPath("sudo");
  if (!sudo) {
    const char* why = "sudo is not on the PATH";
    // An unset PATH is shown as empty.
    const char* path = std::getenv("PATH");
    return {StepProblem("sudo-on-path",
                        "sudo is not found in PATH=" + std::string(path != nullptr ? path : ""),
                        SudoNotFoundText()),
            StepSkipped("sudo-rule-check", why), StepSkipped("sudo-rule-show", why)};
  }
  return {StepOk("sudo-on-path", *sudo), checkRule(*sudo, tool.Binary, "check", user),
          checkRule(*sudo, tool.Binary, "show", user)};
}

}  // namespace tarnwick::host
