// PluginSession: one run of the real plugin binary against the stand-in
// agent, with the few conversations fault tests repeat: configure a tool,
// ask for exports, collect responses by id, end the plugin and read how it
// ended. Helpers that cannot go on record a fatal test failure; callers wrap
// them in ASSERT_NO_FATAL_FAILURE.
//
// Thread-safety: a session belongs to one thread.
#ifndef TARNWICK_TESTS_SUPPORT_PLUGIN_SESSION_H_
#define TARNWICK_TESTS_SUPPORT_PLUGIN_SESSION_H_

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_agent.h"
#include "support/test_user.h"

namespace tarnwick::testing {

// The plugin's private options in the agent's JSON form.
nlohmann::json PrivateOptions(const std::string& binary, const std::string& timeout);

// How the plugin process ended.
struct Ending {
  bool exited = false;  // false: still running at the timeout, or killed by a signal
  int status = -1;      // exit status when exited
  std::string line;     // first line of its standard error
};

// A plugin process started by hand, for the starts FakeAgent does not make:
// as another user, from a copy of the program, with a changed environment,
// or with standard error on a descriptor of the caller's choosing. Killed
// and reaped when its owner goes.
class PluginProcess {
 public:
  struct Options {
    const UserIds* user = nullptr;  // run as this user (needs root)
    std::string program;            // the plugin program; empty: PluginBinary()
    std::vector<std::string> env;   // NAME=value, replacing or adding to ours
    int stderrFd = -1;              // standard error, else `stderrPath`
    std::string stderrPath;
    // Started with the kernel's "no new privileges" flag, as a service with
    // systemd's NoNewPrivileges=yes starts its children.
    bool noNewPrivs = false;
  };
  PluginProcess(const std::string& socket, const Options& options);
  ~PluginProcess();
  PluginProcess(const PluginProcess&) = delete;
  PluginProcess& operator=(const PluginProcess&) = delete;

  pid_t pid() const { return pid_; }

  // The wait status once the process has ended; nullopt after `timeout`.
  std::optional<int> Wait(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
};

class PluginSession {
 public:
  // Starts the plugin with `env` added to its environment and accepts its
  // connection.
  void StartPlugin(std::vector<std::string> env = {});

  // An executable shell script in the agent's private directory.
  std::string Script(const std::string& name, const std::string& body);

  // Configures `binary` without sudo and with the plugin's own `timeout`;
  // consumes the Configure Request's two trace logs.
  void Configure(const std::string& binary, const std::string& timeout = "10");
  // Sends `options` (the agent's JSON form) with the global `globalTimeout`;
  // consumes the Configure Request's trace logs.
  void ConfigureOptions(const nlohmann::json& options, int globalTimeout = 0);

  void Export(std::uint32_t id, const std::string& key = "tarnwick.show", int timeout = 0);

  // The next `n` Export Responses by id, skipping log frames.
  std::map<std::uint32_t, nlohmann::json> Responses(
      int n, std::chrono::milliseconds timeout = std::chrono::seconds(20));

  // Reads frames until log records with each of `messages` have come, in
  // any order; false when the timeout or the end of the stream comes first.
  bool ReadUntilLogs(std::vector<std::string> messages,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Sends a Terminate Request and expects exit status 0.
  void Terminate();

  // Waits for the plugin to end.
  Ending WaitEnding(std::chrono::milliseconds timeout = std::chrono::seconds(15));

  FakeAgent agent;
};

}  // namespace tarnwick::testing

#endif  // TARNWICK_TESTS_SUPPORT_PLUGIN_SESSION_H_
