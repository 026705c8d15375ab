// Conversation: the agent's side of one conversation with a started and
// connected plugin, from the Register Request to the plugin's exit:
//
//   Register Request, with comms' protocol version  (refused: kExitUsage)
//   Validate Request with the private options       (refused: kExitFailed)
//   Configure Request with them and the global options
//   Export Requests: one waited for (ExportOne), or many in flight, built
//   from the steps NewExport, Send and NextExportReply
//   Terminate Request, and the plugin's exit
//
// Validate and Configure are sent only to a plugin that registers as a
// Configurator. Every problem is kept as the last error; unless the
// conversation is quiet it is also written to standard error, prefixed
// "tarnwick-host: ", as is the plugin's own standard error at the end.
//
// Not thread-safe: one thread runs the conversation.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_AGENT_CONVERSATION_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_AGENT_CONVERSATION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/agent_session.h"
#include "agent/plugin_process.h"
#include "agent/private_options.h"
#include "error/error.h"
#include "plugin/comms/messages.h"
#include "tarnwick/options.h"

namespace tarnwick::host {

// What became of one Export Request.
struct ItemOutcome {
  std::optional<comms::ExportResponse> response;  // none when no answer came
  std::string failure;                            // then, why

  // No value: an error, or no answer.
  bool Failed() const;
};

class Conversation {
 public:
  struct Settings {
    std::int64_t requestTimeout = 0;  // seconds, sent with each Export Request
    std::int64_t globalTimeout = 0;   // the agent's global Timeout, seconds
    bool quiet = false;               // keep problems to LastError
  };

  // REQUIRES: the arguments outlive the conversation.
  Conversation(PluginProcess& plugin, AgentSession& session, const PrivateOptions& options,
               const Settings& settings);

  // Register, then Validate and Configure: kExitOk, or the status above.
  int Open();

  // One Export Request for `key` with `params`, waited for.
  // REQUIRES: Open returned kExitOk.
  ItemOutcome ExportOne(const std::string& key, const std::vector<std::string>& params = {});

  // The steps of an export, for keeping many in flight.
  // REQUIRES: Open returned kExitOk.
  //
  // An Export Request for `key` with `params`, a fresh id and the request
  // timeout.
  comms::ExportRequest NewExport(const std::string& key, const std::vector<std::string>& params);
  [[nodiscard]] error::Error Send(const comms::ExportRequest& request);
  // The next reply that is not a log record, waited for as long as an
  // export may take (the deadline and a slack).
  AgentSession::Reply NextExportReply();
  // Why the wait for `reply`, which has no frame, ended: no answer in
  // time, or the connection failed.
  std::string NoAnswer(const AgentSession::Reply& reply) const;
  // Complains about `reply`, a frame that answers no request waited for.
  void Unexpected(const AgentSession::Reply& reply);

  // Ends the conversation and the plugin; `status` raised to kExitFailed
  // when the plugin does not end well.
  int Close(int status);

  // The plugin's deadline for one run, in seconds, for the options sent:
  // the plugin's own rule (tarnwick/tool_run.h).
  std::int64_t RunDeadline() const;

  // What the plugin makes of the options sent.
  const tarnwick::Options& PluginOptions() const { return tool_; }

  // Keeps `text` as the last error and, unless quiet, writes it to
  // standard error.
  void Complain(std::string_view text);

  // The last problem met; empty when none.
  const std::string& LastError() const { return lastError_; }

 private:
  struct Expected {
    std::string body;
    std::string error;  // empty when the reply came
  };

  Expected expect(std::uint32_t id, std::uint32_t type, std::string_view what);
  template <class R>
  bool send(const R& record, std::string_view what);
  int configure();
  Clock::duration exportWait() const;

  PluginProcess& plugin_;
  AgentSession& session_;
  const PrivateOptions& options_;
  const tarnwick::Options tool_;
  const Settings settings_;
  bool configurator_ = false;  // the plugin registered as a Configurator
  std::string lastError_;
};

// The Export Response that `reply` carries; when it does not decode, one
// whose Error says so.
comms::ExportResponse DecodeExport(const AgentSession::Reply& reply);

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_AGENT_CONVERSATION_H_
