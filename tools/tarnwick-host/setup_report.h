// The set-up check's report and its two printed forms.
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
//   {"user":"zureva","notes":[...],"problems":1,
//    "steps":[{"step":"...","status":"ok|problem|skipped","detail":"...","fix":"..."}]}
//
// Not thread-safe: writes to a stdio stream.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_SETUP_REPORT_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_SETUP_REPORT_H_

#include <cstdio>
#include <string>
#include <vector>

#include "setup_step.h"

namespace tarnwick::host {

struct SetupReport {
  std::string user;  // whom the checks ran as
  std::vector<std::string> notes;
  std::vector<StepResult> steps;

  int Problems() const;
};

void PrintReport(std::FILE* out, const SetupReport& report);
void PrintReportJson(std::FILE* out, const SetupReport& report);

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_SETUP_REPORT_H_
