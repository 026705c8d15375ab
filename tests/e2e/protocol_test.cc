// The plugin binary driven by a stand-in agent: registration, the request
// loop's dispatch and trace logs, and how the process starts and ends.
// Control requests that end the loop are in control_requests_test.cc,
// broken frames in the fault tests.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/fake_agent.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;

// Register frame the plugin traces as a Register Request; id 1 is echoed in the answer checked
// below.
const json kRegister = {{"id", 1}, {"type", 2}, {"version", "6.4.0"}};
// Frame the plugin traces as Terminate; Terminate() sends it to end each connected test.
const json kTerminate = {{"id", 9}, {"type", 5}};

// Each test gets its own FakeAgent. Connect() must come before any Send, and connected tests end
// with Terminate() so the child is reaped and its exit status checked.
class ProtocolTest : public ::testing::Test {
 protected:
  void Connect() {
    agent.StartWithSocketArg();
    // Standard error is attached to the failure, so a plugin that panics before connecting shows
    // why.
    ASSERT_TRUE(agent.Accept()) << agent.Stderr();
  }
  // Sends Terminate and expects a clean exit.
  void Terminate() {
    agent.Send(kTerminate);
    // Only the executing trace is read; the plugin must then exit by itself with status 0.
    auto log = agent.Next();
    ASSERT_TRUE(log.has_value());
    EXPECT_EQ(*log, Log(5, "plugin TARNWICK executing Terminate Request request"));
    std::optional<int> status = agent.Wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0) << agent.Stderr();
  }
  FakeAgent agent;
};

// The response must sit between the two traces: executing, then the raw response, then executed.
TEST_F(ProtocolTest, RegisterAnswersKeysAndInterfaces) {
  Connect();
  agent.Send(kRegister);
  EXPECT_EQ(agent.Next(), Log(5, "plugin TARNWICK executing Register Request request"));
  // The response is read raw so that key order can be compared byte for byte; parsing only proves
  // that the text is JSON.
  std::optional<std::string> raw = agent.NextRaw();
  ASSERT_TRUE(raw.has_value());
  const json resp = json::parse(*raw);
  // Keys in this order, exactly these.
  const std::string a =
      R"({"id":1,"type":3,"name":"TARNWICK","metrics":["tarnwick.check","Return Azure Arc connectivity status as JSON.","tarnwick.show","Return Azure Arc agent status/config as JSON."],"interfaces":3})";
  // The two metrics, each a key followed by its description, may come in either order, so both
  // orders are accepted; everything else must match exactly.
  const std::string b =
      R"({"id":1,"type":3,"name":"TARNWICK","metrics":["tarnwick.show","Return Azure Arc agent status/config as JSON.","tarnwick.check","Return Azure Arc connectivity status as JSON."],"interfaces":3})";
  EXPECT_TRUE(*raw == a || *raw == b) << *raw;
  EXPECT_EQ(agent.Next(), Log(5, "plugin TARNWICK executed Register Request request"));
  Terminate();
}

// Validate with no options gets a bare response echoing id 3 with type 10. Configure and Start
// produce only their two traces and no response frame.
TEST_F(ProtocolTest, ValidateWithoutOptionsAndConfigure) {
  Connect();
  agent.Send(json{{"id", 3}, {"type", 9}});
  EXPECT_EQ(agent.Next(), Log(5, "plugin TARNWICK executing Validate Request request"));
  std::optional<std::string> raw = agent.NextRaw();
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(*raw, R"({"id":3,"type":10})");
  EXPECT_EQ(agent.Next(), Log(5, "plugin TARNWICK executed Validate Request request"));

  // A numeric Timeout and an empty SourceIP are accepted: the next frames are traces, not an
  // error.
  agent.Send(json{{"id", 5}, {"type", 8}, {"global_options", {{"Timeout", 7}, {"SourceIP", ""}}}});
  EXPECT_EQ(agent.Next(), Log(5, "plugin TARNWICK executing Configure Request request"));
  EXPECT_EQ(agent.Next(), Log(5, "plugin TARNWICK executed Configure Request request"));

  agent.Send(json{{"id", 6}, {"type", 4}});
  EXPECT_EQ(agent.Next(), Log(5, "plugin TARNWICK executing Start Request request"));
  EXPECT_EQ(agent.Next(), Log(5, "plugin TARNWICK executed Start Request request"));
  Terminate();
}

// A string timeout makes the export fail to decode. The plugin logs this at severity 2, sends no
// response and keeps serving.
TEST_F(ProtocolTest, UndecodableExportGetsNoResponseAndTheLoopGoesOn) {
  Connect();
  agent.Send(json{{"id", 7}, {"type", 6}, {"key", "tarnwick.show"}, {"timeout", "x"}});
  std::vector<json> logs;
  // Three logs are expected: the executing trace, the executed trace and the error, whose place
  // relative to the executed trace is not fixed.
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
      // rfind with position 0 is a prefix test, so the decoder's own text after the colon is not
      // pinned.
      EXPECT_EQ(m.rfind("failed to handle request for plugin TARNWICK, Failed to unmarshal "
                        "export request body: ",
                        0),
                0u)
          << m;
    }
  }
  EXPECT_TRUE(found);
  // A Register after the failure proves the loop still runs; any logs seen before its response are
  // collected into `more`.
  agent.Send(kRegister);
  std::vector<json> more;
  auto resp = agent.NextResponse(&more);
  ASSERT_TRUE(resp.has_value());
  EXPECT_EQ((*resp)["type"], 3);
  EXPECT_EQ(agent.Next(), Log(5, "plugin TARNWICK executed Register Request request"));
  Terminate();
}

// Once connected, SIGTERM and SIGINT neither end nor disturb the plugin, and a later Register is
// still answered.
TEST_F(ProtocolTest, SigtermIgnoredOnceConnected) {
  Connect();
  agent.Send(kRegister);
  ASSERT_TRUE(agent.NextResponse().has_value());
  ASSERT_TRUE(agent.Next().has_value());  // the second trace: the loop is running
  // Each signal is sent five times, so a reaction to any later delivery, not just the first, would
  // show.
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

// A bad command line ends the plugin before it connects, with status 2 and the panic text as the
// first line of standard error.
TEST(StartupFailures, ExitTwoWithPanicLine) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string line;
  };
  // With no arguments there is no socket path. With "yes" as the second argument, which the plugin
  // reports as its third parameter, the boolean parse fails.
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
    // Only the first line is compared; anything after the first newline is ignored.
    EXPECT_EQ(err.substr(0, err.find('\n')), c.line);
  }
}

// With no listener at the path, the plugin keeps trying for three seconds before exiting with
// status 2. The 15 s wait bounds a hang, and the 2900 ms floor shows it really waited rather than
// failing at once.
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

// A descriptor among 0, 1 and 2 that the plugin is started without must not
// become its socket: whatever goes to standard error would then land in the
// agent's stream. The stream holds whole frames only, up to its end, and
// the panic line reaches standard error when that is open.
TEST(StandardDescriptors, ClosedAtStartKeepTheStreamToFrames) {
  for (int closed : {0, 1, 2}) {
    SCOPED_TRACE(closed);
    FakeAgent a;
    // The third argument lists the standard descriptors the child starts without, one per pass of
    // the loop.
    a.Start({a.socket_path}, {}, {closed});
    ASSERT_TRUE(a.Accept()) << a.Stderr();
    a.Send(json{{"id", 1}, {"type", 11}});  // ends the loop fatally
    std::optional<std::string> rest = a.RestOfStream();
    ASSERT_TRUE(rest.has_value());
    std::vector<std::string> bodies;
    std::size_t at = 0;
    // Each frame is an 8-byte header (a 4-byte data type and a 4-byte body length, copied in host
    // byte order) followed by the body. For example, a 60-byte body moves `at` forward by 68.
    while (rest->size() - at >= 8) {
      std::uint32_t dataType = 0;
      std::uint32_t length = 0;
      std::memcpy(&dataType, rest->data() + at, 4);
      std::memcpy(&length, rest->data() + at + 4, 4);
      // A data type other than 1 means stray bytes, such as a panic line, reached the socket.
      ASSERT_EQ(dataType, 1u) << "not a frame at byte " << at << ": " << rest->substr(at);
      // A length running past the end of the stream means the frame was cut off.
      ASSERT_LE(length, rest->size() - at - 8) << rest->substr(at);
      bodies.push_back(rest->substr(at + 8, length));
      at += 8 + length;
    }
    // The loop stops with fewer than 8 bytes left; there must be none.
    EXPECT_EQ(at, rest->size()) << "bytes after the last frame: " << rest->substr(at);
    ASSERT_EQ(bodies.size(), 1u);
    // Only the executing trace precedes the fatal end: no response and no executed trace follow
    // it.
    EXPECT_EQ(json::parse(bodies[0]), Log(5, "plugin TARNWICK executing Period Request request"));

    std::optional<int> status = a.Wait();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 2);
    const std::string err = a.Stderr();
    // With descriptor 2 closed, the panic line has nowhere to go, so captured standard error is
    // empty; otherwise its first line is the panic.
    if (closed == 2) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(err.substr(0, err.find('\n')),
                "panic: Failed to execute plugin handler: failed to handle request: unknown "
                "request recivied: 11.");
    }
  }
}

// "True" is accepted as the boolean, and an extra argument after it does not stop the plugin from
// connecting and exiting with 0 on Terminate.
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
