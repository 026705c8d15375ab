// The plugin binary driven by a stand-in agent: registration, the request
// loop's dispatch and trace logs, and how the process ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "e2e/agent.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;

const json kRegister = {{"id", 1}, {"type", 2}, {"version", "6.4.0"}};
const json kTerminate = {{"id", 9}, {"type", 5}};

class ProtocolTest : public ::testing::Test {
 protected:
  void Connect() {
    agent.StartWithSocketArg();
    ASSERT_TRUE(agent.Accept()) << agent.Stderr();
  }
  // Sends Terminate and expects a clean exit.
  void Terminate() {
    agent.Send(kTerminate);
    auto log = agent.Next();
    ASSERT_TRUE(log.has_value());
    EXPECT_EQ(*log, Log(5, "plugin TARNWICK executing Terminate Request request"));
    std::optional<int> status = agent.Wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0) << agent.Stderr();
  }
  void ExpectPanic(const std::string& line) {
    std::optional<int> status = agent.Wait(std::chrono::seconds(10));
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 2);
    const std::string err = agent.Stderr();
    EXPECT_EQ(err.substr(0, err.find('\n')), "panic: " + line);
  }

  FakeAgent agent;
};

TEST_F(ProtocolTest, RegisterAnswersKeysAndInterfaces) {
  Connect();
  agent.Send(kRegister);
  EXPECT_EQ(agent.Next(), Log(5, "plugin TARNWICK executing Register Request request"));
  std::optional<std::string> raw = agent.NextRaw();
  ASSERT_TRUE(raw.has_value());
  const json resp = json::parse(*raw);
  // Keys in this order, exactly these.
  const std::string a =
      R"({"id":1,"type":3,"name":"TARNWICK","metrics":["tarnwick.check","Return Azure Arc connectivity status as JSON.","tarnwick.show","Return Azure Arc agent status/config as JSON."],"interfaces":3})";
  const std::string b =
      R"({"id":1,"type":3,"name":"TARNWICK","metrics":["tarnwick.show","Return Azure Arc agent status/config as JSON.","tarnwick.check","Return Azure Arc connectivity status as JSON."],"interfaces":3})";
  EXPECT_TRUE(*raw == a || *raw == b) << *raw;
  EXPECT_EQ(agent.Next(), Log(5, "plugin TARNWICK executed Register Request request"));
  Terminate();
}

TEST_F(ProtocolTest, WrongVersionIsRefusedAndEndsTheLoop) {
  for (const char* version : {"6.4.1", "6.4"}) {
    SCOPED_TRACE(version);
    FakeAgent a;
    a.StartWithSocketArg();
    ASSERT_TRUE(a.Accept());
    a.Send(json{{"id", 4}, {"type", 2}, {"version", version}});
    EXPECT_EQ(a.Next(), Log(5, "plugin TARNWICK executing Register Request request"));
    const std::string want_err = std::string("Zureva agent 2 protocol version ") + version +
                                 " does not match plugins 'TARNWICK' protocol version 6.4.0.";
    EXPECT_EQ(a.Next(), (json{{"id", 4}, {"type", 3}, {"name", ""}, {"error", want_err}}));
    std::optional<int> status = a.Wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(WEXITSTATUS(*status), 2);
    const std::string err = a.Stderr();
    EXPECT_EQ(err.substr(0, err.find('\n')),
              "panic: Failed to execute plugin handler: failed to handle request: failed to "
              "register plugin: failed to check version: Zureva agent 2 protocol version " +
                  std::string(version) +
                  " does not match plugins 'TARNWICK' protocol version 6.4.0.");
  }
}

TEST_F(ProtocolTest, ValidateWithoutOptionsAndConfigure) {
  Connect();
  agent.Send(json{{"id", 3}, {"type", 9}});
  EXPECT_EQ(agent.Next(), Log(5, "plugin TARNWICK executing Validate Request request"));
  std::optional<std::string> raw = agent.NextRaw();
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(*raw, R"({"id":3,"type":10})");
  EXPECT_EQ(agent.Next(), Log(5, "plugin TARNWICK executed Validate Request request"));

  agent.Send(json{{"id", 5}, {"type", 8}, {"global_options", {{"Timeout", 7}, {"SourceIP", ""}}}});
  EXPECT_EQ(agent.Next(), Log(5, "plugin TARNWICK executing Configure Request request"));
  EXPECT_EQ(agent.Next(), Log(5, "plugin TARNWICK executed Configure Request request"));

  agent.Send(json{{"id", 6}, {"type", 4}});
  EXPECT_EQ(agent.Next(), Log(5, "plugin TARNWICK executing Start Request request"));
  EXPECT_EQ(agent.Next(), Log(5, "plugin TARNWICK executed Start Request request"));
  Terminate();
}

TEST_F(ProtocolTest, UndecodableExportGetsNoResponseAndTheLoopGoesOn) {
  Connect();
  agent.Send(json{{"id", 7}, {"type", 6}, {"key", "tarnwick.show"}, {"timeout", "x"}});
  std::vector<json> logs;
  for (int i = 0; i < 3; ++i) {
    auto j = agent.Next();
    ASSERT_TRUE(j.has_value());
    logs.push_back(*j);
  }
  // The error log comes from the export task, so it may pass the second trace.
  EXPECT_EQ(logs[0], Log(5, "plugin TARNWICK executing Export Request request"));
  bool found = false;
  for (const json& l : logs) {
    ASSERT_TRUE(IsLog(l));
    const std::string m = l["message"];
    if (l["severity"] == 2) {
      found = true;
      EXPECT_EQ(m.rfind("failed to handle request for plugin TARNWICK, Failed to unmarshal "
                        "export request body: ",
                        0),
                0u)
          << m;
    }
  }
  EXPECT_TRUE(found);
  agent.Send(kRegister);
  std::vector<json> more;
  auto resp = agent.NextResponse(&more);
  ASSERT_TRUE(resp.has_value());
  EXPECT_EQ((*resp)["type"], 3);
  EXPECT_EQ(agent.Next(), Log(5, "plugin TARNWICK executed Register Request request"));
  Terminate();
}

TEST_F(ProtocolTest, UnknownTypesEndTheLoop) {
  struct Case {
    std::uint32_t type;
    std::string trace;
  };
  const Case cases[] = {
      {11, "plugin TARNWICK executing Period Request request"},
      {0, "plugin TARNWICK executing  request"},
      {13, "plugin TARNWICK executing  request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    FakeAgent a;
    a.StartWithSocketArg();
    ASSERT_TRUE(a.Accept());
    a.Send(json{{"id", 1}, {"type", c.type}});
    EXPECT_EQ(a.Next(), Log(5, c.trace));
    std::optional<int> status = a.Wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(WEXITSTATUS(*status), 2);
    const std::string err = a.Stderr();
    EXPECT_EQ(err.substr(0, err.find('\n')),
              "panic: Failed to execute plugin handler: failed to handle request: unknown "
              "request recivied: " +
                  std::to_string(c.type) + ".");
  }
}

TEST_F(ProtocolTest, AgentClosingTheSocket) {
  Connect();
  agent.CloseConnection();
  ExpectPanic(
      "Failed to execute plugin handler: failed to handle request: failed to read request data: "
      "failed to read type header: EOF.");
}

TEST_F(ProtocolTest, ClosingInTheMiddleOfABody) {
  Connect();
  agent.SendRaw(std::string("\x01\x00\x00\x00\x10\x00\x00\x00{\"id\"", 13));
  agent.CloseConnection();
  ExpectPanic(
      "Failed to execute plugin handler: failed to handle request: failed to read request data: "
      "failed to read data body: EOF.");
}

TEST_F(ProtocolTest, SigtermIgnoredOnceConnected) {
  Connect();
  agent.Send(kRegister);
  ASSERT_TRUE(agent.NextResponse().has_value());
  ASSERT_TRUE(agent.Next().has_value());  // the second trace: the loop is running
  for (int i = 0; i < 5; ++i) {
    ::kill(agent.pid(), SIGTERM);
    ::kill(agent.pid(), SIGINT);
  }
  agent.Send(kRegister);
  auto resp = agent.NextResponse();
  ASSERT_TRUE(resp.has_value());
  EXPECT_EQ((*resp)["name"], "TARNWICK");
  ASSERT_TRUE(agent.Next().has_value());
  Terminate();
}

TEST(StartupFailures, ExitTwoWithPanicLine) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {"no socket", {}, "panic: Failed to create handler: no socket provided."},
      {"bad third parameter",
       {"/nonexistent.sock", "yes"},
       "panic: Failed to create handler: failed to parse third parameter: "
       "strconv.ParseBool: parsing \"yes\": invalid syntax."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAgent a;
    a.Start(c.args);
    std::optional<int> status = a.Wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(WEXITSTATUS(*status), 2);
    const std::string err = a.Stderr();
    EXPECT_EQ(err.substr(0, err.find('\n')), c.line);
  }
}

TEST(StartupFailures, NobodyListeningGivesUpAfterThreeSeconds) {
  FakeAgent a;
  const auto t0 = std::chrono::steady_clock::now();
  a.Start({a.dir + "/nobody.sock"});
  std::optional<int> status = a.Wait(std::chrono::seconds(15));
  const auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(WEXITSTATUS(*status), 2);
  EXPECT_GE(took, std::chrono::milliseconds(2900));
  const std::string err = a.Stderr();
  EXPECT_EQ(err.substr(0, err.find('\n')),
            "panic: Failed to execute plugin handler: failed to set connection: timeout occurred "
            "after 3.00 seconds while trying to create a connection: timeout occurred.");
}

TEST(StartupFailures, TrueThirdParameterIsAccepted) {
  FakeAgent a;
  a.Start({a.socket_path, "True", "ignored"});
  ASSERT_TRUE(a.Accept());
  a.Send(kTerminate);
  ASSERT_TRUE(a.Next().has_value());
  std::optional<int> status = a.Wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

}  // namespace
}  // namespace tarnwick::testing
