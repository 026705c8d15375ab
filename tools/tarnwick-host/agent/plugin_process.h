// PluginProcess: the plugin program started as the agent starts it. A
// private directory (mode 0700) holds a listening Unix-domain socket; the
// plugin is started with the socket's path as its only argument, standard
// input on /dev/null and standard output and error collected in a file of
// that directory, so that they can be shown when the plugin fails.
// StartPlugin below starts one and waits for its connection.
//
// The owner reaps the plugin on every path: the destructor kills a plugin
// that still runs, waits for it and removes the directory.
//
// Thread-safety: one thread uses the object; Pid() may be read from any.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_AGENT_PLUGIN_PROCESS_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_AGENT_PLUGIN_PROCESS_H_

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "types/unique_fd.h"

namespace tarnwick::host {

class PluginProcess {
 public:
  struct Started {
    std::unique_ptr<PluginProcess> plugin;
    std::string error;  // empty on success
  };
  // Makes the directory and the socket, then starts `path` with this
  // process's environment and `env` ("NAME=value" entries) added to it.
  static Started Start(const std::string& path, const std::vector<std::string>& env = {});

  ~PluginProcess();
  PluginProcess(const PluginProcess&) = delete;
  PluginProcess& operator=(const PluginProcess&) = delete;

  struct Accepted {
    types::UniqueFd fd;  // the connection, close-on-exec
    std::string error;   // why there is none: the plugin ended first, or the time ran out
  };
  // Waits up to `timeout` for the plugin to connect.
  Accepted Accept(std::chrono::milliseconds timeout);

  // Waits up to `timeout` for the plugin to end; its wait status, or nothing
  // while it still runs.
  std::optional<int> Wait(std::chrono::milliseconds timeout);

  // Kills the plugin if it still runs and reaps it; its wait status.
  int Kill();

  // What the plugin wrote to its standard output and error so far.
  std::string Output() const;

  // The plugin's process id; -1 once it is reaped.
  pid_t Pid() const { return pid_.load(); }

  // The time just before the plugin was spawned.
  std::chrono::steady_clock::time_point SpawnedAt() const { return spawnedAt_; }

 private:
  PluginProcess() = default;

  std::string dir_;     // the private directory; empty until made
  std::string socket_;  // dir_/agent.sock
  std::string output_;  // dir_/plugin.out
  types::UniqueFd listen_;
  std::atomic<pid_t> pid_{-1};
  std::chrono::steady_clock::time_point spawnedAt_;
};

// "exit status N" or "signal: NAME" for a wait status.
std::string DescribeWaitStatus(int status);

// A plugin started and connected to a fresh socket, or why not.
struct ConnectedPlugin {
  std::unique_ptr<PluginProcess> plugin;  // null on failure
  types::UniqueFd fd;                     // the connection
  std::string error;                      // empty on success
  std::string output;                     // on failure: the plugin's standard error
};

// Starts the plugin program `path` as PluginProcess::Start does and waits
// for it to connect; a plugin that does not is killed and reaped.
ConnectedPlugin StartPlugin(const std::string& path, const std::vector<std::string>& env = {});

// The plugin started without --plugin and without a System.Path: the
// tarnwick of the build tree when this program runs from it, else the
// installed one.
std::string DefaultPluginPath();

// The plugin to start: `chosen` (--plugin) when given, else `systemPath`
// (the configuration's Plugins.TARNWICK.System.Path, the program the agent
// starts) when set, else DefaultPluginPath().
std::string PluginToStart(const std::optional<std::string>& chosen,
                          const std::optional<std::string>& systemPath);

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_AGENT_PLUGIN_PROCESS_H_
