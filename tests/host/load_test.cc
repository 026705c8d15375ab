// The load mode's report: the same requests through the plugin and by
// running the tool directly, with their ratios, and its progress on a
// terminal. Only the shape and the counts are checked here; the figures
// themselves are for people.
#include <gtest/gtest.h>

#include <regex>

#include "host/host_fixture.h"

namespace tarnwick::testing {
namespace {

using LoadTest = HostTest;

// The value after `label` on the line that starts with `row` (after its
// indentation), as text; empty when there is none.
std::string figure(const std::string& out, const std::string& row, const std::string& label) {
  const std::regex re("\\n  " + row + " .*" + label + " +([0-9.]+)");
  std::smatch m;
  return std::regex_search(out, m, re) ? m[1].str() : "";
}

TEST_F(LoadTest, ReportsBothWaysWithTheConcurrencyReached) {
  const std::string conf = WriteConfig("agent.conf");
  // Runs of 100 ms overlap however loaded the machine is, so both ways
  // reach the concurrency asked for.
  HostRun r = Run({"-c", conf, "--repeat", "12", "--concurrency", "3", "tarnwick.check"},
                  {{"AZCMAGENT_SIM_MODE", "sleep"}, {"AZCMAGENT_SIM_SLEEP_MS", "100"}});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out.rfind("tarnwick.check: 12 requests, concurrency 3\n", 0), 0u) << r.out;
  for (const char* row : {"plugin", "direct"}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(figure(r.out, row, "max in flight"), "3") << r.out;
    EXPECT_EQ(figure(r.out, row, "failed"), "0") << r.out;
    EXPECT_NE(figure(r.out, row, "p99"), "") << r.out;
  }
  EXPECT_NE(figure(r.out, "plugin/direct", "p50"), "") << r.out;
}

TEST_F(LoadTest, FailuresAreCountedAndTheFirstIsShown) {
  const std::string conf = WriteConfig("agent.conf");
  HostRun r = Run({"-c", conf, "--repeat", "4", "--concurrency", "2", "tarnwick.show", "other.key"},
                  {{"AZCMAGENT_SIM_MODE", "fail"}, {"AZCMAGENT_SIM_STDERR", "down"}});
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_EQ(figure(r.out, "plugin", "failed"), "4") << r.out;
  EXPECT_NE(r.out.find("first failure: TARNWICK command failed: exit status 2 (stderr: down)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("first failure: exit status 2 (stderr: down)\n"), std::string::npos)
      << r.out;
  // A key the plugin runs no tool for has nothing to compare with.
  EXPECT_NE(r.out.find("other.key: 4 requests, concurrency 2\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("not run: the plugin runs no tool for this key\n"), std::string::npos)
      << r.out;
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

TEST_F(LoadTest, ProgressIsShownOnATerminalOnlyAndErasedBeforeTheReport) {
  const std::string conf = WriteConfig("agent.conf");
  // 30 answers per phase arrive in bursts of 10; shown one by one they
  // would be 60 lines.
  const std::vector<std::string> args{
      "-c", conf, "--repeat", "30", "--concurrency", "10", "tarnwick.check"};
  const Env env{{"AZCMAGENT_SIM_MODE", "sleep"}, {"AZCMAGENT_SIM_SLEEP_MS", "100"}};
  const std::string viaPlugin = "\rtarnwick.check: through the plugin ";
  const std::string direct = "\rtarnwick.check: running the tool directly ";

  HostRun piped = Run(args, env);
  EXPECT_EQ(piped.exitStatus, 0) << piped.err;
  EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;

  HostRun shown = RunWithTerminal(args, env);
  EXPECT_EQ(shown.exitStatus, 0) << shown.err;
  EXPECT_EQ(shown.out.rfind("tarnwick.check: 30 requests, concurrency 10\n", 0), 0u) << shown.out;
  const std::size_t lines = count(shown.err, viaPlugin) + count(shown.err, direct);
  EXPECT_GE(count(shown.err, viaPlugin), 1u) << shown.err;
  EXPECT_GE(count(shown.err, direct), 1u) << shown.err;
  EXPECT_LT(lines, 30u) << shown.err;
  EXPECT_TRUE(shown.err.ends_with("\r\033[K")) << shown.err;
}

}  // namespace
}  // namespace tarnwick::testing
