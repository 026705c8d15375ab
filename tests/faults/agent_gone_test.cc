// The agent going away at any moment: the plugin ends with status 2 and the
// read failure on standard error, and takes the tool it was running with it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "support/plugin_session.h"
#include "support/proc.h"

namespace tarnwick::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kReadEOF =
    "panic: Failed to execute plugin handler: failed to handle request: failed to read request "
    "data: failed to read type header: EOF.";

// The agent reads everything the plugin sent before it closes, as the real
// one does; unread frames would turn the plugin's end of stream into a reset.
TEST(AgentGone, ClosingTheSocketEndsThePluginAndItsTool) {
  enum class When { kBeforeExports, kDuringExport, kAfterExport };
  struct Case {
    const char* name;
    When when;
  };
  const Case cases[] = {
      {"before any export", When::kBeforeExports},
      {"while an export runs its tool", When::kDuringExport},
      {"after an export was answered", When::kAfterExport},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginSession s;
    ASSERT_NO_FATAL_FAILURE(s.StartPlugin());
    const std::string pidFile = s.agent.dir + "/tool.pid";
    const bool slow = c.when == When::kDuringExport;
    const std::string tool =
        s.Script("tool", "echo $$ > " + pidFile + "\n" + (slow ? "exec sleep 30\n" : "echo ok\n"));
    ASSERT_NO_FATAL_FAILURE(s.Configure(tool, "60"));

    pid_t toolPid = 0;
    if (c.when != When::kBeforeExports) {
      s.Export(1);
      toolPid = ReadPidFile(pidFile, 5s);
      ASSERT_GT(toolPid, 0);
      if (c.when == When::kDuringExport) {
        ASSERT_TRUE(s.ReadUntilLogs({"plugin TARNWICK executed Export Request request",
                                     "TARNWICK exec: [" + tool + " show -j] (timeout: 1m0s)"}));
      } else {
        std::vector<json> logs;
        const auto resp = s.agent.NextResponse(&logs);
        ASSERT_TRUE(resp.has_value());
        EXPECT_EQ((*resp)["value"], "ok\n");
        // The loop's last trace may come before or after the response.
        std::vector<std::string> rest = {"plugin TARNWICK executed Export Request request",
                                         "plugin TARNWICK export request completed"};
        for (const json& l : logs) std::erase(rest, l["message"].get<std::string>());
        ASSERT_TRUE(s.ReadUntilLogs(rest));
      }
    }
    s.agent.CloseConnection();

    const Ending end = s.WaitEnding();
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 2);
    EXPECT_EQ(end.line, kReadEOF);
    if (toolPid > 0) {
      EXPECT_TRUE(EndsWithin(toolPid, 2s)) << "the tool outlived the plugin";
    }
  }
}

// Closing while a large response is on its way, unread: whichever of the
// request loop (reset by the peer) and the export task (broken pipe, then
// the log of it that cannot be sent) notices first ends the process; it
// never hangs and never dies by SIGPIPE.
TEST(AgentGone, ClosingWhileAResponseIsWrittenEndsWithStatusTwo) {
  PluginSession s;
  ASSERT_NO_FATAL_FAILURE(
      s.StartPlugin({"AZCMAGENT_SIM_MODE=big", "AZCMAGENT_SIM_BYTES=33554432"}));
  ASSERT_NO_FATAL_FAILURE(s.Configure(SimToolBinary()));
  s.Export(1);
  // Once the tool has been started and reaped, the response is being
  // written; the agent reads none of it.
  bool started = false;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    const bool running = !Children(s.agent.pid()).empty();
    if (started && !running) break;
    started = started || running;
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(started);
  std::this_thread::sleep_for(200ms);
  s.agent.CloseConnection();

  const Ending end = s.WaitEnding();
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 2);
  const std::set<std::string> lines = {
      kReadEOF,
      "panic: Failed to execute plugin handler: failed to handle request: failed to read request "
      "data: failed to read type header: read: connection reset by peer.",
      "panic: failed to log message Failed to write data body: write: broken pipe.",
      "panic: failed to log message Failed to write data body: write: connection reset by peer.",
  };
  EXPECT_TRUE(lines.contains(end.line)) << end.line;
}

// An agent that has gone may take the reading end of the plugin's standard
// error with it. The "panic: " line then cannot be written, but the process
// still ends with status 2, not by SIGPIPE.
TEST(AgentGone, StandardErrorWithoutReaderStillEndsWithStatusTwo) {
  FakeAgent agent;
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  PluginProcess::Options options;
  options.stderrFd = fds[1];
  PluginProcess plugin(agent.socket_path, options);
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_TRUE(agent.Accept());
  agent.CloseConnection();
  const std::optional<int> status = plugin.Wait(10s);
  ASSERT_TRUE(status.has_value());
  EXPECT_FALSE(WIFSIGNALED(*status)) << "killed by signal " << WTERMSIG(*status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2);
}

}  // namespace
}  // namespace tarnwick::testing
