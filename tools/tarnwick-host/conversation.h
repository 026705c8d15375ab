// Conversation: the agent's side of one conversation with a started and
// connected plugin, from the Register Request to the plugin's exit:
//
//   Register Request, version "6.4.0"               (refused: kExitUsage)
//   Validate Request with the private options       (refused: kExitFailed)
//   Configure Request with them and the global options
//   Export Requests (all keys at once, one key, or the load mode)
//   Terminate Request, and the plugin's exit
//
// Validate and Configure are sent only to a plugin that registers as a
// Configurator. Every problem is kept as the last error; unless the
// conversation is quiet it is also written to standard error, prefixed
// "tarnwick-host: ", as is the plugin's own standard error at the end.
//
// Not thread-safe: one thread runs the conversation.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_CONVERSATION_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_CONVERSATION_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "agent_session.h"
#include "cli.h"
#include "item_output.h"
#include "plugin_process.h"
#include "private_options.h"

namespace tarnwick::host {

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

  // Every key of `keys` at once, as the agent would; each record printed
  // (item_output.h) in the order of `keys`, as soon as those before it are.
  // kExitFailed when an item failed.
  // REQUIRES: Open returned kExitOk.
  int ExportAll(const std::vector<ItemKey>& keys);

  // One Export Request for `key`, waited for.
  // REQUIRES: Open returned kExitOk.
  ItemOutcome ExportOne(const ItemKey& key);

  // The load mode for each key (load.h). kExitFailed when a request failed.
  // REQUIRES: Open returned kExitOk.
  int Load(const std::vector<ItemKey>& keys, std::int64_t repeat, std::int64_t concurrency);

  // Ends the conversation and the plugin; `status` raised to kExitFailed
  // when the plugin does not end well.
  int Close(int status);

  // The plugin's deadline for one run, in seconds, for the options sent.
  std::int64_t RunDeadline() const;

  // The last problem met; empty when none.
  const std::string& LastError() const { return lastError_; }

 private:
  struct Expected {
    std::string body;
    std::string error;  // empty when the reply came
  };

  void complain(std::string_view text);
  Expected expect(std::uint32_t id, std::uint32_t type, std::string_view what);
  template <class R>
  bool send(const R& record, std::string_view what);
  int configure();
  Clock::duration exportWait() const;

  PluginProcess& plugin_;
  AgentSession& session_;
  const PrivateOptions& options_;
  const ToolOptions tool_;
  const Settings settings_;
  bool configurator_ = false;  // the plugin registered as a Configurator
  std::string lastError_;
};

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_CONVERSATION_H_
