// The production setting at the deadline and on sudo's refusals: the
// plugin as an unprivileged user, the tool as root through the real sudo
// (see sudo_fixture.h).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "production/sudo_fixture.h"
#include "support/fake_agent.h"

namespace tarnwick::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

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
