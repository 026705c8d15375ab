// The production setting at the plugin's end: whenever the plugin ends
// with runs of the root tool in flight, by the agent's Terminate Request or
// because the agent hung up, the tool is stopped as at its deadline
// (SIGTERM to sudo, which hands it on, then the kill), all runs within one
// shared grace; nothing of the tool is left running as root, and the
// plugin still ends at once. A tool that ignores SIGTERM is named, to the
// agent while it listens, else on standard error.
//
// Each case prints its time to exit; the only bound checked is the one
// that tells a hang.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>

#include "production/sudo_fixture.h"
#include "support/fake_agent.h"

namespace tarnwick::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Waits up to `timeout` for the processes naming `text` to be exactly
// `pids` (sorted); what remains at the end.
std::vector<pid_t> RemainingWithin(const std::string& text, std::vector<pid_t> pids,
                                   std::chrono::milliseconds timeout) {
  std::sort(pids.begin(), pids.end());
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    std::vector<pid_t> found = ProcessesNaming(text);
    std::sort(found.begin(), found.end());
    if (found == pids || Clock::now() >= deadline) return found;
    std::this_thread::sleep_for(10ms);
  }
}

using SudoEndTest = SudoTest;

TEST_F(SudoEndTest, EveryEndStopsTheRootTool) {
  enum class End { kTerminate, kHangUp };
  struct Case {
    const char* name;
    End end;
    int runs;
    bool ignoresTerm;  // the tool traps SIGTERM
    int status;        // the plugin's exit status
  };
  const Case cases[] = {
      {"terminate with one run", End::kTerminate, 1, false, 0},
      {"terminate with ten runs", End::kTerminate, 10, false, 0},
      {"agent hangs up during a run", End::kHangUp, 1, false, 2},
      {"terminate, tool ignores SIGTERM", End::kTerminate, 1, true, 0},
      {"agent hangs up, tool ignores SIGTERM", End::kHangUp, 1, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessSweeper sweeper(tools_.path());  // what a failed case leaves
    ASSERT_FALSE(WriteTool(std::string(c.ignoresTerm ? "trap '' TERM\n" : "") +
                           "export AZCMAGENT_SIM_MODE=sleep AZCMAGENT_SIM_SLEEP_MS=60000")
                     .empty());
    SudoersDropIn dropIn;
    ASSERT_EQ(dropIn.Install({user_->name, tool_, ""}), "");
    PluginAsUser p;
    // A deadline far beyond the test: only the end can stop the runs.
    ASSERT_NO_FATAL_FAILURE(StartPlugin(p, "60"));
    for (int i = 1; i <= c.runs; ++i) p.Send(static_cast<std::uint32_t>(i), "tarnwick.show");
    std::vector<pid_t> tool;
    for (const auto until = Clock::now() + 10s; Clock::now() < until;) {
      tool = ProcessesNaming(sim_);
      if (tool.size() == static_cast<std::size_t>(c.runs)) break;
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(tool.size(), static_cast<std::size_t>(c.runs)) << "the tools did not all start";
    // Well under way: sudo waits for the tool, which has written its first
    // output and sleeps.
    std::this_thread::sleep_for(500ms);

    const auto ended = Clock::now();
    if (c.end == End::kTerminate) {
      p.SendTerminate();
    } else {
      p.HangUp();
    }
    const std::optional<int> status = p.WaitExit(15s);
    const double seconds = std::chrono::duration<double>(Clock::now() - ended).count();
    ASSERT_TRUE(status) << "the plugin did not end";
    std::printf("[ figure   ] %s: plugin exited %.3f s after the end began\n", c.name, seconds);
    RecordProperty(std::string("seconds_to_exit: ") + c.name, std::to_string(seconds));
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.status)
        << "wait status " << *status << "; standard error: " << p.Stderr();
    EXPECT_LT(seconds, 5.0) << "the end hung";

    // Nothing of the tool remains but, for a tool that ignores SIGTERM,
    // the tool itself, out of the plugin's reach: sudo is gone.
    const std::vector<pid_t> expected = c.ignoresTerm ? tool : std::vector<pid_t>{};
    EXPECT_EQ(RemainingWithin(tools_.path(), expected, 2s), expected);

    std::vector<std::string> warnings;
    if (c.end == End::kTerminate) {
      for (const json& log : p.LogsToTheEnd()) {
        if (log["severity"] == kWarning) warnings.push_back(log["message"]);
      }
    }
    const std::string err = p.Stderr();
    if (c.ignoresTerm) {
      const std::string warning = "TARNWICK command [sudo -n " + tool_ +
                                  " show -j] did not end on SIGTERM at the plugin's end: process " +
                                  std::to_string(tool[0]) + " runs on as another user";
      if (c.end == End::kTerminate) {
        // The agent still listens after its Terminate Request.
        EXPECT_EQ(warnings, std::vector<std::string>{warning});
        EXPECT_EQ(err, "");
      } else {
        // The panic line first, the process left after it.
        EXPECT_EQ(err.rfind("panic: ", 0), 0u) << err;
        EXPECT_NE(err.find("\n" + warning + "\n"), std::string::npos) << err;
      }
    } else {
      EXPECT_EQ(warnings, std::vector<std::string>{});
      EXPECT_EQ(err.find("did not end"), std::string::npos) << err;
    }
  }
}

}  // namespace
}  // namespace tarnwick::testing
