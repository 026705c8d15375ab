/*
 * Drives the host's side of the plugin protocol over an AgentSession. Open sends a Register
 * Request and checks the answer; for a plugin that registers the Configurator interface it then
 * validates the private options and sends them. ExportOne sends one Export Request and waits for
 * the response that matches it. Close sends the Terminate Request, drains log records, waits for
 * the plugin process and reports how it ended. Each request takes a fresh id from the session, and
 * failures go through Complain, which keeps the text in lastError_.
 */
#include "agent/conversation.h"

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "agent/exit_codes.h"
#include "plugin/comms/protocol.h"
#include "plugin/records.h"
#include "tarnwick/tool_run.h"

namespace tarnwick::host {
namespace {

using std::chrono::seconds;

constexpr seconds kReplyWait{10};  // for the Register and Validate Responses
constexpr seconds kExitWait{5};    // after the Terminate Request
// Allowed beyond an export's own deadline: the plugin's grace for the
// tool's pipes, and the way back.
constexpr seconds kExportSlack{10};

// Types without a name fall back to their number, as in "message of type 99".
std::string typeName(std::uint32_t type) {
  const std::string_view name = comms::GetRequestName(type);
  if (name.empty()) return "message of type " + std::to_string(type);
  return std::string(name);
}

}  // namespace

// A response with an empty Error but no Value still counts as a failure.
bool ItemOutcome::Failed() const {
  return !response || !response->Error.empty() || !response->Value.has_value();
}

comms::ExportResponse DecodeExport(const AgentSession::Reply& reply) {
  comms::ExportResponse resp;
  // On a decode failure the response is reset, so no partly decoded Value survives, and the
  // message goes into Error, which makes Failed() true.
  if (error::Error err = comms::Unmarshal(reply.frame.body, resp)) {
    resp = {};
    resp.Error = "the answer does not decode: " + err->Error();
  }
  return resp;
}

Conversation::Conversation(PluginProcess& plugin, AgentSession& session,
                           const PrivateOptions& options, const Settings& settings)
    : plugin_(plugin),
      session_(session),
      options_(options),
      tool_(ReadPluginOptions(options)),
      settings_(settings) {}

void Conversation::Complain(std::string_view text) {
  lastError_.assign(text);
  if (!settings_.quiet) {
    std::fprintf(stderr, "tarnwick-host: %.*s\n", static_cast<int>(text.size()), text.data());
  }
}

// The reply to request `id`, which must be of type `type`.
Conversation::Expected Conversation::expect(std::uint32_t id, std::uint32_t type,
                                            std::string_view what) {
  // Each expect gets its own 10 s deadline. NextReply has already passed Log Requests to the
  // LogSink, so any other frame here is the answer.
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
  // Unlike ExportOne, a frame of the wrong type or a stale id is treated as an error here, not
  // skipped.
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
    Complain("cannot send the " + std::string(what) + ": " + err->Error());
    return false;
  }
  return true;
}

int Conversation::Open() {
  comms::RegisterRequest req;
  req.Id = session_.NextId();
  req.Type = comms::RegisterRequestType;
  req.ProtocolVersion = comms::kProtocolVersion;
  // Every failure during registration returns kExitUsage, while failures in configure return
  // kExitFailed.
  if (!send(req, "register request")) return kExitUsage;
  Expected e = expect(req.Id, comms::RegisterResponseType, "register request");
  if (!e.error.empty()) {
    Complain(e.error);
    return kExitUsage;
  }
  comms::RegisterResponse resp;
  if (error::Error err = comms::Unmarshal(e.body, resp)) {
    Complain("the plugin's register response does not decode: " + err->Error());
    return kExitUsage;
  }
  if (!resp.Error.empty()) {
    Complain("the plugin refused to register: " + resp.Error);
    return kExitUsage;
  }
  if (resp.Name != kPluginName) {
    Complain("the plugin registered as \"" + resp.Name + "\", not \"" + kPluginName + "\"");
    return kExitUsage;
  }
  configurator_ = (resp.Interfaces & comms::kInterfaceConfigurator) != 0;
  return configure();
}

int Conversation::configure() {
  // Options meant for a plugin that is not a Configurator are only complained about; the run still
  // goes on with kExitOk.
  if (!configurator_) {
    if (options_.root) {
      Complain("the plugin does not register as a Configurator; its options are not sent");
    }
    return kExitOk;
  }
  // Built once, so that the Validate and the Configure Request carry the same JSON.
  const types::JsonValue json = options_.JSON();

  comms::ValidateRequest v;
  v.Id = session_.NextId();
  v.Type = comms::ValidateRequestType;
  v.PrivateOptions = json;
  if (!send(v, "validate request")) return kExitFailed;
  Expected e = expect(v.Id, comms::ValidateResponseType, "validate request");
  if (!e.error.empty()) {
    Complain(e.error);
    return kExitFailed;
  }
  comms::ValidateResponse resp;
  if (error::Error err = comms::Unmarshal(e.body, resp)) {
    Complain("the plugin's validate response does not decode: " + err->Error());
    return kExitFailed;
  }
  if (!resp.Error.empty()) {
    Complain("the plugin refused its configuration: " + resp.Error);
    return kExitFailed;
  }

  comms::ConfigureRequest c;
  c.Id = session_.NextId();
  c.Type = comms::ConfigureRequestType;
  c.GlobalOptions = plugin::GlobalOptions{settings_.globalTimeout, ""};
  c.PrivateOptions = json;
  // No answer to the Configure Request is awaited; success here only means it was sent.
  return send(c, "configure request") ? kExitOk : kExitFailed;
}

std::int64_t Conversation::RunDeadline() const {
  return tarnwick::DeadlineSeconds(settings_.requestTimeout, tool_, settings_.globalTimeout);
}

// The run's own deadline plus 10 s of slack: for a 30 s deadline, 40 s.
Clock::duration Conversation::exportWait() const { return seconds(RunDeadline()) + kExportSlack; }

comms::ExportRequest Conversation::NewExport(const std::string& key,
                                             const std::vector<std::string>& params) {
  comms::ExportRequest req;
  req.Id = session_.NextId();
  req.Type = comms::ExportRequestType;
  req.Key = key;
  req.Params = params;
  req.Timeout = settings_.requestTimeout;
  return req;
}

error::Error Conversation::Send(const comms::ExportRequest& request) {
  return session_.Send(request);
}

AgentSession::Reply Conversation::NextExportReply() {
  return session_.NextReply(Clock::now() + exportWait());
}

std::string Conversation::NoAnswer(const AgentSession::Reply& reply) const {
  if (reply.timedOut) {
    // The number matches exportWait in whole seconds, for example 30 + 10 = 40s.
    return "no answer from the plugin within " +
           std::to_string(RunDeadline() + kExportSlack.count()) + "s" +
           std::string(reply.StallNote());
  }
  // Reached only when frame.err is set and the deadline did not pass.
  return "the connection to the plugin failed: " + reply.frame.err->Error();
}

void Conversation::Unexpected(const AgentSession::Reply& reply) {
  Complain("unexpected " + typeName(reply.frame.type) + " (id " + std::to_string(reply.frame.id) +
           ") from the plugin");
}

ItemOutcome Conversation::ExportOne(const std::string& key,
                                    const std::vector<std::string>& params) {
  ItemOutcome o;
  const comms::ExportRequest req = NewExport(key, params);
  if (error::Error err = Send(req)) {
    o.failure = "cannot send the request: " + err->Error();
    return o;
  }
  for (;;) {
    // The deadline is computed afresh on each pass, so every skipped frame restarts the full wait.
    AgentSession::Reply r = NextExportReply();
    if (r.frame.err) {
      o.failure = NoAnswer(r);
      return o;
    }
    // Frames of another type or id, such as a late answer to an earlier export, are reported and
    // dropped, and the wait goes on.
    if (r.frame.type != comms::ExportResponseType || r.frame.id != req.Id) {
      Unexpected(r);
      continue;
    }
    o.response = DecodeExport(r);
    return o;
  }
}

int Conversation::Close(int status) {
  // One deadline is shared by Drain and Wait, so the whole shutdown takes at most 5 s before the
  // kill.
  const Clock::time_point deadline = Clock::now() + kExitWait;
  comms::Common t;
  t.Id = session_.NextId();
  t.Type = comms::TerminateRequestType;
  // The plugin may have gone already; its exit tells what happened.
  (void)session_.Send(t);
  session_.Drain(deadline);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // Drain may have used up the deadline already; the remainder is clamped to zero so Wait gets no
  // negative time.
  std::optional<int> ws = plugin_.Wait(std::max(left, std::chrono::milliseconds(0)));
  if (!ws) {
    plugin_.Kill();
    Complain("the plugin did not end within " + std::to_string(kExitWait.count()) +
             "s of the terminate request; killed it");
    // max keeps a worse status that the caller passed in.
    status = std::max(status, kExitFailed);
  } else if (!WIFEXITED(*ws) || WEXITSTATUS(*ws) != 0) {
    Complain("the plugin ended with " + DescribeWaitStatus(*ws));
    status = std::max(status, kExitFailed);
  }
  // The plugin's collected standard error is shown only when not quiet, after its ending has been
  // reported.
  if (const std::string out = plugin_.Output(); !out.empty() && !settings_.quiet) {
    std::fputs("tarnwick-host: the plugin's standard error:\n", stderr);
    std::fwrite(out.data(), 1, out.size(), stderr);
  }
  return status;
}

}  // namespace tarnwick::host
