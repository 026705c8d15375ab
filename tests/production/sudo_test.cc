// The production setting: the agent runs the plugin as its own
// unprivileged user, and the plugin runs the tool as root through the real
// sudo, allowed by a drop-in made from the shipped sudoers example. The
// plugin runs here as the test user, from a copy that user can reach; the
// tool is a root-owned script that runs the simulated tool with the
// behaviour a case needs (sudo hands on no environment of the plugin's).
//
// Needs root: to act as another user and to install sudoers drop-ins.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

#include "process/look_path.h"
#include "support/plugin_session.h"
#include "support/public_dir.h"
#include "support/sudoers_drop_in.h"
#include "support/test_user.h"
#include "support/tool_processes.h"

namespace tarnwick::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWarning = 3;  // severity of a warning record

// One export's answer, the log records that came before it and the time
// it took from the request.
struct Answer {
  json response;
  std::vector<json> logs;
  double seconds = 0;
};

// The plugin as the agent's user, connected to a stand-in agent.
class PluginAsUser {
 public:
  // Starts `program` as `user` with `env` changed in its environment.
  void Start(const std::string& program, const UserIds& user, std::vector<std::string> env) {
    // The plugin's user must reach the socket.
    ASSERT_EQ(::chmod(session_.agent.dir.c_str(), 0711), 0);
    ASSERT_EQ(::chmod(session_.agent.socket_path.c_str(), 0666), 0);
    PluginProcess::Options options;
    options.user = &user;
    options.program = program;
    options.env = std::move(env);
    options.stderrPath = session_.agent.dir + "/stderr";
    process_ = std::make_unique<PluginProcess>(session_.agent.socket_path, options);
    ASSERT_TRUE(session_.agent.Accept()) << "plugin not connected: " << session_.agent.Stderr();
  }

  // Configures `tool` through sudo with the plugin's own `timeout`.
  void Configure(const std::string& tool, const std::string& timeout) {
    session_.agent.Send(
        json{{"id", 2},
             {"type", 8},
             {"global_options", {{"Timeout", 0}, {"SourceIP", ""}}},
             {"private_options",
              PrivateOptionsJson({{"Binary", tool}, {"UseSudo", "true"}, {"Timeout", timeout}})}});
    ASSERT_TRUE(session_.ReadUntilLogs({"plugin TARNWICK executed Configure Request request"}));
  }

  // Sends an Export Request for `key`; the answer, or a null response
  // after 20 seconds.
  Answer Ask(std::uint32_t id, const std::string& key) {
    Send(id, key);
    return AnswerTo(Clock::now());
  }
  void Send(std::uint32_t id, const std::string& key) { session_.Export(id, key); }
  Answer AnswerTo(Clock::time_point sent) {
    Answer a;
    if (std::optional<json> r = session_.agent.NextResponse(&a.logs, 20s)) a.response = *r;
    a.seconds = std::chrono::duration<double>(Clock::now() - sent).count();
    return a;
  }

 private:
  PluginSession session_;
  std::unique_ptr<PluginProcess> process_;  // killed and reaped before the agent's side goes
};

class SudoTest : public ::testing::Test {
 protected:
  void SetUp() override {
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

  // Makes the tool a script that runs `setup` (shell lines: environment
  // for the simulated tool, traps) and then becomes the simulated tool.
  std::string WriteTool(const std::string& setup, const std::string& name = "azcmagent") {
    return tools_.Write(name, "#!/bin/sh\n" + setup + "\nexec " + sim_ + " \"$@\"\n", 0755);
  }

  void AllowTool(const std::string& tool, const std::string& commandTimeout = "") {
    ASSERT_EQ(sudoers_.Install({user_->name, tool, commandTimeout}), "");
  }

  // Starts the plugin as the test user and configures the tool through
  // sudo with the plugin's own `timeout`.
  void StartPlugin(PluginAsUser& p, const std::string& timeout, std::vector<std::string> env = {}) {
    ASSERT_NO_FATAL_FAILURE(p.Start(plugin_, *user_, std::move(env)));
    ASSERT_NO_FATAL_FAILURE(p.Configure(tool_, timeout));
  }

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

TEST_F(SudoTest, BothKeysAnswerWithTheToolsOutputAsRoot) {
  ASSERT_FALSE(WriteTool("export AZCMAGENT_SIM_MODE=probe").empty());
  ASSERT_NO_FATAL_FAILURE(AllowTool(tool_));
  PluginAsUser p;
  ASSERT_NO_FATAL_FAILURE(StartPlugin(p, "10"));
  std::uint32_t id = 1;
  for (const std::string sub : {"show", "check"}) {
    SCOPED_TRACE(sub);
    const Answer a = p.Ask(id, "tarnwick." + sub);
    ASSERT_TRUE(a.response.contains("value")) << a.response;
    const json probe = json::parse(a.response["value"].get<std::string>());
    EXPECT_EQ(probe["argv"], json::array({sim_, sub, "-j"}));
    EXPECT_EQ(probe["uid"], 0) << "not run as root";
    ++id;
  }
}

// sudo refuses at once, and its reason reaches the agent; no run waits for
// the deadline.
TEST_F(SudoTest, RefusedRunsFailAtOnceWithTheReason) {
  const std::string passwordRequired =
      "TARNWICK command failed: exit status 1 (stderr: sudo: a password is required\n)";
  struct Case {
    const char* name;
    std::string allowed;           // the path of the drop-in's rule; empty: no drop-in
    std::vector<std::string> env;  // of the plugin
    std::string error;
  };
  const std::string other = WriteTool("", "other");
  ASSERT_FALSE(WriteTool("").empty());
  const Case cases[] = {
      {"no rule for the plugin's user", "", {}, passwordRequired},
      {"a rule for another path", other, {}, passwordRequired},
      {"sudo missing from PATH",
       tool_,
       {"PATH=" + tools_.path()},
       "TARNWICK command failed: exec: \"sudo\": executable file not found in $PATH (stderr: )"},
  };
  std::uint32_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SudoersDropIn dropIn;
    if (!c.allowed.empty()) {
      ASSERT_EQ(dropIn.Install({user_->name, c.allowed, ""}), "");
    }
    PluginAsUser p;
    ASSERT_NO_FATAL_FAILURE(StartPlugin(p, "10", c.env));
    const Answer a = p.Ask(id, "tarnwick.show");
    EXPECT_EQ(a.response, (json{{"id", id}, {"type", 7}, {"error", c.error}}));
    EXPECT_LT(a.seconds, 5.0) << "waited for the deadline";
    ++id;
  }
}

// A tool that hangs is ended at the deadline through sudo: the answer
// comes at once, and shortly after nothing of the tool is left, sudo
// included. (Killed without warning, sudo would leave the tool running as
// root, out of the plugin's reach.)
TEST_F(SudoTest, HangingToolEndsAtTheDeadline) {
  ASSERT_FALSE(WriteTool("export AZCMAGENT_SIM_MODE=sleep AZCMAGENT_SIM_SLEEP_MS=60000").empty());
  ASSERT_NO_FATAL_FAILURE(AllowTool(tool_));
  PluginAsUser p;
  ASSERT_NO_FATAL_FAILURE(StartPlugin(p, "1"));
  const auto sent = Clock::now();
  p.Send(1, "tarnwick.show");
  ASSERT_FALSE(AwaitProcessesNaming(sim_, 5s).empty()) << "the tool did not start";
  const Answer a = p.AnswerTo(sent);
  EXPECT_EQ(a.response, (json{{"id", 1}, {"type", 7}, {"error", TimedOut(1)}}));
  EXPECT_GE(a.seconds, 1.0);
  EXPECT_LT(a.seconds, 3.0) << "the deadline, the grace sudo gets, and a margin";
  EXPECT_TRUE(NoProcessNamingWithin(tools_.path(), 2s))
      << "left running: " << ::testing::PrintToString(ProcessesNaming(tools_.path()));
  for (const json& log : a.logs) EXPECT_NE(log["severity"], kWarning) << log;
}

// A root tool that ignores SIGTERM cannot be ended by the plugin: the
// answer still comes within the bounded wait, and a warning names the
// process that runs on.
TEST_F(SudoTest, RootToolIgnoringSigtermIsNamedAndNotWaitedFor) {
  ASSERT_FALSE(WriteTool("trap '' TERM\n"
                         "export AZCMAGENT_SIM_MODE=sleep AZCMAGENT_SIM_SLEEP_MS=60000")
                   .empty());
  ASSERT_NO_FATAL_FAILURE(AllowTool(tool_));
  PluginAsUser p;
  ASSERT_NO_FATAL_FAILURE(StartPlugin(p, "1"));
  const auto sent = Clock::now();
  p.Send(1, "tarnwick.check");
  const std::vector<pid_t> tool = AwaitProcessesNaming(sim_, 5s);
  ASSERT_EQ(tool.size(), 1u) << "the tool did not start";
  const Answer a = p.AnswerTo(sent);
  EXPECT_EQ(a.response, (json{{"id", 1}, {"type", 7}, {"error", TimedOut(1)}}));
  EXPECT_LT(a.seconds, 4.5) << "the deadline, sudo's grace, the pipes' grace, and a margin";
  const std::string warning = "TARNWICK command [sudo -n " + tool_ +
                              " check -j] did not end on SIGTERM at its deadline: process " +
                              std::to_string(tool[0]) + " runs on as another user";
  EXPECT_TRUE(std::find(a.logs.begin(), a.logs.end(), Log(kWarning, warning)) != a.logs.end())
      << "no warning \"" << warning << "\" among " << json(a.logs);
  EXPECT_EQ(ProcessesNaming(sim_), tool) << "the warning named what remains";
}

// The operator's remedy for such a tool: the example's command_timeout
// line, in force, makes sudo end the tool before the plugin's deadline.
TEST_F(SudoTest, CommandTimeoutInTheDropInEndsAToolIgnoringSigterm) {
  ASSERT_FALSE(WriteTool("trap '' HUP INT TERM\n"
                         "export AZCMAGENT_SIM_MODE=sleep AZCMAGENT_SIM_SLEEP_MS=60000")
                   .empty());
  ASSERT_NO_FATAL_FAILURE(AllowTool(tool_, "1"));
  PluginAsUser p;
  ASSERT_NO_FATAL_FAILURE(StartPlugin(p, "6"));
  const Answer a = p.Ask(1, "tarnwick.show");
  EXPECT_EQ(a.response, (json{{"id", 1},
                              {"type", 7},
                              {"error", "TARNWICK command failed: signal: killed (stderr: )"}}));
  EXPECT_LT(a.seconds, 6.0) << "sudo did not end the tool before the plugin's deadline";
  EXPECT_TRUE(NoProcessNamingWithin(tools_.path(), 2s))
      << "left running: " << ::testing::PrintToString(ProcessesNaming(tools_.path()));
}

// A descendant of the root tool that keeps the tool's output open holds
// the answer no longer than the deadline and the pipes' grace.
TEST_F(SudoTest, DescendantHoldingThePipesCannotHoldTheAnswer) {
  ASSERT_FALSE(WriteTool("export AZCMAGENT_SIM_MODE=orphan AZCMAGENT_SIM_SLEEP_MS=60000").empty());
  ASSERT_NO_FATAL_FAILURE(AllowTool(tool_));
  PluginAsUser p;
  ASSERT_NO_FATAL_FAILURE(StartPlugin(p, "1"));
  const Answer a = p.Ask(1, "tarnwick.show");
  EXPECT_EQ(a.response, (json{{"id", 1}, {"type", 7}, {"error", TimedOut(1)}}));
  EXPECT_GE(a.seconds, 1.0);
  EXPECT_LT(a.seconds, 3.5) << "the deadline, the pipes' grace, and a margin";
  EXPECT_EQ(ProcessesNaming(sim_).size(), 1u) << "the descendant was not there to hold the pipes";
}

}  // namespace
}  // namespace tarnwick::testing
