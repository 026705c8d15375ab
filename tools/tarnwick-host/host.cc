#include "host.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "agent_session.h"
#include "conversation.h"
#include "private_options.h"

namespace tarnwick::host {
namespace {

using std::chrono::seconds;

constexpr seconds kConnectWait{10};  // the plugin tries for 3 s itself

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

std::string DefaultPluginPath() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // The build tree puts this program at tools/tarnwick-host/ and the
    // plugin at the top.
    const std::filesystem::path beside =
        (self.parent_path() / ".." / ".." / "tarnwick").lexically_normal();
    if (std::filesystem::is_regular_file(beside, ec) && ::access(beside.c_str(), X_OK) == 0) {
      return beside.string();
    }
  }
  return TARNWICK_HOST_INSTALLED_PLUGIN;
}

ConnectedPlugin StartPlugin(const std::string& path) {
  ConnectedPlugin r;
  PluginProcess::Started started = PluginProcess::Start(path);
  if (!started.error.empty()) {
    r.error = std::move(started.error);
    return r;
  }
  PluginProcess::Accepted conn = started.plugin->Accept(kConnectWait);
  if (!conn.error.empty()) {
    started.plugin->Kill();
    r.error = std::move(conn.error);
    r.output = started.plugin->Output();
    return r;
  }
  r.plugin = std::move(started.plugin);
  r.fd = std::move(conn.fd);
  return r;
}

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
  warnAboutBinary(ReadToolOptions(options).Binary);
  // As in the agent, whose Timeout line the file may hold; the flag wins.
  const std::int64_t globalTimeout = args.globalTimeout.value_or(options.agentTimeout.value_or(0));

  ConnectedPlugin started = StartPlugin(args.plugin ? *args.plugin : DefaultPluginPath());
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
    status =
        args.repeat > 0 ? c.Load(args.keys, args.repeat, args.concurrency) : c.ExportAll(args.keys);
  }
  return c.Close(status);
}

}  // namespace tarnwick::host
