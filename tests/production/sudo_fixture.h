// The production setting: the agent runs the plugin as its own
// unprivileged user, and the plugin runs the tool as root through the real
// sudo, allowed by a drop-in made from the shipped sudoers example. The
// plugin runs here as the test user, from a copy that user can reach; the
// tool is a root-owned script that runs the simulated tool with the
// behaviour a case needs (sudo hands on no environment of the plugin's).
//
// Needs root: to act as another user and to install sudoers drop-ins.
#ifndef TARNWICK_TESTS_PRODUCTION_SUDO_FIXTURE_H_
#define TARNWICK_TESTS_PRODUCTION_SUDO_FIXTURE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/plugin_session.h"
#include "support/public_dir.h"
#include "support/sudoers_drop_in.h"
#include "support/test_user.h"
#include "support/tool_processes.h"

namespace tarnwick::testing {

using Clock = std::chrono::steady_clock;

inline constexpr std::uint32_t kWarning = 3;  // severity of a warning record

// One export's answer, the log records that came before it and the time
// it took from the request.
struct Answer {
  nlohmann::json response;
  std::vector<nlohmann::json> logs;
  double seconds = 0;
};

// The plugin as the agent's user, connected to a stand-in agent.
class PluginAsUser {
 public:
  // Starts `program` as `user` with `env` changed in its environment and,
  // when `noNewPrivs`, with the kernel's "no new privileges" flag.
  void Start(const std::string& program, const UserIds& user, std::vector<std::string> env,
             bool noNewPrivs = false);

  // Configures `tool` through sudo with the plugin's own `timeout`.
  void Configure(const std::string& tool, const std::string& timeout);

  // Sends an Export Request for `key`; the answer, or a null response
  // after 20 seconds.
  Answer Ask(std::uint32_t id, const std::string& key);
  void Send(std::uint32_t id, const std::string& key) { session_.Export(id, key); }
  Answer AnswerTo(Clock::time_point sent);

  // The two ends of the plugin that the agent causes: a Terminate Request,
  // and the agent closing its end of the connection.
  void SendTerminate();
  void HangUp() { session_.agent.CloseConnection(); }

  // The log records the plugin still sends, up to the end of the stream.
  std::vector<nlohmann::json> LogsToTheEnd();

  // The plugin's wait status once it has ended; nullopt after `timeout`.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout) { return process_->Wait(timeout); }
  std::string Stderr() const { return session_.agent.Stderr(); }

 private:
  PluginSession session_;
  std::unique_ptr<PluginProcess> process_;  // killed and reaped before the agent's side goes
};

class SudoTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Makes the tool a script that runs `setup` (shell lines: environment
  // for the simulated tool, traps) and then becomes the simulated tool.
  std::string WriteTool(const std::string& setup, const std::string& name = "azcmagent");

  void AllowTool(const std::string& tool, const std::string& commandTimeout = "");

  // Starts the plugin as the test user and configures the tool through
  // sudo with the plugin's own `timeout`.
  void StartPlugin(PluginAsUser& p, const std::string& timeout, std::vector<std::string> env = {});

  static std::string TimedOut(int seconds) {
    return "TARNWICK command timed out after " + std::to_string(seconds) + "s";
  }

  std::optional<UserIds> user_;
  PublicDir programs_;  // the plugin
  PublicDir tools_;     // the tool, the simulated tool, whatever they write
  std::string plugin_;
  std::string sim_;
  std::string tool_;
  SudoersDropIn sudoers_;
  // Kills what the tool left running as root, whether the test passed or
  // not, before the drop-in and the directories go. The plugin, a local of
  // the test, has gone by then and starts nothing more.
  std::unique_ptr<ProcessSweeper> sweeper_;
};

}  // namespace tarnwick::testing

#endif  // TARNWICK_TESTS_PRODUCTION_SUDO_FIXTURE_H_
