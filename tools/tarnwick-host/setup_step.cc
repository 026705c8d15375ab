/*
 * Builds StepResult records; only StepProblem fills in a fix, found from the problem's error text
 * through README.md's troubleshooting rows.
 */
#include "setup_step.h"

#include <utility>

#include "troubleshooting.h"

namespace tarnwick::host {

std::string_view StepStatusName(StepStatus status) {
  switch (status) {
    case StepStatus::kOk: return "ok";
    case StepStatus::kProblem: return "problem";
    case StepStatus::kSkipped: return "skipped";
  }
  // Reached only for a value outside the three enumerators.
  return "?";
}

StepResult StepOk(std::string step, std::string detail) {
  return {std::move(step), StepStatus::kOk, std::move(detail), {}};
}

StepResult StepSkipped(std::string step, std::string detail) {
  return {std::move(step), StepStatus::kSkipped, std::move(detail), {}};
}

StepResult StepProblem(std::string step, std::string detail, std::string_view symptom) {
  std::string fix = FixFor(symptom);
  // FixFor returns empty text when no row matches, so this keeps a problem's fix from being empty.
  if (fix.empty())
    fix = "No fix is listed for this text; see the troubleshooting tables of README.md.";
  return {std::move(step), StepStatus::kProblem, std::move(detail), std::move(fix)};
}

}  // namespace tarnwick::host
