#include "host.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "agent_session.h"
#include "item_output.h"
#include "load.h"
#include "plugin/comms/messages.h"
#include "plugin_process.h"
#include "private_options.h"
#include "progress.h"
#include "tool_command.h"

namespace tarnwick::host {
namespace {

using std::chrono::seconds;

// The agent's protocol version, which the plugin must match.
constexpr const char* kProtocolVersion = "6.4.0";

constexpr seconds kConnectWait{10};  // the plugin tries for 3 s itself
constexpr seconds kReplyWait{10};    // for the Register and Validate Responses
constexpr seconds kExitWait{5};      // after the Terminate Request
// Allowed beyond an export's own deadline: the plugin's grace for the
// tool's pipes, and the way back.
constexpr seconds kExportSlack{10};

void complain(std::string_view text) {
  std::fprintf(stderr, "tarnwick-host: %.*s\n", static_cast<int>(text.size()), text.data());
}

std::string typeName(std::uint32_t type) {
  const std::string_view name = comms::GetRequestName(type);
  if (name.empty()) return "message of type " + std::to_string(type);
  return std::string(name);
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

void showPluginOutput(const PluginProcess& plugin) {
  if (const std::string out = plugin.Output(); !out.empty()) {
    complain("the plugin's standard error:");
    std::fwrite(out.data(), 1, out.size(), stderr);
  }
}

class Conversation {
 public:
  Conversation(const HostArgs& args, PluginProcess& plugin, AgentSession& session,
               const PrivateOptions& options, std::int64_t globalTimeout)
      : args_(args),
        plugin_(plugin),
        session_(session),
        options_(options),
        tool_(ReadToolOptions(options)),
        globalTimeout_(globalTimeout) {}

  int Run() {
    int status = register_();
    if (status == kExitOk) status = configure();
    if (status == kExitOk) status = args_.repeat > 0 ? load() : exports();
    return terminate(status);
  }

 private:
  struct Expected {
    std::string body;
    std::string error;  // empty when the reply came
  };

  // The reply to request `id`, which must be of type `type`.
  Expected expect(std::uint32_t id, std::uint32_t type, std::string_view what) {
    AgentSession::Reply r = session_.NextReply(Clock::now() + kReplyWait);
    if (r.frame.err) {
      if (r.timedOut) {
        return {{},
                "the plugin did not answer the " + std::string(what) + " within " +
                    std::to_string(kReplyWait.count()) + "s"};
      }
      return {{},
              "the connection to the plugin failed while waiting for the answer to the " +
                  std::string(what) + ": " + r.frame.err->Error()};
    }
    if (r.frame.type != type || r.frame.id != id) {
      return {{},
              "the plugin answered the " + std::string(what) + " (id " + std::to_string(id) +
                  ") with a " + typeName(r.frame.type) + " (id " + std::to_string(r.frame.id) +
                  ")"};
    }
    return {std::move(r.frame.body), {}};
  }

  template <class R>
  bool send(const R& record, std::string_view what) {
    if (error::Error err = session_.Send(record)) {
      complain("cannot send the " + std::string(what) + ": " + err->Error());
      return false;
    }
    return true;
  }

  int register_() {
    comms::RegisterRequest req;
    req.Id = session_.NextId();
    req.Type = comms::RegisterRequestType;
    req.ProtocolVersion = kProtocolVersion;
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
    configurator_ = (resp.Interfaces & 2) != 0;
    return kExitOk;
  }

  int configure() {
    if (!configurator_) {
      if (options_.root) {
        complain("the plugin does not register as a Configurator; its options are not sent");
      }
      return kExitOk;
    }
    const types::JsonValue json = options_.JSON();

    comms::ValidateRequest v;
    v.Id = session_.NextId();
    v.Type = comms::ValidateRequestType;
    v.PrivateOptions = json;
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
    c.GlobalOptions = plugin::GlobalOptions{globalTimeout_, ""};
    c.PrivateOptions = json;
    return send(c, "configure request") ? kExitOk : kExitFailed;
  }

  std::int64_t deadlineSeconds() const {
    return DeadlineSeconds(args_.timeout, tool_, globalTimeout_);
  }

  Clock::duration exportWait() const { return seconds(deadlineSeconds()) + kExportSlack; }

  // Every key at once, as the agent would; the records are printed in the
  // order of the command line, each as soon as those before it are.
  int exports() {
    const std::vector<ItemKey>& keys = args_.keys;
    std::vector<ItemOutcome> outcomes(keys.size());
    std::map<std::uint32_t, std::size_t> byId;
    std::string lost;  // why the answers stopped coming

    for (std::size_t i = 0; i < keys.size() && lost.empty(); ++i) {
      comms::ExportRequest req;
      req.Id = session_.NextId();
      req.Type = comms::ExportRequestType;
      req.Key = keys[i].key;
      req.Params = keys[i].params;
      req.Timeout = args_.timeout;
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
                                std::to_string(deadlineSeconds() + kExportSlack.count()) + "s"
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
        outcomes[it->second].response.emplace();
        outcomes[it->second].response->Error = "the answer does not decode: " + err->Error();
      } else {
        outcomes[it->second].response = std::move(resp);
      }
      ++answered;
      while (printed < keys.size() && outcomes[printed].response) {
        PrintItem(keys[printed], outcomes[printed]);
        ++printed;
      }
    }

    bool failed = false;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (!outcomes[i].response) outcomes[i].failure = lost;
      if (i >= printed) PrintItem(keys[i], outcomes[i]);
      failed = failed || outcomes[i].Failed();
    }
    return failed ? kExitFailed : kExitOk;
  }

  int load() {
    int status = kExitOk;
    Progress progress(stderr, STDERR_FILENO);
    for (const ItemKey& key : args_.keys) {
      LoadFigures viaPlugin = LoadThroughPlugin(session_, key, args_.repeat, args_.concurrency,
                                                args_.timeout, exportWait(), progress);
      std::optional<LoadFigures> direct;
      const ToolCommand command = CommandFor(key.key, tool_);
      if (!command.argv.empty()) {
        direct = LoadDirect(key, command.argv, args_.repeat, args_.concurrency,
                            types::Duration::Seconds(deadlineSeconds()), progress);
      }
      progress.Clear();
      PrintLoad(stdout, key, args_.repeat, args_.concurrency, viaPlugin,
                direct ? &*direct : nullptr, command.skipped);
      if (viaPlugin.failed > 0 || (direct && direct->failed > 0)) status = kExitFailed;
      if (viaPlugin.pluginGone) {
        break;
      }
    }
    return status;
  }

  // Ends the conversation and the plugin; the run's final status.
  int terminate(int status) {
    const Clock::time_point deadline = Clock::now() + kExitWait;
    comms::Common t;
    t.Id = session_.NextId();
    t.Type = comms::TerminateRequestType;
    // The plugin may have gone already; its exit tells what happened.
    (void)session_.Send(t);
    session_.Drain(deadline);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    std::optional<int> ws = plugin_.Wait(std::max(left, std::chrono::milliseconds(0)));
    if (!ws) {
      plugin_.Kill();
      complain("the plugin did not end within " + std::to_string(kExitWait.count()) +
               "s of the terminate request; killed it");
      status = std::max(status, kExitFailed);
    } else if (!WIFEXITED(*ws) || WEXITSTATUS(*ws) != 0) {
      complain("the plugin ended with " + DescribeWaitStatus(*ws));
      status = std::max(status, kExitFailed);
    }
    showPluginOutput(plugin_);
    return status;
  }

  const HostArgs& args_;
  PluginProcess& plugin_;
  AgentSession& session_;
  const PrivateOptions& options_;
  const ToolOptions tool_;
  const std::int64_t globalTimeout_;  // the agent's global Timeout, seconds
  bool configurator_ = false;         // the plugin registered as a Configurator
};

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

  const std::string path = args.plugin ? *args.plugin : DefaultPluginPath();
  PluginProcess::Started started = PluginProcess::Start(path);
  if (!started.error.empty()) {
    complain(started.error);
    return kExitUsage;
  }
  PluginProcess& plugin = *started.plugin;

  PluginProcess::Accepted conn = plugin.Accept(kConnectWait);
  if (!conn.error.empty()) {
    complain(conn.error);
    plugin.Kill();
    showPluginOutput(plugin);
    return kExitUsage;
  }

  LogSink logs(args.least, stderr);
  AgentSession session(std::move(conn.fd), logs);
  Conversation c(args, plugin, session, options, globalTimeout);
  return c.Run();
}

}  // namespace tarnwick::host
