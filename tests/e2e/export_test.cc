// Exports through the real plugin binary: options sent in the agent's JSON
// form, the tool run for each request, responses matched by id.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "e2e/export_fixture.h"
#include "support/plugin_session.h"
#include "support/proc.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;

TEST_F(ExportTest, ValuesAndErrorsOfTheTool) {
  // The machine name set here must appear in the shown JSON, which proves the response came from
  // the tool's output.
  StartPlugin({"AZCMAGENT_SIM_MACHINE=host-e2e"});
  Configure(
      PrivateOptionsJson({{"Binary", SimToolBinary()}, {"UseSudo", "false"}, {"Timeout", "10"}}));
  Export(10, "tarnwick.show");
  std::vector<json> logs;
  auto resp = agent.NextResponse(&logs);
  ASSERT_TRUE(resp.has_value());
  EXPECT_EQ((*resp)["id"], 10);
  EXPECT_EQ((*resp)["type"], 7);
  ASSERT_TRUE(resp->contains("value")) << resp->dump();
  const json shown = json::parse((*resp)["value"].get<std::string>());
  EXPECT_NE(shown.dump().find("host-e2e"), std::string::npos);
  EXPECT_FALSE(resp->contains("error"));
  // The severity 4 log records the exact command: binary, "show -j" and the timeout from the
  // options.
  bool debug = false;
  for (const json& l : logs) {
    if (l["severity"] == 4) {
      debug = true;
      EXPECT_EQ(l["message"], "TARNWICK exec: [" + SimToolBinary() + " show -j] (timeout: 10s)");
    }
  }
  EXPECT_TRUE(debug);

  // Keys are matched case-sensitively, so the upper-case key is refused with an error response.
  Export(11, "tarnwick.SHOW");
  resp = agent.NextResponse();
  ASSERT_TRUE(resp.has_value());
  EXPECT_EQ(*resp, (json{{"id", 11}, {"type", 7}, {"error", "Unsupported item key."}}));
  Terminate();
}

// A Validate request without UseSudo gets an error in its type-10 response, and the plugin keeps
// serving.
TEST_F(ExportTest, RefusedOptionsAreReportedAndTheLoopGoesOn) {
  StartPlugin();
  agent.Send(
      json{{"id", 3}, {"type", 9}, {"private_options", PrivateOptionsJson({{"Binary", "/x"}})}});
  auto resp = agent.NextResponse();
  ASSERT_TRUE(resp.has_value());
  EXPECT_EQ(*resp, (json{{"id", 3},
                         {"type", 10},
                         {"error",
                          "invalid Plugins.TARNWICK.* options: Cannot assign configuration: "
                          "cannot find mandatory parameter UseSudo"}}));
  // One further message must follow the Validate response; it is read and dropped before
  // Configure.
  ASSERT_TRUE(agent.Next().has_value());
  // Configure applies what it could: Binary, which does not exist.
  Configure(PrivateOptionsJson({{"Binary", "/nonexistent/tool"}, {"UseSudo", "True"}}));
  // The check export fails because the configured binary does not exist.
  Export(4, "tarnwick.check");
  resp = agent.NextResponse();
  ASSERT_TRUE(resp.has_value());
  EXPECT_EQ((*resp)["error"], "TARNWICK not installed: /nonexistent/tool not found");
  Terminate();
}

TEST_F(ExportTest, ResponsesLeaveInTheOrderExportsFinish) {
  StartPlugin();
  // check sleeps 2 s and show sleeps 1 s, so request 21 finishes first.
  const std::string tool =
      Script("tool", "if [ \"$1\" = check ]; then sleep 2; else sleep 1; fi\necho \"$1\"\n");
  Configure(PrivateOptionsJson({{"Binary", tool}, {"UseSudo", "false"}, {"Timeout", "10"}}));
  Export(20, "tarnwick.check");
  Export(21, "tarnwick.show");
  auto first = agent.NextResponse();
  auto second = agent.NextResponse();
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  // Responses follow completion order, not request order.
  EXPECT_EQ(*first, (json{{"id", 21}, {"type", 7}, {"value", "show\n"}}));
  EXPECT_EQ(*second, (json{{"id", 20}, {"type", 7}, {"value", "check\n"}}));
  Terminate();
}

TEST_F(ExportTest, TimeoutAndFailureTexts) {
  StartPlugin();
  const std::string tool = Script(
      "tool", "if [ \"$1\" = check ]; then echo partial; sleep 30; fi\necho boom >&2\nexit 2\n");
  // The empty Timeout option defers to the global timeout of 1, which the error text reports as
  // 1s.
  Configure(PrivateOptionsJson({{"Binary", tool}, {"UseSudo", "false"}, {"Timeout", ""}}), 1);
  Export(30, "tarnwick.check");
  Export(31, "tarnwick.show");
  // Responses are keyed by id because the order in which the two finish is not fixed here.
  std::map<int, json> got;
  for (int i = 0; i < 2; ++i) {
    auto r = agent.NextResponse();
    ASSERT_TRUE(r.has_value());
    got[(*r)["id"].get<int>()] = *r;
  }
  // The "partial" line written before the timeout does not appear in the error.
  EXPECT_EQ(got[30],
            (json{{"id", 30}, {"type", 7}, {"error", "TARNWICK command timed out after 1s"}}));
  // A failing run reports its exit status and its standard error verbatim, trailing newline
  // included.
  EXPECT_EQ(got[31], (json{{"id", 31},
                           {"type", 7},
                           {"error", "TARNWICK command failed: exit status 2 (stderr: boom\n)"}}));
  Terminate();
}

}  // namespace
}  // namespace tarnwick::testing
