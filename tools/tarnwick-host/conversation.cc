/*
 * Drives one plugin through the agent's protocol over an AgentSession. Open sends the register
 * request and, when the plugin declares the configurator interface, validates and then configures
 * its options. ExportAll, ExportOne or Load then ask for items, and Close sends the terminate
 * request, drains what is left and waits for the process. Request ids come from the session, and
 * each reply is matched by id and type. Failures go through complain, which keeps the last message
 * and prints it unless quiet.
 */
#include "conversation.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

#include "load.h"
#include "plugin/comms/messages.h"
#include "progress.h"
#include "tool_command.h"

namespace tarnwick::host {
namespace {

using std::chrono::seconds;

// The agent's protocol version, which the plugin must match.
constexpr const char* kProtocolVersion = "6.4.0";

constexpr seconds kReplyWait{10};  // for the Register and Validate Responses
constexpr seconds kExitWait{5};    // after the Terminate Request
// Allowed beyond an export's own deadline: the plugin's grace for the
// tool's pipes, and the way back.
constexpr seconds kExportSlack{10};

// Falls back to the numeric type when the comms layer has no name for it.
std::string typeName(std::uint32_t type) {
  const std::string_view name = comms::GetRequestName(type);
  if (name.empty()) return "message of type " + std::to_string(type);
  return std::string(name);
}

}  // namespace

// tool_ is read from the options once here and serves for deadlines and direct tool commands.
Conversation::Conversation(PluginProcess& plugin, AgentSession& session,
                           const PrivateOptions& options, const Settings& settings)
    : plugin_(plugin),
      session_(session),
      options_(options),
      tool_(ReadToolOptions(options)),
      settings_(settings) {}

// lastError_ is set even when quiet suppresses printing.
void Conversation::complain(std::string_view text) {
  lastError_.assign(text);
  if (!settings_.quiet) {
    std::fprintf(stderr, "tarnwick-host: %.*s\n", static_cast<int>(text.size()), text.data());
  }
}

// The reply to request `id`, which must be of type `type`.
Conversation::Expected Conversation::expect(std::uint32_t id, std::uint32_t type,
                                            std::string_view what) {
  // Log records are consumed inside NextReply, so the first other frame is the candidate answer;
  // any mismatch fails rather than waiting for a later frame.
  AgentSession::Reply r = session_.NextReply(Clock::now() + kReplyWait);
  if (r.frame.err) {
    if (r.timedOut) {
      return {{},
              "the plugin did not answer the " + std::string(what) + " within " +
                  std::to_string(kReplyWait.count()) + "s" + std::string(r.StallNote())};
    }
    return {{},
            "the connection to the plugin failed while waiting for the answer to the " +
                std::string(what) + ": " + r.frame.err->Error()};
  }
  if (r.frame.type != type || r.frame.id != id) {
    return {{},
            "the plugin answered the " + std::string(what) + " (id " + std::to_string(id) +
                ") with a " + typeName(r.frame.type) + " (id " + std::to_string(r.frame.id) + ")"};
  }
  return {std::move(r.frame.body), {}};
}

template <class R>
bool Conversation::send(const R& record, std::string_view what) {
  if (error::Error err = session_.Send(record)) {
    complain("cannot send the " + std::string(what) + ": " + err->Error());
    return false;
  }
  return true;
}

int Conversation::Open() {
  comms::RegisterRequest req;
  req.Id = session_.NextId();
  req.Type = comms::RegisterRequestType;
  req.ProtocolVersion = kProtocolVersion;
  // A failed send or register answer gives kExitUsage, the status the usage text also names for a
  // plugin that did not start or register.
  if (!send(req, "register request")) return kExitUsage;
  Expected e = expect(req.Id, comms::RegisterResponseType, "register request");
  if (!e.error.empty()) {
    complain(e.error);
    return kExitUsage;
  }
  comms::RegisterResponse resp;
  if (error::Error err = comms::Unmarshal(e.body, resp)) {
    complain("the plugin's register response does not decode: " + err->Error());
    return kExitUsage;
  }
  if (!resp.Error.empty()) {
    complain("the plugin refused to register: " + resp.Error);
    return kExitUsage;
  }
  if (resp.Name != kPluginName) {
    complain("the plugin registered as \"" + resp.Name + "\", not \"" + kPluginName + "\"");
    return kExitUsage;
  }
  // Bit value 2 of Interfaces decides whether configure sends any options at all.
  configurator_ = (resp.Interfaces & 2) != 0;
  return configure();
}

int Conversation::configure() {
  if (!configurator_) {
    // The warning is given only when options_.root is set; either way the conversation goes on
    // with kExitOk.
    if (options_.root) {
      complain("the plugin does not register as a Configurator; its options are not sent");
    }
    return kExitOk;
  }
  // The same JSON goes into both the validate and the configure request.
  const types::JsonValue json = options_.JSON();

  comms::ValidateRequest v;
  v.Id = session_.NextId();
  v.Type = comms::ValidateRequestType;
  v.PrivateOptions = json;
  // Failures from here on return kExitFailed, as the usage text gives for a refused configuration.
  if (!send(v, "validate request")) return kExitFailed;
  Expected e = expect(v.Id, comms::ValidateResponseType, "validate request");
  if (!e.error.empty()) {
    complain(e.error);
    return kExitFailed;
  }
  comms::ValidateResponse resp;
  if (error::Error err = comms::Unmarshal(e.body, resp)) {
    complain("the plugin's validate response does not decode: " + err->Error());
    return kExitFailed;
  }
  if (!resp.Error.empty()) {
    complain("the plugin refused its configuration: " + resp.Error);
    return kExitFailed;
  }

  comms::ConfigureRequest c;
  c.Id = session_.NextId();
  c.Type = comms::ConfigureRequestType;
  c.GlobalOptions = plugin::GlobalOptions{settings_.globalTimeout, ""};
  c.PrivateOptions = json;
  // No answer is awaited for the configure request; success here means only that it was sent.
  return send(c, "configure request") ? kExitOk : kExitFailed;
}

std::int64_t Conversation::RunDeadline() const {
  return DeadlineSeconds(settings_.requestTimeout, tool_, settings_.globalTimeout);
}

// Each wait for an export answer allows the run deadline plus kExportSlack; a deadline of 30 s
// waits up to 40 s.
Clock::duration Conversation::exportWait() const { return seconds(RunDeadline()) + kExportSlack; }

// Sends every request before reading any answer, so the plugin may work on them together; answers
// may arrive in any order and are matched to keys by id through byId.
int Conversation::ExportAll(const std::vector<ItemKey>& keys) {
  std::vector<ItemOutcome> outcomes(keys.size());
  std::map<std::uint32_t, std::size_t> byId;
  std::string lost;  // why the answers stopped coming

  for (std::size_t i = 0; i < keys.size() && lost.empty(); ++i) {
    comms::ExportRequest req;
    req.Id = session_.NextId();
    req.Type = comms::ExportRequestType;
    req.Key = keys[i].key;
    req.Params = keys[i].params;
    req.Timeout = settings_.requestTimeout;
    byId.emplace(req.Id, i);
    if (error::Error err = session_.Send(req)) {
      lost = "cannot send the request: " + err->Error();
    }
  }

  std::size_t printed = 0;
  std::size_t answered = 0;
  while (lost.empty() && answered < byId.size()) {
    AgentSession::Reply r = session_.NextReply(Clock::now() + exportWait());
    if (r.frame.err) {
      lost = r.timedOut ? "no answer from the plugin within " +
                              std::to_string(RunDeadline() + kExportSlack.count()) + "s" +
                              std::string(r.StallNote())
                        : "the connection to the plugin failed: " + r.frame.err->Error();
      break;
    }
    auto it = byId.find(r.frame.id);
    if (r.frame.type != comms::ExportResponseType || it == byId.end() ||
        outcomes[it->second].response) {
      complain("unexpected " + typeName(r.frame.type) + " (id " + std::to_string(r.frame.id) +
               ") from the plugin");
      continue;
    }
    comms::ExportResponse resp;
    if (error::Error err = comms::Unmarshal(r.frame.body, resp)) {
      // An undecodable answer still counts as answered, with the decode error as the item's error.
      outcomes[it->second].response.emplace();
      outcomes[it->second].response->Error = "the answer does not decode: " + err->Error();
    } else {
      outcomes[it->second].response = std::move(resp);
    }
    ++answered;
    // Results print in key order, each answer printing every answered key from the first unprinted
    // one on; with three keys answered in the order 2, 3, 1, nothing prints until 1 arrives, then
    // all three.
    while (printed < keys.size() && outcomes[printed].response) {
      PrintItem(keys[printed], outcomes[printed]);
      ++printed;
    }
  }

  bool failed = false;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Keys left without an answer take the reason the answers stopped, and keys not yet printed
    // are printed here, so each key is printed once.
    if (!outcomes[i].response) outcomes[i].failure = lost;
    if (i >= printed) PrintItem(keys[i], outcomes[i]);
    failed = failed || outcomes[i].Failed();
  }
  return failed ? kExitFailed : kExitOk;
}

// Sends one request and skips any frame that is not its answer, each skip restarting the full
// wait.
ItemOutcome Conversation::ExportOne(const ItemKey& key) {
  ItemOutcome o;
  comms::ExportRequest req;
  req.Id = session_.NextId();
  req.Type = comms::ExportRequestType;
  req.Key = key.key;
  req.Params = key.params;
  req.Timeout = settings_.requestTimeout;
  if (error::Error err = session_.Send(req)) {
    o.failure = "cannot send the request: " + err->Error();
    return o;
  }
  for (;;) {
    AgentSession::Reply r = session_.NextReply(Clock::now() + exportWait());
    if (r.frame.err) {
      o.failure = r.timedOut ? "no answer from the plugin within " +
                                   std::to_string(RunDeadline() + kExportSlack.count()) + "s" +
                                   std::string(r.StallNote())
                             : "the connection to the plugin failed: " + r.frame.err->Error();
      return o;
    }
    if (r.frame.type != comms::ExportResponseType || r.frame.id != req.Id) {
      complain("unexpected " + typeName(r.frame.type) + " (id " + std::to_string(r.frame.id) +
               ") from the plugin");
      continue;
    }
    comms::ExportResponse resp;
    if (error::Error err = comms::Unmarshal(r.frame.body, resp)) {
      // resp is reset so that no partly decoded field survives next to the decode error.
      resp = {};
      resp.Error = "the answer does not decode: " + err->Error();
    }
    o.response = std::move(resp);
    return o;
  }
}

// For each key, measures through the plugin and, when CommandFor yields an argv, also by running
// the tool directly with the run deadline; both share the progress line, which is cleared before
// printing.
int Conversation::Load(const std::vector<ItemKey>& keys, std::int64_t repeat,
                       std::int64_t concurrency) {
  int status = kExitOk;
  Progress progress(stderr, STDERR_FILENO);
  for (const ItemKey& key : keys) {
    LoadFigures viaPlugin = LoadThroughPlugin(session_, key, repeat, concurrency,
                                              settings_.requestTimeout, exportWait(), progress);
    std::optional<LoadFigures> direct;
    const ToolCommand command = CommandFor(key.key, tool_);
    if (!command.argv.empty()) {
      direct = LoadDirect(key, command.argv, repeat, concurrency,
                          types::Duration::Seconds(RunDeadline()), progress);
    }
    progress.Clear();
    if (direct && !direct->notRun.empty()) {
      // Half a report would read as a measurement; say why there is none.
      complain(direct->notRun);
      return kExitFailed;
    }
    PrintLoad(stdout, key, repeat, concurrency, viaPlugin, direct ? &*direct : nullptr,
              command.skipped);
    if (viaPlugin.failed > 0 || (direct && direct->failed > 0)) status = kExitFailed;
    // Stops with the remaining keys unmeasured once the plugin has gone, still returning the
    // status so far.
    if (viaPlugin.pluginGone) {
      break;
    }
  }
  return status;
}

// The whole shutdown shares one kExitWait deadline: draining uses part of it, and waiting for the
// process gets the rest, never below zero.
int Conversation::Close(int status) {
  const Clock::time_point deadline = Clock::now() + kExitWait;
  comms::Common t;
  t.Id = session_.NextId();
  t.Type = comms::TerminateRequestType;
  // The plugin may have gone already; its exit tells what happened.
  (void)session_.Send(t);
  session_.Drain(deadline);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  std::optional<int> ws = plugin_.Wait(std::max(left, std::chrono::milliseconds(0)));
  if (!ws) {
    // A plugin still running at the deadline is killed; this case and an abnormal or non-zero exit
    // both raise status to at least kExitFailed, keeping a higher one.
    plugin_.Kill();
    complain("the plugin did not end within " + std::to_string(kExitWait.count()) +
             "s of the terminate request; killed it");
    status = std::max(status, kExitFailed);
  } else if (!WIFEXITED(*ws) || WEXITSTATUS(*ws) != 0) {
    complain("the plugin ended with " + DescribeWaitStatus(*ws));
    status = std::max(status, kExitFailed);
  }
  // The plugin's captured standard error is shown after the exit report unless quiet.
  if (const std::string out = plugin_.Output(); !out.empty() && !settings_.quiet) {
    std::fputs("tarnwick-host: the plugin's standard error:\n", stderr);
    std::fwrite(out.data(), 1, out.size(), stderr);
  }
  return status;
}

}  // namespace tarnwick::host
