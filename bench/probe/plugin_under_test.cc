/*
 * Runs a plugin program as the agent would and speaks its socket protocol. Start spawns the
 * process, Accept takes its connection, and Handshake registers, validates and configures it;
 * after that, SendExport and AwaitExport exchange exports. NextReply is the one reading path: it
 * swallows Log Requests, counts them, and keeps critical and error messages by text. Handshake and
 * Terminate take ids from lastId_, which only the reading thread advances, while exports take ids
 * from the atomic nextExportId_ so that a separate sending thread can number them. The destructor
 * asks the plugin to end, then waits for it or kills it.
 */
#include "probe/plugin_under_test.h"

#include <chrono>

#include "conf/json_form.h"
#include "conf/node.h"
#include "plugin/comms/messages.h"
#include "plugin/comms/protocol.h"

namespace tarnwick::probe {
namespace {

// Log Request severities of the records worth keeping.
constexpr std::uint32_t kCrit = 1;
constexpr std::uint32_t kErr = 2;

}  // namespace

// Builds a node named TARNWICK holding Binary, UseSudo set to false and Timeout in seconds, and
// turns it into its JSON form.
types::JsonValue PluginOptions(const std::string& tool, int timeoutSeconds) {
  conf::Node root;
  root.Name = "TARNWICK";
  root.add("Binary", tool, 1);
  root.add("UseSudo", "false", 2);
  root.add("Timeout", std::to_string(timeoutSeconds), 3);
  return conf::ToJSON(root);
}

PluginUnderTest::Started PluginUnderTest::Start(const std::string& plugin,
                                                const std::vector<std::string>& env) {
  host::PluginProcess::Started started = host::PluginProcess::Start(plugin, env);
  if (!started.plugin) return {nullptr, std::move(started.error)};
  // Uses new rather than make_unique because the default constructor is private.
  std::unique_ptr<PluginUnderTest> p(new PluginUnderTest());
  p->process_ = std::move(started.plugin);
  return {std::move(p), {}};
}

PluginUnderTest::Started PluginUnderTest::StartConfigured(const std::string& plugin,
                                                          const std::string& tool,
                                                          const std::vector<std::string>& env,
                                                          int timeoutSeconds) {
  Started s = Start(plugin, env);
  // Each step runs only if the one before succeeded. On failure, the plugin's output is appended
  // and the object is destroyed, so the caller gets a null plugin together with the error.
  if (!s.plugin) return s;
  s.error = s.plugin->Accept();
  if (s.error.empty()) s.error = s.plugin->Handshake(PluginOptions(tool, timeoutSeconds));
  if (!s.error.empty()) {
    if (const std::string out = s.plugin->process_->Output(); !out.empty()) {
      s.error += "; the plugin's standard error: " + out;
    }
    s.plugin.reset();
  }
  return s;
}

PluginUnderTest::~PluginUnderTest() {
  // conn_ is empty when Accept failed, so Terminate is written only over an established
  // connection, and its write error is ignored.
  if (conn_) {
    const comms::Common terminate{++lastId_, comms::TerminateRequestType};
    (void)comms::Write(*conn_, terminate);  // the plugin may be gone already
  }
  // Waits up to 5 s for the plugin to end, then kills it.
  if (!process_->Wait(std::chrono::seconds(5))) process_->Kill();
  // The process's destructor removes its directory.
}

std::string PluginUnderTest::Accept() {
  host::PluginProcess::Accepted conn = process_->Accept(std::chrono::seconds(10));
  if (!conn.error.empty()) return conn.error;
  conn_ = std::make_unique<comms::SocketConnection>(conn.fd.release());
  return {};
}

comms::ReadResult PluginUnderTest::NextReply() {
  for (;;) {
    comms::ReadResult r = comms::Read(*conn_);
    // Read errors and every frame that is not a Log Request are returned unchanged.
    if (r.err || r.type != comms::LogRequestType) return r;
    logs_.fetch_add(1, std::memory_order_relaxed);
    comms::LogRequest log;
    // Unmarshal yields no error on success. A record that cannot be decoded is still counted in
    // logs_ but is not kept.
    if (!comms::Unmarshal(r.body, log) && (log.Severity == kCrit || log.Severity == kErr)) {
      ++errorLogs_[log.Message];
    }
  }
}

std::string PluginUnderTest::Handshake(const types::JsonValue& options) {
  comms::RegisterRequest reg;
  reg.Id = ++lastId_;
  reg.Type = comms::RegisterRequestType;
  reg.ProtocolVersion = comms::kProtocolVersion;
  if (error::Error err = comms::Write(*conn_, reg)) return err->Error();
  comms::ReadResult r = NextReply();
  // Set as soon as NextReply returns, even when the read failed.
  registered_ = Clock::now();
  if (r.err) return "no Register Response: " + r.err->Error();
  if (r.type != comms::RegisterResponseType) return "not a Register Response";

  comms::ValidateRequest v;
  v.Id = ++lastId_;
  v.Type = comms::ValidateRequestType;
  v.PrivateOptions = options;
  if (error::Error err = comms::Write(*conn_, v)) return err->Error();
  r = NextReply();
  if (r.err) return "no Validate Response: " + r.err->Error();
  comms::ValidateResponse vr;
  if (error::Error err = comms::Unmarshal(r.body, vr)) return err->Error();
  // A Validate Response that refuses the options carries the reason in Error.
  if (!vr.Error.empty()) return "options refused: " + vr.Error;

  comms::ConfigureRequest c;
  c.Id = ++lastId_;
  c.Type = comms::ConfigureRequestType;
  c.GlobalOptions = plugin::GlobalOptions{0, ""};
  c.PrivateOptions = options;
  // No reply to Configure is read here.
  if (error::Error err = comms::Write(*conn_, c)) return err->Error();
  return {};
}

error::Error PluginUnderTest::SendExport(const std::string& key) {
  comms::ExportRequest req;
  // fetch_add lets a sender thread number its exports while another thread reads.
  req.Id = nextExportId_.fetch_add(1);
  req.Type = comms::ExportRequestType;
  req.Key = key;
  req.Timeout = 0;
  return comms::Write(*conn_, req);
}

std::string PluginUnderTest::AwaitExport() {
  comms::ReadResult r = NextReply();
  if (r.err) return "no answer: " + r.err->Error();
  if (r.type != comms::ExportResponseType) return "not an Export Response";
  comms::ExportResponse resp;
  if (error::Error err = comms::Unmarshal(r.body, resp)) return "undecodable: " + err->Error();
  return resp.Error;
}

}  // namespace tarnwick::probe
