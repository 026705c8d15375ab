/*
 * Runs tarnwick-host --check-setup: looks up the agent's account, checks the configuration as the
 * caller, then runs the remaining steps inside RunAsUser and prints the report. The steps check as
 * report.user, which is the caller when the caller cannot become the agent. When the configuration
 * is unusable, each name in kLaterSteps is recorded as skipped instead of run.
 */
#include "setup_check.h"

#include <cstdio>

#include "check_binary.h"
#include "check_items.h"
#include "check_options.h"
#include "check_sudo.h"
#include "run_as_user.h"
#include "setup_report.h"
#include "signals.h"

namespace tarnwick::host {
namespace {

// The steps after "configuration", skipped when the configuration cannot
// be used.
constexpr const char* kLaterSteps[] = {
    "configuration-readable", "binary-absolute", "binary-directories", "binary-exists",
    "binary-executable",      "sudo-on-path",    "sudo-rule-check",    "sudo-rule-show",
    "tarnwick.check",         "tarnwick.show",
};

// Moves each element of `from`, taken by value, onto the end of `to`, keeping their order.
template <class T>
void append(std::vector<T>& to, std::vector<T> from) {
  for (T& t : from) to.push_back(std::move(t));
}

}  // namespace

int RunSetupCheck(const HostArgs& args) {
  const std::string name = args.user.value_or(TARNWICK_HOST_AGENT_USER);
  const std::optional<Account> agent = FindAccount(name);
  if (!agent) {
    std::fprintf(stderr,
                 "tarnwick-host: there is no user %s in %s; give the agent's user with "
                 "--user NAME (a user known only to a directory service is not looked up)\n",
                 name.c_str(), kPasswdFile);
    return kExitUsage;
  }
  SetupReport report;
  report.user = agent->name;
  // When the agent's user cannot be become, the steps check as the caller instead, and the note
  // tells the operator so.
  if (!CanBecome(*agent)) {
    report.user = CurrentAccount().name;
    report.notes.push_back("not root: the checks run as " + report.user + ", not as " + name +
                           "; run this as root to check as " + name);
  }

  // Read as the caller, as the agent reads it; whether the agent's user
  // can read it is the next step's question.
  CheckedOptions checked = CheckConfiguration(args);
  report.steps.push_back(checked.result);

  // The lambda's return value is this function's exit code; the SignalGuard is made here, which is
  // why the header requires that none exists beforehand.
  return RunAsUser(*agent, [&] {
    SignalGuard signals;
    if (!checked.usable) {
      for (const char* step : kLaterSteps) {
        report.steps.push_back(StepSkipped(step, "the configuration cannot be used"));
      }
    } else {
      report.steps.push_back(CheckConfigurationReadable(args, report.user));
      append(report.steps, CheckBinary(checked.tool, report.user));
      append(report.steps, CheckSudo(checked.tool, report.user));
      append(report.steps, CheckItems(args, checked.options, report.user));
    }
    if (args.json) {
      PrintReportJson(stdout, report);
    } else {
      PrintReport(stdout, report);
    }
    // A single problem step is enough to make the exit kExitFailed.
    return report.Problems() > 0 ? kExitFailed : kExitOk;
  });
}

}  // namespace tarnwick::host
