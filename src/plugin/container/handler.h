// Handler: the plugin process's side of the conversation with the agent.
//
// NewHandler takes the plugin's name and the process arguments (socket path,
// optional register-start flag). Execute connects to the agent's socket,
// looks the plugin up in the registry and serves requests one frame at a
// time until a Terminate Request (no error) or the first failure (the error,
// wrapped). Register, Validate, Configure, Start and Terminate are served on
// the calling thread in order of arrival; each Export Request runs on a task
// of its own, and its response leaves when it finishes.
//
// The handler is also a Logger: every record becomes a Log Request to the
// agent. A record that cannot be sent ends the process (status 2).
//
// Thread-safety: Execute runs on one thread. Logf may be called from any
// thread once Execute has connected. REQUIRES: nothing logs through the
// handler before it is connected.
#ifndef TARNWICK_PLUGIN_CONTAINER_HANDLER_H_
#define TARNWICK_PLUGIN_CONTAINER_HANDLER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "errs/error.h"
#include "log/logger.h"
#include "plugin/comms/connection.h"
#include "plugin/container/signal_task.h"
#include "plugin/container/task_group.h"
#include "plugin/interfaces.h"
#include "plugin/registry.h"
#include "std/duration.h"

namespace tarnwick::container {

// The plugin's protocol version; the agent's must equal it byte for byte.
inline constexpr const char* kProtocolVersion = "6.4.0";

class Handler final : public log::Logger {
 public:
  ~Handler() override;
  Handler(const Handler&) = delete;
  Handler& operator=(const Handler&) = delete;

  [[nodiscard]] errs::Error Execute();

  void Logf(log::Level level, std::string_view format, std::span<const fmt::Arg> args) override;

  const std::string& socket() const { return socket_; }
  bool registerStart() const { return registerStart_; }

  // How long Execute keeps trying to connect (3 s).
  void set_connect_timeout(std_::Duration d) { connectTimeout_ = d; }

 private:
  friend struct NewHandlerResult NewHandler(std::string, std::span<const std::string>,
                                            plugin::Registry&);
  Handler(std::string name, plugin::Registry& registry);

  struct handleResult {
    bool done = false;
    errs::Error err;
  };
  handleResult handle();
  [[nodiscard]] errs::Error register_(const std::string& body);
  [[nodiscard]] errs::Error validate(const std::string& body);
  [[nodiscard]] errs::Error configure(const std::string& body);
  [[nodiscard]] errs::Error export_(const std::string& body);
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
  std_::Duration connectTimeout_ = std_::Duration::Seconds(3);
  SignalTask signals_;
  TaskGroup exports_;
  // Set when the loop has ended: exports still running are abandoned and
  // send nothing more.
  std::atomic<bool> closed_{false};
};

struct NewHandlerResult {
  std::unique_ptr<Handler> handler;
  errs::Error err;
};

// `args` are the process arguments, the program path first.
NewHandlerResult NewHandler(std::string name, std::span<const std::string> args,
                            plugin::Registry& registry = plugin::Registry::Default());

// Checks the agent's protocol version against the plugin's.
[[nodiscard]] errs::Error checkVersion(const std::string& agent, const std::string& plugin);

// Reads a boolean as the agent's command line writes it: 1 t T TRUE true
// True, 0 f F FALSE false False.
struct ParsedBool {
  bool value = false;
  errs::Error err;  // strconv.ParseBool: parsing "x": invalid syntax
};
ParsedBool ParseBool(const std::string& text);

}  // namespace tarnwick::container

#endif  // TARNWICK_PLUGIN_CONTAINER_HANDLER_H_
