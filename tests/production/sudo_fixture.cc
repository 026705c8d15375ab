/*
 * Runs the plugin as an unprivileged test user against a fake agent and drives it over the agent's
 * socket. PluginAsUser starts the plugin, configures it to run the tool through sudo, then sends
 * requests and collects their answers and logs. SudoTest::SetUp prepares the shared pieces: the
 * test user, copies of the plugin and the simulated tool, the tool's path and a sweeper.
 * StartPlugin always calls Start before Configure.
 */
#include "production/sudo_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include "process/look_path.h"
#include "support/fake_agent.h"

namespace tarnwick::testing {

using namespace std::chrono_literals;
using nlohmann::json;

void PluginAsUser::Start(const std::string& program, const UserIds& user,
                         std::vector<std::string> env, bool noNewPrivs) {
  // The plugin's user must reach the socket.
  ASSERT_EQ(::chmod(session_.agent.dir.c_str(), 0711), 0);
  // The directory's mode 0711 lets the other user pass through it without listing it, and
  // connecting to a Unix socket needs write permission on the socket, hence 0666.
  ASSERT_EQ(::chmod(session_.agent.socket_path.c_str(), 0666), 0);
  PluginProcess::Options options;
  options.user = &user;
  options.program = program;
  options.env = std::move(env);
  options.noNewPrivs = noNewPrivs;
  options.stderrPath = session_.agent.dir + "/stderr";
  process_ = std::make_unique<PluginProcess>(session_.agent.socket_path, options);
  ASSERT_TRUE(session_.agent.Accept()) << "plugin not connected: " << session_.agent.Stderr();
}

void PluginAsUser::Configure(const std::string& tool, const std::string& timeout) {
  session_.agent.Send(
      json{{"id", 2},
           {"type", 8},
           {"global_options", {{"Timeout", 0}, {"SourceIP", ""}}},
           {"private_options",
            PrivateOptionsJson({{"Binary", tool}, {"UseSudo", "true"}, {"Timeout", timeout}})}});
  // Configure returns only once the plugin has logged the request as executed, so later requests
  // find the tool configured.
  ASSERT_TRUE(session_.ReadUntilLogs({"plugin TARNWICK executed Configure Request request"}));
}

Answer PluginAsUser::Ask(std::uint32_t id, const std::string& key) {
  Send(id, key);
  return AnswerTo(Clock::now());
}

Answer PluginAsUser::AnswerTo(Clock::time_point sent) {
  Answer a;
  // With no response within 20 s, the response is left default-constructed, but seconds is still
  // filled in.
  if (std::optional<json> r = session_.agent.NextResponse(&a.logs, 20s)) a.response = *r;
  a.seconds = std::chrono::duration<double>(Clock::now() - sent).count();
  return a;
}

void PluginAsUser::SendTerminate() { session_.agent.Send(json{{"id", 99}, {"type", 5}}); }

std::vector<json> PluginAsUser::LogsToTheEnd() {
  std::vector<json> logs;
  // Keeps only log frames and stops at the first wait of 10 s that yields no frame.
  while (std::optional<json> frame = session_.agent.Next(10s)) {
    if (IsLog(*frame)) logs.push_back(std::move(*frame));
  }
  return logs;
}

void SudoTest::SetUp() {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root: the plugin runs as the user " TARNWICK_TEST_USER
                    " and sudoers drop-ins are installed for it";
  }
  for (const char* program : {"sudo", "visudo"}) {
    ASSERT_TRUE(process::LookPath(program)) << program << " is not installed";
  }
  std::string why;
  user_ = TestUser(&why);
  ASSERT_TRUE(user_) << why;
  plugin_ = programs_.CopyProgram(PluginBinary(), "tarnwick");
  sim_ = tools_.CopyProgram(SimToolBinary(), "azcmagent-sim");
  ASSERT_FALSE(plugin_.empty()) << "could not copy the plugin to " << programs_.path();
  ASSERT_FALSE(sim_.empty()) << "could not copy the simulated tool to " << tools_.path();
  tool_ = tools_.path() + "/azcmagent";
  sweeper_ = std::make_unique<ProcessSweeper>(tools_.path());
}

std::string SudoTest::WriteTool(const std::string& setup, const std::string& name) {
  // The trap is set before exec, and a signal ignored this way stays ignored in the exec'd tool.
  // Because of exec, the tool keeps the wrapper's pid.
  return tools_.Write(name, "#!/bin/sh\n" + setup + "\nexec " + sim_ + " \"$@\"\n", 0755);
}

void SudoTest::AllowTool(const std::string& tool, const std::string& commandTimeout) {
  ASSERT_EQ(sudoers_.Install({user_->name, tool, commandTimeout}), "");
}

void SudoTest::StartPlugin(PluginAsUser& p, const std::string& timeout,
                           std::vector<std::string> env) {
  // If Start fails, ASSERT_NO_FATAL_FAILURE returns here, so Configure never runs against an
  // unconnected plugin.
  ASSERT_NO_FATAL_FAILURE(p.Start(plugin_, *user_, std::move(env)));
  ASSERT_NO_FATAL_FAILURE(p.Configure(tool_, timeout));
}

}  // namespace tarnwick::testing
