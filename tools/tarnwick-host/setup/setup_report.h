// The set-up check's steps, its report and the report's two printed forms.
//
// Each step has an outcome, a plain record that the printers show as it
// is: ok, a problem with the fix for it, or skipped.
//
// For a person, one line a step, the fix indented below each problem, and a
// last line with the count of problems:
//
//   note: not root: the checks run as alice, not as zureva
//   ok       configuration          Binary=/opt/azcmagent/bin/azcmagent, ...
//   problem  binary-exists          /opt/azcmagent/bin/azcmagent does not exist
//            fix: Install the connected-machine agent, or correct `Binary` ...
//   1 problem found (checked as zureva)
//
// For scripts (--json), one object:
//
//   {"schema":1,"user":"zureva","notes":[...],"problems":1,
//    "steps":[{"step":"...","status":"ok|problem|skipped","detail":"...","fix":"..."}]}
//
// Scripts build on that form (docs/OPERATING.md describes it): within one
// kReportSchema, fields are only ever added, never renamed or removed, and
// the step names and statuses keep their meaning.
//
// Thread-safety: the records are plain values; the printers write to a
// stdio stream, one at a time.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_SETUP_SETUP_REPORT_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_SETUP_SETUP_REPORT_H_

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::host {

// The version of the JSON form, its "schema" field.
inline constexpr int kReportSchema = 1;

enum class StepStatus {
  kOk,  // checked, nothing wrong
  // checked, and it will make items fail, refuses the set-up, or leaves the
  // host otherwise than it seems (an older plugin still running)
  kProblem,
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

struct SetupReport {
  std::string user;  // whom the checks ran as
  std::vector<std::string> notes;
  std::vector<StepResult> steps;

  int Problems() const;
};

void PrintReport(std::FILE* out, const SetupReport& report);
void PrintReportJson(std::FILE* out, const SetupReport& report);

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_SETUP_SETUP_REPORT_H_
