// The load mode's report: the same requests through the plugin and by
// running the tool directly, with their ratios, as a table or as JSON, and
// its progress on a terminal. Only the shape, the counts and how the
// figures agree with each other are checked here; the figures themselves
// are for people and for the benchmark report.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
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

// The figures of one way, as the JSON report gives them, checked against
// each other: every member there with its type, the percentiles in order,
// the throughput the requests over the seconds.
void expectFigures(const nlohmann::json& f, std::int64_t requests, std::int64_t failed,
                   std::int64_t maxInFlight) {
  ASSERT_TRUE(f.is_object()) << f;
  EXPECT_EQ(f.size(), 11u) << f;
  EXPECT_EQ(f.at("requests"), requests) << f;
  EXPECT_EQ(f.at("failed"), failed) << f;
  EXPECT_TRUE(f.at("requests").is_number_integer()) << f;
  EXPECT_EQ(f.at("max_in_flight"), maxInFlight) << f;
  EXPECT_EQ(f.at("plugin_gone"), false) << f;
  EXPECT_EQ(f.at("not_run"), "") << f;
  EXPECT_EQ(f.at("first_failure").get<std::string>().empty(), failed == 0) << f;
  const double p50 = f.at("p50_ms");
  const double p90 = f.at("p90_ms");
  const double p99 = f.at("p99_ms");
  EXPECT_GT(p50, 0) << f;
  EXPECT_LE(p50, p90) << f;
  EXPECT_LE(p90, p99) << f;
  const double seconds = f.at("seconds");
  const double throughput = f.at("throughput");
  ASSERT_GT(seconds, 0) << f;
  EXPECT_NEAR(throughput * seconds, static_cast<double>(requests), 1e-6 * requests) << f;
}

TEST_F(LoadTest, JsonReportHasOneObjectPerKeyWithTheTablesFigures) {
  const std::string conf = WriteConfig("agent.conf");
  HostRun r = Run(
      {"-c", conf, "--repeat", "12", "--concurrency", "3", "--json", "tarnwick.check", "other.key"},
      {{"AZCMAGENT_SIM_MODE", "sleep"}, {"AZCMAGENT_SIM_SLEEP_MS", "100"}});
  // other.key fails through the plugin: the status is the table's.
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  // Standard output is the JSON alone, one line.
  ASSERT_TRUE(nlohmann::json::accept(r.out)) << r.out;
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
  const nlohmann::json report = nlohmann::json::parse(r.out);
  ASSERT_TRUE(report.is_array()) << r.out;
  ASSERT_EQ(report.size(), 2u) << r.out;

  const nlohmann::json& check = report[0];
  EXPECT_EQ(check.size(), 6u) << check;
  EXPECT_EQ(check.at("key"), "tarnwick.check");
  EXPECT_EQ(check.at("requests"), 12);
  EXPECT_EQ(check.at("concurrency"), 3);
  EXPECT_EQ(check.at("direct_skipped"), "");
  {
    SCOPED_TRACE("tarnwick.check through the plugin");
    expectFigures(check.at("plugin"), 12, 0, 3);
  }
  {
    SCOPED_TRACE("tarnwick.check run directly");
    expectFigures(check.at("direct"), 12, 0, 3);
  }

  const nlohmann::json& other = report[1];
  EXPECT_EQ(other.at("key"), "other.key");
  EXPECT_EQ(other.at("direct"), nullptr);
  EXPECT_EQ(other.at("direct_skipped"), "the plugin runs no tool for this key");
  EXPECT_EQ(other.at("plugin").at("failed"), 12) << other;
  EXPECT_NE(other.at("plugin").at("first_failure"), "") << other;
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
