// A tool that misbehaves: floods its output, closes it early, ignores
// SIGTERM, or leaves descendants holding its pipes. Each export still gets
// its answer, on time, and no part of the tool outlives it unless it left
// the tool's process group.
#include <gtest/gtest.h>
#include <signal.h>

#include "support/plugin_session.h"
#include "support/proc.h"

namespace tarnwick::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

TEST(ToolFaults, HundredMebibytesOfOutputArriveWhole) {
  constexpr std::size_t kBytes = 100u << 20;
  PluginSession s;
  ASSERT_NO_FATAL_FAILURE(
      s.StartPlugin({"AZCMAGENT_SIM_MODE=big", "AZCMAGENT_SIM_BYTES=" + std::to_string(kBytes)}));
  ASSERT_NO_FATAL_FAILURE(s.Configure(SimToolBinary(), "60"));
  s.Export(1);
  // The response is checked as it is written, without parsing 100 MiB:
  // the tool's JSON ({"padding":"0123...", a line end) escaped as a string.
  std::optional<std::string> body;
  while ((body = s.agent.NextRaw(60s)) && body->size() < 4096) {
    ASSERT_TRUE(IsLog(json::parse(*body))) << *body;
  }
  ASSERT_TRUE(body.has_value()) << "no response";
  const std::string head = R"({"id":1,"type":7,"value":"{\"padding\":\")";
  const std::string tail = R"(\"}\n"})";
  ASSERT_EQ(body->substr(0, head.size()), head) << body->substr(0, 100);
  ASSERT_EQ(body->substr(body->size() - tail.size()), tail);
  // Between them stands the padding, which needs no escape: the value is
  // the tool's output byte for byte when the padding has the length the
  // tool wrote.
  const std::size_t padding = body->size() - head.size() - tail.size();
  const std::size_t toolFraming =
      std::string(R"({"padding":")").size() + std::string("\"}\n").size();
  EXPECT_EQ(padding, kBytes - toolFraming);
  EXPECT_EQ(body->find_first_not_of("0123456789abcdef", head.size()), head.size() + padding);
  s.Terminate();
}

TEST(ToolFaults, EachExportIsAnsweredOnTime) {
  struct Case {
    const char* name;
    std::vector<std::string> env;  // for the simulated tool
    std::string script;            // a shell tool instead, when not empty
    int timeout;                   // of the request, seconds
    std::string value;             // expected value, or
    std::string error;             // expected error
    std::chrono::milliseconds atLeast, atMost;
  };
  const Case cases[] = {
      {"closes its output, exits 0 later",
       {"AZCMAGENT_SIM_MODE=closeout", "AZCMAGENT_SIM_SLEEP_MS=300", "AZCMAGENT_SIM_EXIT=0"},
       "",
       5,
       "",
       "",
       250ms,
       4s},
      {"closes its output, exits 3 later",
       {"AZCMAGENT_SIM_MODE=closeout", "AZCMAGENT_SIM_SLEEP_MS=300", "AZCMAGENT_SIM_EXIT=3"},
       "",
       5,
       "",
       "TARNWICK command failed: exit status 3 (stderr: )",
       250ms,
       4s},
      {"closes its output, runs past the deadline",
       {"AZCMAGENT_SIM_MODE=closeout", "AZCMAGENT_SIM_SLEEP_MS=60000"},
       "",
       1,
       "",
       "TARNWICK command timed out after 1s",
       900ms,
       3s},
      {"ignores SIGTERM past the deadline",
       {},
       "trap '' TERM\necho $$ > $PIDFILE\nwhile :; do sleep 1; done\n",
       1,
       "",
       "TARNWICK command timed out after 1s",
       900ms,
       3s},
      // A descendant in the tool's group dies with it at the deadline.
      {"descendant in the group holds the pipes",
       {"AZCMAGENT_SIM_MODE=orphan", "AZCMAGENT_SIM_SLEEP_MS=30000"},
       "",
       1,
       "",
       "TARNWICK command timed out after 1s",
       900ms,
       3s},
      // One that left the group is out of reach: the pipes get a second of
      // grace after the deadline, then the export gives up on them.
      {"descendant outside the group holds the pipes",
       {"AZCMAGENT_SIM_MODE=escape", "AZCMAGENT_SIM_SLEEP_MS=30000"},
       "",
       1,
       "",
       "TARNWICK command timed out after 1s",
       1900ms,
       4s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginSession s;
    const std::string pidFile = s.agent.dir + "/tool.pid";
    std::vector<std::string> env = c.env;
    env.push_back("AZCMAGENT_SIM_PIDFILE=" + pidFile);
    env.push_back("PIDFILE=" + pidFile);
    ASSERT_NO_FATAL_FAILURE(s.StartPlugin(env));
    const std::string tool = c.script.empty() ? SimToolBinary() : s.Script("tool", c.script);
    ASSERT_NO_FATAL_FAILURE(s.Configure(tool, "0"));

    const auto t0 = Clock::now();
    s.Export(7, "tarnwick.check", c.timeout);
    const auto got = s.Responses(1, 10s);
    const auto took = Clock::now() - t0;
    ASSERT_EQ(got.size(), 1u);
    const json want = c.error.empty() ? json{{"id", 7}, {"type", 7}, {"value", c.value}}
                                      : json{{"id", 7}, {"type", 7}, {"error", c.error}};
    EXPECT_EQ(got.at(7), want);
    EXPECT_GE(took, c.atLeast);
    EXPECT_LE(took, c.atMost);

    // Whatever wrote the pid file (the tool itself, or its descendant).
    const pid_t left = ReadPidFile(pidFile, 0ms);
    if (left > 0) {
      const bool escaped = c.env.size() > 0 && c.env[0] == "AZCMAGENT_SIM_MODE=escape";
      if (escaped) {
        EXPECT_TRUE(Alive(left)) << "the escaped descendant was expected to survive";
        ::kill(left, SIGKILL);
      } else {
        EXPECT_TRUE(EndsWithin(left, 2s)) << "pid " << left << " outlived the export";
      }
    }
    s.Terminate();
  }
}

}  // namespace
}  // namespace tarnwick::testing
