/*
 * Builds step records, counts their problems, and prints the report either as aligned text or as
 * one JSON object. StepProblem attaches the fix that FixFor finds for a symptom text. Both
 * printers build the whole output in one string and write it with a single fwrite.
 */
#include "setup/setup_report.h"

#include <algorithm>
#include <utility>

#include "plugin/comms/json_writer.h"
#include "setup/troubleshooting.h"

namespace tarnwick::host {
namespace {

void write(std::FILE* out, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), out);
}

// `text` with every line after the first indented by `indent`.
std::string indented(const std::string& text, const std::string& indent) {
  std::string out;
  for (char ch : text) {
    out += ch;
    if (ch == '\n') out += indent;
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
  return out;
}

}  // namespace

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
  // FixFor gives empty text when no row matches, so every problem still carries a non-empty fix.
  if (fix.empty())
    fix = "No fix is listed for this text; see the troubleshooting tables of README.md.";
  return {std::move(step), StepStatus::kProblem, std::move(detail), std::move(fix)};
}

int SetupReport::Problems() const {
  return static_cast<int>(std::count_if(steps.begin(), steps.end(), [](const StepResult& s) {
    return s.status == StepStatus::kProblem;
  }));
}

void PrintReport(std::FILE* out, const SetupReport& report) {
  const std::string indent(9, ' ');
  std::string text;
  for (const std::string& note : report.notes) text += "note: " + note + "\n";
  for (const StepResult& s : report.steps) {
    std::string status(StepStatusName(s.status));
    // Pads to at least 9 columns, with at least one space after the word, so "ok" becomes "ok"
    // plus seven spaces. The step name is padded the same way to 24, so the detail starts at
    // column 33, and continuation lines, indented by 9, start under the step name.
    status.resize(std::max<std::size_t>(status.size() + 1, 9), ' ');
    std::string step = s.step;
    step.resize(std::max<std::size_t>(step.size() + 1, 24), ' ');
    text += status + step + indented(s.detail, indent) + "\n";
    if (!s.fix.empty()) text += indent + "fix: " + indented(s.fix, indent) + "\n";
  }
  const int problems = report.Problems();
  if (problems == 0) {
    text += "no problem found";
  } else {
    text += std::to_string(problems) + (problems == 1 ? " problem found" : " problems found");
  }
  text += " (checked as " + report.user + ")\n";
  write(out, text);
}

void PrintReportJson(std::FILE* out, const SetupReport& report) {
  std::string text = "{\"schema\":";
  comms::AppendInt(text, kReportSchema);
  text += ",\"user\":";
  comms::AppendString(text, report.user);
  text += ",\"notes\":[";
  for (std::size_t i = 0; i < report.notes.size(); ++i) {
    if (i > 0) text += ',';
    comms::AppendString(text, report.notes[i]);
  }
  text += "],\"problems\":";
  comms::AppendInt(text, report.Problems());
  text += ",\"steps\":[";
  for (std::size_t i = 0; i < report.steps.size(); ++i) {
    const StepResult& s = report.steps[i];
    if (i > 0) text += ',';
    text += "{\"step\":";
    comms::AppendString(text, s.step);
    text += ",\"status\":";
    comms::AppendString(text, StepStatusName(s.status));
    text += ",\"detail\":";
    comms::AppendString(text, s.detail);
    text += ",\"fix\":";
    // The fix field is always written, as an empty string for steps that are not problems.
    comms::AppendString(text, s.fix);
    text += '}';
  }
  text += "]}\n";
  write(out, text);
}

}  // namespace tarnwick::host
