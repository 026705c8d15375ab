#include "host.h"

#include <cstdio>
#include <string_view>

#include "agent/agent_session.h"
#include "agent/conversation.h"
#include "agent/exit_codes.h"
#include "agent/plugin_process.h"
#include "agent/private_options.h"
#include "items/ask_items.h"
#include "load/load.h"

namespace tarnwick::host {
namespace {

void complain(std::string_view text) {
  std::fprintf(stderr, "tarnwick-host: %.*s\n", static_cast<int>(text.size()), text.data());
}

// The plugin checks that Binary exists relative to its own working
// directory, which under the agent is the agent's, and runs a bare name
// from PATH: a relative Binary that works here can fail there.
void warnAboutBinary(const std::string& binary) {
  if (binary.empty() || binary.front() == '/') return;
  complain("warning: Plugins.TARNWICK.Binary \"" + binary +
           "\" is not an absolute path: before each run the plugin checks that it exists "
           "relative to its working directory (under the agent, the agent's, not this one), "
           "not in PATH; give the tool's full path, such as /opt/azcmagent/bin/azcmagent");
}

}  // namespace

int RunHost(const HostArgs& args) {
  const PrivateOptions options = LoadPrivateOptions(args.config, args.overrides);
  if (!options.error.empty()) {
    complain(options.error);
    return kExitUsage;
  }
  if (!args.config && args.overrides.empty()) {
    complain(
        "no configuration given, so the plugin gets no options and every item fails; "
        "give the agent's configuration with -c FILE (such as -c " TARNWICK_HOST_INSTALLED_CONFIG
        ") or single options with -o Name=Value");
  }
  warnAboutBinary(ReadPluginOptions(options).Binary);
  // As in the agent, whose Timeout line the file may hold; the flag wins.
  const std::int64_t globalTimeout = args.globalTimeout.value_or(options.agentTimeout.value_or(0));

  ConnectedPlugin started = StartPlugin(PluginToStart(args.plugin, options.systemPath));
  if (!started.error.empty()) {
    complain(started.error);
    if (!started.output.empty()) {
      complain("the plugin's standard error:");
      std::fwrite(started.output.data(), 1, started.output.size(), stderr);
    }
    return kExitUsage;
  }
  PluginProcess& plugin = *started.plugin;

  LogSink logs(args.least, stderr);
  AgentSession session(std::move(started.fd), logs);
  Conversation c(plugin, session, options, {args.timeout, globalTimeout, false});
  int status = c.Open();
  if (status == kExitOk) {
    status = args.repeat > 0 ? RunLoad(c, args.keys, {args.repeat, args.concurrency, args.json})
                             : AskItems(c, args.keys);
  }
  return c.Close(status);
}

}  // namespace tarnwick::host
