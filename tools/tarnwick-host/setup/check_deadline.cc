/*
 * Compares the deadline the plugin would set for a run without a timeout of its own against the
 * agent's Timeout, and returns one StepResult. The deadline comes from tarnwick::DeadlineSeconds.
 * sourceOf names where the deadline came from, looking at tool.Timeout and then the agent's
 * Timeout, for the text only. An unknown agent Timeout skips the step. Otherwise the deadline must
 * leave whole seconds at least equal to the sudo grace, rounded up.
 */
#include "setup/check_deadline.h"

#include <cstdio>

#include "setup/troubleshooting.h"
#include "tarnwick/tool_run.h"

namespace tarnwick::host {
namespace {

constexpr const char* kStep = "deadline";

std::string seconds(std::int64_t s) { return std::to_string(s) + "s"; }

// The sudo stop's grace as a duration: "1s", or "1.5s" for a fraction.
std::string graceText() {
  // The grace's count is treated as milliseconds: 1000 gives "1s", and 1500 gives "1.5s" through
  // %.3g, which keeps at most three significant digits.
  const auto ms = tarnwick::kSudoTermGrace.count();
  if (ms % 1000 == 0) return seconds(ms / 1000);
  char text[32];
  std::snprintf(text, sizeof text, "%.3gs", static_cast<double>(ms) / 1000);
  return text;
}

// Where the deadline of a run comes from.
std::string sourceOf(const tarnwick::Options& tool, std::int64_t agentTimeout) {
  // A value of zero or below counts as unset at each level.
  if (tool.Timeout > 0) return "Plugins.TARNWICK.Timeout";
  if (agentTimeout > 0) return "the agent's Timeout, as Plugins.TARNWICK.Timeout is not above 0";
  return "the built-in default, as Plugins.TARNWICK.Timeout is not above 0";
}

}  // namespace

StepResult CheckDeadline(const tarnwick::Options& tool, std::optional<std::int64_t> agentTimeout,
                         const std::string& config) {
  // nullopt and 0 are treated alike, and both lead to the skip below.
  const std::int64_t agent = agentTimeout.value_or(0);
  const std::int64_t deadline = tarnwick::DeadlineSeconds(0, tool, agent);
  const std::string ofDeadline =
      "the plugin's deadline of " + seconds(deadline) + " (" + sourceOf(tool, agent) + ")";
  // A negative agent Timeout skips the step as well.
  if (agent <= 0) {
    return StepSkipped(kStep, config + " holds no Timeout of the agent's, so " + ofDeadline +
                                  " is compared with nothing: give the agent's main "
                                  "configuration with -c, or its Timeout with --global-timeout");
  }
  const std::string grace = graceText();
  // Whole seconds to spare, against the grace rounded up to them; no
  // product that a huge Timeout could overflow.
  const auto graceMs = tarnwick::kSudoTermGrace.count();
  const std::int64_t spare = agent - deadline;
  // With a 1500 ms grace, the bar is (1500+999)/1000 = 2 whole seconds. Against an agent Timeout
  // of 30, a deadline of 28 passes and 29 fails. The deadline < agent test makes an equal deadline
  // fail even when the grace is 0.
  if (deadline < agent && spare >= (graceMs + 999) / 1000) {
    return StepOk(kStep, ofDeadline + " ends " + seconds(spare) +
                             " before the agent's Timeout of " + seconds(agent) +
                             ", at least the " + grace + " sudo gets to stop the tool");
  }
  // The explanation depends on UseSudo, but the same grace is demanded in both cases.
  const std::string why = tool.UseSudo
                              ? "at the deadline sudo gets " + grace +
                                    " to stop the tool before it is killed, so a run can last " +
                                    grace + " longer than the deadline"
                              : "a run stopped at its deadline still has to end and answer";
  return StepProblem(kStep,
                     ofDeadline + " leaves less than " + grace + " before the agent's Timeout of " +
                         seconds(agent) + ": " + why +
                         ", and the agent drops an answer that comes after its Timeout",
                     DeadlineTooLongText(seconds(deadline), grace, seconds(agent)));
}

}  // namespace tarnwick::host
