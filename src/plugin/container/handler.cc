/*
 * Serves one plugin over the agent's socket: each framed request is read, decoded and passed to
 * the interface of the plugin's accessor that handles it, and any response is written back on the
 * same connection. Execute connects, looks up the accessor by name and reads on the calling thread
 * until an Export Request arrives. After that, each thread that reads hands reading to a freshly
 * spawned thread before it serves an export itself. end marks the loop finished under endMu_ and
 * sets closed_, which silences later export responses and log records, then wakes Execute. A
 * failed log write ends the whole process through Fatal.
 */
#include "plugin/container/handler.h"

#include "errs/errors.h"
#include "fmt/format.h"
#include "plugin/comms/frame.h"
#include "plugin/comms/messages.h"
#include "plugin/comms/protocol.h"
#include "plugin/container/connect.h"
#include "plugin/container/export_ctx.h"
#include "plugin/container/fatal.h"
#include "plugin/container/stranded.h"
#include "process/subprocess.h"

namespace tarnwick::container {

// Only the twelve spellings listed match, and case matters, so "yes" or "tRUE" fails. On failure
// the value is false and the error quotes the text.
ParsedBool ParseBool(const std::string& text) {
  static constexpr const char* kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr const char* kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (const char* t : kTrue) {
    if (text == t) return {true, nullptr};
  }
  for (const char* f : kFalse) {
    if (text == f) return {false, nullptr};
  }
  return {false, fmt::Errorf("strconv.ParseBool: parsing %q: invalid syntax", text)};
}

Handler::Handler(std::string name, plugin::Registry& registry)
    : name_(std::move(name)), registry_(registry) {}

// closed_ is set before the join so that export threads still running skip their response and log
// writes instead of using a connection that is going away.
Handler::~Handler() {
  closed_.store(true);
  exports_.JoinAll();
}

// args[1] is the socket path and args[2], when present, must parse as a bool and sets
// registerStart_. Any further arguments are ignored. The Handler built first is destroyed on each
// error return.
NewHandlerResult NewHandler(std::string name, std::span<const std::string> args,
                            plugin::Registry& registry) {
  std::unique_ptr<Handler> h(new Handler(std::move(name), registry));
  if (args.size() < 2) return {nullptr, errs::New("no socket provided")};
  h->socket_ = args[1];
  if (args.size() > 2) {
    ParsedBool b = ParseBool(args[2]);
    if (b.err) return {nullptr, errs::Wrap(b.err, "failed to parse third parameter")};
    h->registerStart_ = b.value;
  }
  return {std::move(h), nullptr};
}

// The raw descriptor is released into SocketConnection, which owns it from here on. A registry
// miss is logged and returned before any request is read.
error::Error Handler::Execute() {
  Connected c = getConnection(socket_, connectTimeout_);
  if (c.err) return errs::Wrap(c.err, "failed to set connection");
  connection_ = std::make_unique<comms::SocketConnection>(c.fd.release());

  plugin::Registry::Lookup found = registry_.GetByName(name_);
  if (found.err) {
    Errf("failed to get accessor for plugin %s, %s", name_, found.err->Error());
    return errs::Wrap(found.err, "failed to get accessor");
  }
  accessor_ = found.plugin;

  signals_.Start();

  // Requests are read here until the first Export Request; from then on
  // the export threads take turns at reading (see lead) and this thread
  // waits for the loop to end.
  Step step = Step::kNext;
  while (step == Step::kNext) step = handle(/*onCaller=*/true);
  // end may run on an export thread, so Execute waits here until ended_ is set. endErr_ stays null
  // after a Terminate Request.
  sync::MutexLock lock(&endMu_);
  while (!ended_) loopEnd_.Wait(&endMu_);
  return endErr_;
}

// Each warning is first offered to the agent as a warning Log Request. Only the ones not sent are
// returned for standard error. Example: with three warnings and a failed second write, the second
// and third come back. Without a connection, all of them do.
std::vector<std::string> Handler::EndRuns() {
  std::vector<std::string> warnings = StrandedWarnings(name_, process::EndAllChildren());
  if (!connection_) return warnings;
  // The loop has ended, so nothing else writes; once a write fails, the
  // rest go to standard error too.
  std::vector<std::string> unsent;
  for (std::string& text : warnings) {
    if (unsent.empty()) {
      comms::LogRequest req;
      req.Type = comms::LogRequestType;
      req.Severity = static_cast<std::uint32_t>(log::Level::kWarning);
      req.Message = text;
      if (!comms::Write(*connection_, req)) continue;
    }
    unsent.push_back(std::move(text));
  }
  return unsent;
}

// Ends when handle gives kHandedOn, meaning this thread served an export and reading went
// elsewhere, or kEnded.
void Handler::lead() {
  while (handle(/*onCaller=*/false) == Step::kNext) {
  }
}

// A null err keeps any error recorded earlier. A later call with an error replaces it.
void Handler::end(error::Error err) {
  sync::MutexLock lock(&endMu_);
  // Exports still running are abandoned: their responses are never sent.
  closed_.store(true);
  ended_ = true;
  if (err) endErr_ = errs::Wrap(std::move(err), "failed to handle request");
  loopEnd_.SignalAll();
}

// A read error, including the agent closing the socket, ends the loop for every thread.
Handler::Step Handler::handle(bool onCaller) {
  comms::ReadResult frame = comms::Read(*connection_);
  if (frame.err) {
    end(errs::Wrap(frame.err, "failed to read request data"));
    return Step::kEnded;
  }

  const std::string_view typeName = comms::GetRequestName(frame.type);
  Tracef("plugin %s executing %s request", name_, typeName);
  Dispatched done = dispatch(frame.type, std::move(frame.body), onCaller);
  if (done.step == Step::kEnded) return done.step;
  Tracef("plugin %s executed %s request", name_, typeName);
  // Reading has passed on to an idle thread, whose wake-up overlaps the
  // export this thread now serves.
  if (done.exportHere) exportTask(*done.exportHere);
  return done.step;
}

// An empty Dispatched means reading continues on this thread. A Terminate Request stops the runner
// before end, so Execute returns no error.
Handler::Dispatched Handler::dispatch(std::uint32_t type, std::string body, bool onCaller) {
  switch (type) {
    case comms::RegisterRequestType:
      return endOnError(register_(body), "failed to register plugin");
    case comms::StartRequestType: start(); return {};
    case comms::TerminateRequestType:
      stop();
      end(nullptr);
      return {Step::kEnded, std::nullopt};
    case comms::ExportRequestType: return handOver(std::move(body), onCaller);
    case comms::ConfigureRequestType:
      return endOnError(configure(body), "failed to configure plugin");
    case comms::ValidateRequestType: return endOnError(validate(body), "failed to validate config");
    default:
      // Any unknown code ends the loop with an error. No response is sent.
      end(errs::Errorf("unknown request recivied: %d", type));
      return {Step::kEnded, std::nullopt};
  }
}

// Turns a handler's error into the loop's end. Success keeps reading.
Handler::Dispatched Handler::endOnError(error::Error err, const char* what) {
  if (!err) return {};
  end(errs::Wrap(std::move(err), what));
  return {Step::kEnded, std::nullopt};
}

// On the caller's thread, the export thread is spawned before the reader thread. If only the
// reader spawn fails, the caller keeps reading while the export runs. On a reading export thread,
// a new reader is spawned and the body is returned so that handle serves it afterwards.
Handler::Dispatched Handler::handOver(std::string body, bool onCaller) {
  if (onCaller) {
    // The caller's thread must stay free to see the loop end, so the
    // first export goes to a thread of its own and reading passes on.
    auto shared = std::make_shared<std::string>(std::move(body));
    if (exports_.Spawn([this, shared] { exportTask(*shared); })) {
      if (!exports_.Spawn([this] { lead(); })) return {};  // no thread to read: reading stays here
      return {Step::kHandedOn, std::nullopt};
    }
    // The spawn failed, so the string is still owned by shared. It is taken back to be served
    // below.
    body = std::move(*shared);
  } else if (exports_.Spawn([this] { lead(); })) {
    // An export thread that reads an Export Request serves it itself, once
    // an idle thread has taken over reading.
    return {Step::kHandedOn, std::move(body)};
  }
  // No thread to be had: serve it here rather than lose it.
  Errf("failed to start export task for plugin %s, serving it on the request loop", name_);
  // Served synchronously, so no request is read until this export finishes.
  exportTask(body);
  return {};
}

void Handler::exportTask(const std::string& body) {
  if (error::Error err = export_(body)) {
    Errf("failed to handle request for plugin %s, %s", name_, err->Error());
  } else {
    Tracef("plugin %s export request completed", name_);
  }
}

// A version mismatch still writes a response carrying the error text, then ends the loop. On a
// match, Metrics alternates key and description, so two metrics give four entries.
error::Error Handler::register_(const std::string& body) {
  comms::RegisterRequest req;
  if (error::Error err = comms::Unmarshal(body, req)) {
    return errs::Wrap(err, "failed to unmarshal register request body");
  }
  comms::RegisterResponse resp;
  resp.Id = req.Id;
  resp.Type = comms::RegisterResponseType;

  if (error::Error verr = checkVersion(req.ProtocolVersion, comms::kProtocolVersion)) {
    resp.Error = verr->Error();
    if (error::Error werr = comms::Write(*connection_, resp)) {
      return errs::Wrap(werr, "failed to write response");
    }
    return errs::Wrap(verr, "failed to check version");
  }

  for (const auto& [key, metric] : registry_.metricsByKey()) {
    resp.Metrics.push_back(key);
    resp.Metrics.push_back(metric.Description);
  }
  resp.Name = name_;
  resp.Interfaces = getInterfaces();
  if (error::Error err = comms::Write(*connection_, resp)) {
    return errs::Wrap(err, "failed to write response");
  }
  return nullptr;
}

// Exact string equality: "6.4" does not match "6.4.0".
error::Error Handler::checkVersion(const std::string& agent, const std::string& plugin) const {
  if (agent == plugin) return nullptr;
  return errs::Errorf(
      "Zureva agent 2 protocol version %s does not match plugins '%s' protocol version %s", agent,
      name_, plugin);
}

// Example: a plugin that is an Exporter and a Runner reports 1 | 4 = 5.
std::uint32_t Handler::getInterfaces() const {
  std::uint32_t bits = 0;
  if (plugin::Implements<plugin::Exporter>(accessor_)) bits |= comms::kInterfaceExporter;
  if (plugin::Implements<plugin::Configurator>(accessor_)) bits |= comms::kInterfaceConfigurator;
  if (plugin::Implements<plugin::Runner>(accessor_)) bits |= comms::kInterfaceRunner;
  return bits;
}

// A Validate failure goes into the response's error and the loop continues. A plugin without
// Configurator ends the loop with no response.
error::Error Handler::validate(const std::string& body) {
  comms::ValidateRequest req;
  if (error::Error err = comms::Unmarshal(body, req)) {
    return errs::Wrap(err, "failed to unmarshal validate request body");
  }
  auto* conf = plugin::Implements<plugin::Configurator>(accessor_);
  if (conf == nullptr) return errs::New("plugin does not implement Configurator interface");

  comms::ValidateResponse resp;
  resp.Id = req.Id;
  resp.Type = comms::ValidateResponseType;
  if (error::Error verr = conf->Validate(req.PrivateOptions)) resp.Error = verr->Error();
  if (error::Error err = comms::Write(*connection_, resp)) {
    return errs::Wrap(err, "failed to write response");
  }
  return nullptr;
}

// No response is written for Configure. An absent "global_options" reaches Configure as a null
// pointer.
error::Error Handler::configure(const std::string& body) {
  comms::ConfigureRequest req;
  if (error::Error err = comms::Unmarshal(body, req)) {
    return errs::Wrap(err, "failed to unmarshal configure request body");
  }
  auto* conf = plugin::Implements<plugin::Configurator>(accessor_);
  if (conf == nullptr) return errs::New("plugin does not implement Configurator interface");
  conf->Configure(req.GlobalOptions ? &*req.GlobalOptions : nullptr, req.PrivateOptions);
  return nullptr;
}

// Runs on an export thread or, when no thread could be spawned, on the reading thread. ctx lives
// only for the Export call. Decode errors and a missing Exporter are only logged by exportTask,
// and no response is sent.
error::Error Handler::export_(const std::string& body) {
  comms::ExportRequest req;
  if (error::Error err = comms::Unmarshal(body, req)) {
    return errs::Wrap(err, "failed to unmarshal export request body");
  }
  auto* exporter = plugin::Implements<plugin::Exporter>(accessor_);
  if (exporter == nullptr) return errs::New("plugin does not implement Exporter interface");

  comms::ExportResponse resp;
  resp.Id = req.Id;
  resp.Type = comms::ExportResponseType;
  exportCtx ctx(req.Timeout);
  plugin::ExportResult result = exporter->Export(req.Key, req.Params, ctx);
  // An absent value stays absent in the response, while an empty string is sent as "".
  resp.Value = std::move(result.value);
  if (result.err) resp.Error = result.err->Error();
  if (closed_.load()) return nullptr;  // the loop has ended: abandoned
  if (error::Error err = comms::Write(*connection_, resp)) {
    return errs::Wrap(err, "failed to write response");
  }
  return nullptr;
}

void Handler::start() {
  if (auto* runner = plugin::Implements<plugin::Runner>(accessor_)) runner->Start();
}

// With registerStart_ set, a Terminate Request leaves the runner running. start runs the runner's
// Start on every Start Request regardless.
void Handler::stop() {
  if (registerStart_) return;
  if (auto* runner = plugin::Implements<plugin::Runner>(accessor_)) runner->Stop();
}

// Log records always carry id 0. Formatting happens before the closed_ check in sendLog.
void Handler::Logf(log::Level level, std::string_view format, std::span<const fmt::Arg> args) {
  sendLog(0, comms::LogRequestType, static_cast<std::uint32_t>(level), fmt::Format(format, args));
}

void Handler::sendLog(std::uint32_t id, std::uint32_t type, std::uint32_t severity,
                      std::string message) {
  if (closed_.load()) return;  // the process is ending; the agent reads no more
  comms::LogRequest req;
  req.Id = id;
  req.Type = type;
  req.Severity = severity;
  req.Message = std::move(message);
  if (error::Error err = comms::Write(*connection_, req)) {
    // The agent is gone: the runs in flight are stopped first, and what
    // they leave behind goes to standard error with the panic line.
    Fatal(fmt::Sprintf("failed to log message %s", err->Error()),
          StrandedWarnings(name_, process::EndAllChildren()));
  }
}

}  // namespace tarnwick::container
