/*
 * Starts the real plugin, opens a Conversation over its connection, asks for each key in kKeys in
 * turn, timing each answer with the steady clock, then closes the conversation. If the start or
 * the open fails, every key gets the same problem, so the result always holds one entry per key,
 * in kKeys order. judge turns one ItemOutcome into a step.
 */
#include "setup/check_items.h"

#include <chrono>
#include <cstdio>

#include "agent/agent_session.h"
#include "agent/conversation.h"
#include "agent/exit_codes.h"
#include "agent/plugin_process.h"
#include "setup/troubleshooting.h"

namespace tarnwick::host {
namespace {

constexpr const char* kKeys[] = {"tarnwick.check", "tarnwick.show"};

std::string seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", s);
  return text;
}

StepResult judge(const std::string& key, const ItemOutcome& o, double took, std::int64_t allowed,
                 const std::string& allowedBy) {
  // Outcomes are checked in this order: no response, an Error string, no Value, then timing. Only
  // a value that came fast enough is ok.
  if (!o.response) return StepProblem(key, "no answer: " + o.failure, o.failure);
  if (!o.response->Error.empty()) {
    return StepProblem(key, "error after " + seconds(took) + ": " + o.response->Error,
                       o.response->Error);
  }
  if (!o.response->Value) {
    // This problem carries an empty symptom text.
    return StepProblem(key, "the plugin answered with neither a value nor an error", "");
  }
  const std::string figures = seconds(took) + " of the " + std::to_string(allowed) + " s " +
                              allowedBy + ", " + std::to_string(o.response->Value->size()) +
                              " bytes";
  // A value is slow when it took more than half the allowed time. With 10 s allowed, 5.0 s passes,
  // because 10 > 10 is false, and 5.1 s is a problem.
  if (took * 2 > static_cast<double>(allowed)) {
    return StepProblem(key, "slow: " + figures + ", more than half of the time allowed",
                       TimedOutText(allowed));
  }
  return StepOk(key, figures);
}

}  // namespace

std::vector<StepResult> CheckItems(const ItemsCheckInputs& in, const PrivateOptions& options,
                                   const std::string& user) {
  std::vector<StepResult> r;
  auto failAll = [&r](const std::string& detail, const std::string& symptom) {
    for (const char* key : kKeys) r.push_back(StepProblem(key, detail, symptom));
    // Returns r by value, so each caller can return the filled list in one statement.
    return r;
  };

  ConnectedPlugin started = StartPlugin(PluginToStart(in.plugin, options.systemPath));
  if (!started.error.empty()) {
    std::string why = started.error;
    // The plugin's standard error, when there is any, is added to the reason.
    if (!started.output.empty()) why += "; its standard error: " + started.output;
    const std::string text = PluginNotRunText(user, why);
    return failAll(text, text);
  }
  LogSink logs(in.least, stderr);
  AgentSession session(std::move(started.fd), logs);
  // A Timeout given on the command line wins over the configuration's. When neither is known the
  // value is 0, which then never shortens the allowed time below.
  const std::int64_t globalTimeout = in.globalTimeout.value_or(options.agentTimeout.value_or(0));
  Conversation c(*started.plugin, session, options, {in.requestTimeout, globalTimeout, true});
  if (c.Open() != kExitOk) {
    const std::string text = c.LastError();
    // Close is still called, with a failure code, after a failed Open and before returning.
    c.Close(kExitFailed);
    return failAll(text, text);
  }

  std::int64_t allowed = c.RunDeadline();
  std::string allowedBy = "deadline";
  // Takes the shorter of the two limits. A deadline of 25 and an agent Timeout of 20 give 20,
  // labelled "agent's Timeout".
  if (globalTimeout > 0 && globalTimeout < allowed) {
    allowed = globalTimeout;
    allowedBy = "agent's Timeout";
  }
  for (const char* key : kKeys) {
    // The steady clock is used so that changes to the wall clock do not distort the measured
    // times.
    const auto start = std::chrono::steady_clock::now();
    const ItemOutcome o = c.ExportOne(key);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.push_back(judge(key, o, took, allowed, allowedBy));
  }
  c.Close(kExitOk);
  return r;
}

}  // namespace tarnwick::host
