// Handler: the plugin process's side of the conversation with the agent.
//
// NewHandler takes the plugin's name and the process arguments (socket path,
// optional register-start flag). Execute connects to the agent's socket,
// looks the plugin up in the registry and serves requests one frame at a
// time until a Terminate Request (no error) or the first failure (the error,
// wrapped). Requests are read one at a time. Register, Validate, Configure,
// Start and Terminate are served by the thread that read them, before the
// next is read, so in order of arrival; each Export Request runs on a
// thread of its own, and its response leaves when it finishes.
//
// Who reads: the calling thread, up to the first Export Request; from then
// on the export threads take turns (leader/follower). The thread that reads
// an Export Request hands reading on to an idle thread and serves the
// export itself, so no thread has to wake up between reading an export and
// starting it. The calling thread only waits for the loop to end, which it
// therefore sees at once, while exports still run.
//
// The handler is also a Logger: every record becomes a Log Request to the
// agent. A record that cannot be sent ends the process (status 2).
//
// When Execute has returned, EndRuns stops the children of exports still
// running, as their deadlines would, before the process ends.
//
// Thread-safety: Execute runs on one thread. Logf may be called from any
// thread once Execute has connected. REQUIRES: nothing logs through the
// handler before it is connected.
#ifndef TARNWICK_PLUGIN_CONTAINER_HANDLER_H_
#define TARNWICK_PLUGIN_CONTAINER_HANDLER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "error/error.h"
#include "log/logger.h"
#include "plugin/comms/connection.h"
#include "plugin/container/signal_task.h"
#include "plugin/container/task_group.h"
#include "plugin/interfaces.h"
#include "plugin/registry.h"
#include "sync/mutex.h"
#include "sync/thread_annotations.h"
#include "types/duration.h"

namespace tarnwick::container {

class Handler final : public log::Logger {
 public:
  ~Handler() override;
  Handler(const Handler&) = delete;
  Handler& operator=(const Handler&) = delete;

  [[nodiscard]] error::Error Execute() EXCLUDES(endMu_);

  // For the end of the process, after Execute: stops the children of
  // exports still running (process::EndAllChildren) and names each command
  // left running out of reach in a warning record to the agent, while the
  // connection still takes one. Returns the warnings that could not be
  // sent, for standard error.
  std::vector<std::string> EndRuns();

  void Logf(log::Level level, std::string_view format, std::span<const fmt::Arg> args) override;

  const std::string& socket() const { return socket_; }
  bool registerStart() const { return registerStart_; }

  // How long Execute keeps trying to connect (3 s).
  void set_connect_timeout(types::Duration d) { connectTimeout_ = d; }

  // How the export threads are started (TaskGroup::StartThread unless
  // replaced; tests put in one that fails).
  void set_thread_starter(TaskGroup::ThreadStarter start) {
    exports_.set_thread_starter(std::move(start));
  }

 private:
  friend struct NewHandlerResult NewHandler(std::string, std::span<const std::string>,
                                            plugin::Registry&);
  Handler(std::string name, plugin::Registry& registry);

  // What became of the loop after one request.
  enum class Step {
    kNext,      // this thread reads the next request
    kHandedOn,  // another thread reads from now on
    kEnded,     // the loop has ended (end was called)
  };
  // What the thread that read a request does after dispatching it.
  struct Dispatched {
    Step step = Step::kNext;
    // An Export Request this thread serves itself, after it has handed
    // reading on and traced the request as executed.
    std::optional<std::string> exportHere;
  };
  // Reads one request, traces it, dispatches it and, unless the loop has
  // ended, traces it as executed. `onCaller`: the thread is Execute's,
  // which never serves an export once another thread can.
  Step handle(bool onCaller);
  // Serves a request by its type code, or hands an Export Request over.
  Dispatched dispatch(std::uint32_t type, std::string body, bool onCaller);
  // Ends the loop with `err` wrapped in `what`; nothing when `err` is null.
  Dispatched endOnError(error::Error err, const char* what);
  // The hand-over of an Export Request (leader/follower): from the
  // caller's thread, the export and reading each go to a thread of their
  // own; from an export thread, reading goes to an idle thread and the
  // export stays. With no thread to be had, the export is served here and
  // reading stays here.
  Dispatched handOver(std::string body, bool onCaller);
  // Serves requests until the loop ends or reading is handed on.
  void lead();
  // Ends the loop with `err` (nullptr after a Terminate Request) and
  // wakes Execute.
  void end(error::Error err) EXCLUDES(endMu_);
  [[nodiscard]] error::Error register_(const std::string& body);
  // Checks the agent's protocol version against the plugin's, byte for
  // byte; the error names the plugin by the handler's name.
  [[nodiscard]] error::Error checkVersion(const std::string& agent,
                                          const std::string& plugin) const;
  [[nodiscard]] error::Error validate(const std::string& body);
  [[nodiscard]] error::Error configure(const std::string& body);
  [[nodiscard]] error::Error export_(const std::string& body);
  void exportTask(const std::string& body);
  void start();
  void stop();
  std::uint32_t getInterfaces() const;
  void sendLog(std::uint32_t id, std::uint32_t type, std::uint32_t severity, std::string message);

  const std::string name_;
  plugin::Registry& registry_;
  plugin::Accessor* accessor_ = nullptr;  // found by name in Execute; not owned
  std::string socket_;
  bool registerStart_ = false;
  std::unique_ptr<comms::Connection> connection_;  // set once connected
  types::Duration connectTimeout_ = types::Duration::Seconds(3);
  SignalTask signals_;
  TaskGroup exports_;
  // Set when the loop has ended: exports still running are abandoned and
  // send nothing more.
  std::atomic<bool> closed_{false};
  sync::Mutex endMu_;
  sync::CondVar loopEnd_;  // signalled by end
  bool ended_ GUARDED_BY(endMu_) = false;
  error::Error endErr_ GUARDED_BY(endMu_);
};

struct NewHandlerResult {
  std::unique_ptr<Handler> handler;
  error::Error err;
};

// `args` are the process arguments, the program path first.
NewHandlerResult NewHandler(std::string name, std::span<const std::string> args,
                            plugin::Registry& registry = plugin::Registry::Default());

// Reads a boolean as the agent's command line writes it: 1 t T TRUE true
// True, 0 f F FALSE false False.
struct ParsedBool {
  bool value = false;
  error::Error err;  // strconv.ParseBool: parsing "x": invalid syntax
};
ParsedBool ParseBool(const std::string& text);

}  // namespace tarnwick::container

#endif  // TARNWICK_PLUGIN_CONTAINER_HANDLER_H_
