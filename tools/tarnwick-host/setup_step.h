// StepResult: the outcome of one step of the set-up check (setup_check.h),
// a plain record that the printers of setup_report.h show as they are.
//
// Thread-safe: plain values.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_SETUP_STEP_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_SETUP_STEP_H_

#include <string>
#include <string_view>

namespace tarnwick::host {

enum class StepStatus {
  kOk,       // checked, nothing wrong
  kProblem,  // checked, and it will make items fail (or refuses the set-up)
  kSkipped,  // not checked: it does not apply, or an earlier problem hides it
};

// "ok", "problem" or "skipped".
std::string_view StepStatusName(StepStatus status);

struct StepResult {
  std::string step;  // a short fixed name, such as "binary-exists"
  StepStatus status = StepStatus::kOk;
  std::string detail;  // what was found, for a person
  std::string fix;     // with kProblem: what to do (README.md's text); else empty
};

StepResult StepOk(std::string step, std::string detail);
StepResult StepSkipped(std::string step, std::string detail);
// A problem whose fix is README.md's for `symptom`, the error text the
// problem gives (an item error, a validation refusal, or a set-up check
// text); see troubleshooting.h.
StepResult StepProblem(std::string step, std::string detail, std::string_view symptom);

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_SETUP_STEP_H_
