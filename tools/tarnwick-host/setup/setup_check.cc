#include "setup/setup_check.h"

#include <cstdio>

#include "agent/exit_codes.h"
#include "agent/signals.h"
#include "setup/check_binary.h"
#include "setup/check_deadline.h"
#include "setup/check_marker.h"
#include "setup/check_plugin.h"
#include "setup/check_sudo.h"
#include "setup/check_sudoers.h"
#include "setup/local_accounts.h"
#include "setup/run_as_user.h"
#include "setup/setup_report.h"
#include "tarnwick/tarnwick.h"

namespace tarnwick::host {
namespace {

// The steps after "configuration", skipped when the configuration cannot
// be used.
constexpr const char* kLaterSteps[] = {
    "configuration-readable",
    "plugin",
    "deadline",
    "binary-absolute",
    "binary-directories",
    "binary-exists",
    "binary-executable",
    "sudo-on-path",
    "sudoers",
    "sudo-rule-check",
    "sudo-rule-show",
    "marker",
    "tarnwick.check",
    "tarnwick.show",
};

template <class T>
void append(std::vector<T>& to, std::vector<T> from) {
  for (T& t : from) to.push_back(std::move(t));
}

struct CheckedOptions {
  PrivateOptions options;
  tarnwick::Options tool;  // what the plugin makes of them
  StepResult result;       // the step "configuration"
  bool usable = false;     // read and accepted: the later steps can use them
};

CheckedOptions checkConfiguration(const SetupInputs& in) {
  CheckedOptions c;
  c.options = LoadPrivateOptions(in.config, in.overrides);
  if (!c.options.error.empty()) {
    c.result = StepProblem("configuration", c.options.error, c.options.error);
    return c;
  }
  // The plugin's own check, run here on the options as the agent sends them.
  TARNWICK plugin;
  if (error::Error err = plugin.Validate(c.options.JSON())) {
    const std::string text = err->Error();
    c.result = StepProblem("configuration", "the plugin refuses it: " + text, text);
    return c;
  }
  c.tool = ReadPluginOptions(c.options);
  std::string detail = "Binary=" + c.tool.Binary +
                       ", UseSudo=" + (c.tool.UseSudo ? "true" : "false") +
                       ", Timeout=" + std::to_string(c.tool.Timeout);
  if (c.options.agentTimeout)
    detail += ", the agent's Timeout=" + std::to_string(*c.options.agentTimeout);
  c.result = StepOk("configuration", detail);
  c.usable = true;
  return c;
}

StepResult checkConfigurationReadable(const std::string& config, const std::string& user) {
  const PrivateOptions again = LoadPrivateOptions(config, {});
  if (!again.error.empty()) {
    return StepProblem("configuration-readable", user + " " + again.error, again.error);
  }
  return StepOk("configuration-readable", user + " reads " + config);
}

// What the steps after "configuration" are given.
struct LaterInputs {
  const SetupInputs& in;
  const CheckedOptions& checked;
  const Account& agent;
  const LocalAccounts& accounts;
  StepResult sudoers;  // the step "sudoers", taken as root before
};

// The steps after "configuration", as the user the check runs as.
void checkAsUser(const LaterInputs& later, SetupReport& report) {
  const SetupInputs& in = later.in;
  const CheckedOptions& checked = later.checked;
  if (!checked.usable) {
    for (const char* step : kLaterSteps) {
      report.steps.push_back(StepSkipped(step, "the configuration cannot be used"));
    }
    return;
  }
  const std::optional<std::string>& systemPath = checked.options.systemPath;
  // Before anything here starts a program that could rewrite the marker.
  StepResult marker = CheckMarker(in.marker, systemPath, later.agent, later.accounts);

  report.steps.push_back(checkConfigurationReadable(in.config, report.user));
  report.steps.push_back(CheckPlugin(systemPath, report.user));
  const std::optional<std::int64_t> agentTimeout =
      in.items.globalTimeout ? in.items.globalTimeout : checked.options.agentTimeout;
  report.steps.push_back(CheckDeadline(checked.tool, agentTimeout, in.config));
  append(report.steps, CheckBinary(checked.tool, report.user));
  std::vector<StepResult> sudo = CheckSudo(checked.tool, report.user);
  // After sudo-on-path, before the rules that a broken file can hide.
  sudo.insert(sudo.begin() + 1, later.sudoers);
  append(report.steps, std::move(sudo));
  report.steps.push_back(std::move(marker));
  append(report.steps, CheckItems(in.items, checked.options, report.user));
}

}  // namespace

int RunSetupCheck(const SetupInputs& in) {
  const std::string name = in.user.value_or(TARNWICK_HOST_AGENT_USER);
  const LocalAccounts accounts = LocalAccounts::Read();
  const std::optional<Account> agent = accounts.Named(name);
  if (!agent) {
    std::fprintf(stderr,
                 "tarnwick-host: there is no user %s in %s; give the agent's user with "
                 "--user NAME (a user known only to a directory service is not looked up)\n",
                 name.c_str(), kPasswdFile);
    return kExitUsage;
  }
  SetupReport report;
  report.user = agent->name;
  if (!CanBecome(*agent)) {
    report.user = accounts.Current().name;
    report.notes.push_back("not root: the checks run as " + report.user + ", not as " + name +
                           "; run this as root to check as " + name);
  }

  // Read as the caller, as the agent reads it; whether the agent's user
  // can read it is the next step's question.
  const CheckedOptions checked = checkConfiguration(in);
  report.steps.push_back(checked.result);
  // visudo as root, before the steps drop to the agent's user. Without a
  // usable configuration the step is skipped with all the others.
  StepResult sudoers;
  if (checked.usable) sudoers = CheckSudoers(checked.tool, in.sudoers);
  const LaterInputs later{in, checked, *agent, accounts, std::move(sudoers)};

  return RunAsUser(*agent, [&] {
    SignalGuard signals;
    checkAsUser(later, report);
    if (in.json) {
      PrintReportJson(stdout, report);
    } else {
      PrintReport(stdout, report);
    }
    return report.Problems() > 0 ? kExitFailed : kExitOk;
  });
}

}  // namespace tarnwick::host
