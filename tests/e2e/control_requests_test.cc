// Register, Validate, Configure and the type codes the loop does not serve,
// as the real plugin answers them: bodies it must answer whatever else they
// carry, and bodies that end the loop with exit status 2 and the failing
// step's chain on standard error.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "support/fake_agent.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;

constexpr const char* kHandleFailed =
    "panic: Failed to execute plugin handler: failed to handle request: ";

std::string Executing(const std::string& name) {
  return "plugin TARNWICK executing " + name + " request";
}

// Members that no record field takes are skipped whatever they hold, even
// numbers no double can carry; the request is served as if they were absent.
TEST(ControlRequests, IgnoredMembersDoNotStopTheAnswer) {
  struct Case {
    const char* name;
    std::string body;
    std::string request;         // display name in the trace logs
    json response;               // the response expected, or null to check only its type
    std::uint32_t responseType;  // 0: the request gets no response
  };
  const Case cases[] = {
      {"validate, huge exponent", R"({"id":1,"type":9,"x":1e999})", "Validate Request",
       json{{"id", 1}, {"type", 10}}, 10},
      {"register, huge negative exponent", R"({"id":2,"type":2,"version":"6.4.0","x":-1e999})",
       "Register Request", nullptr, 3},
      {"export, beyond double deep inside",
       R"({"id":3,"type":6,"key":"nope","timeout":3,"x":{"y":[1e309]}})", "Export Request",
       json{{"id", 3}, {"type", 7}, {"error", "Unsupported item key."}}, 7},
      {"configure, ignored members of the global options",
       R"({"id":4,"type":8,"global_options":{"Timeout":5,"z":[1e999,{"w":-1e400}]},"q":1e999})",
       "Configure Request", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAgent a;
    a.StartWithSocketArg();
    ASSERT_TRUE(a.Accept()) << a.Stderr();
    a.Send(0, c.body);
    if (c.responseType != 0) {
      std::optional<json> resp = a.NextResponse();
      ASSERT_TRUE(resp.has_value()) << a.Stderr();
      EXPECT_EQ((*resp)["type"], c.responseType);
      if (!c.response.is_null()) {
        EXPECT_EQ(*resp, c.response);
      }
      if (c.responseType == 3) {
        EXPECT_EQ((*resp)["name"], "TARNWICK");
      }
    }
    // The loop goes on: a Terminate Request still ends it cleanly.
    a.Send(json{{"id", 9}, {"type", 5}});
    std::optional<int> status = a.Wait();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0) << a.Stderr();
  }
}

// A control request that cannot be served ends the loop: its trace log,
// then whatever response it still gets, then the panic line and status 2.
TEST(ControlRequests, FailuresEndThePluginWithTheirChain) {
  struct Case {
    const char* name;
    std::string body;
    std::string request;           // display name in the first trace log
    std::optional<json> response;  // sent before the end, if any
    std::string chain;             // the panic line after kHandleFailed
  };
  const std::string mismatch =
      "Zureva agent 2 protocol version 6.4.1 does not match plugins "
      "'TARNWICK' protocol version 6.4.0.";
  const Case cases[] = {
      {"register, other protocol version", R"({"id":4,"type":2,"version":"6.4.1"})",
       "Register Request", json{{"id", 4}, {"type", 3}, {"name", ""}, {"error", mismatch}},
       "failed to register plugin: failed to check version: " + mismatch},
      {"register, version not text", R"({"id":4,"type":2,"version":6.4})", "Register Request",
       std::nullopt, "failed to register plugin: failed to unmarshal register request body: "},
      {"validate, private options beyond double", R"({"id":3,"type":9,"private_options":1e999})",
       "Validate Request", std::nullopt,
       "failed to validate config: failed to unmarshal validate request body: json: cannot "
       "unmarshal number 1e999 into a value of type float64."},
      {"configure, global options as text", R"({"id":5,"type":8,"global_options":"x"})",
       "Configure Request", std::nullopt,
       "failed to configure plugin: failed to unmarshal configure request body: "},
      {"period request", R"({"id":1,"type":11})", "Period Request", std::nullopt,
       "unknown request recivied: 11."},
      {"type 0", R"({"id":1,"type":0})", "", std::nullopt, "unknown request recivied: 0."},
      {"type 13", R"({"id":1,"type":13})", "", std::nullopt, "unknown request recivied: 13."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAgent a;
    a.StartWithSocketArg();
    ASSERT_TRUE(a.Accept()) << a.Stderr();
    a.Send(0, c.body);
    EXPECT_EQ(a.Next(), Log(5, Executing(c.request)));
    if (c.response) {
      EXPECT_EQ(a.Next(), *c.response);
    }
    std::optional<int> status = a.Wait();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 2);
    const std::string err = a.Stderr();
    const std::string line = err.substr(0, err.find('\n'));
    const std::string want = kHandleFailed + c.chain;
    if (c.chain.back() == '.') {
      EXPECT_EQ(line, want);
    } else {
      // The codec's own text follows; only its place in the chain is pinned.
      EXPECT_EQ(line.rfind(want, 0), 0u) << line;
      EXPECT_GT(line.size(), want.size()) << line;
      EXPECT_EQ(line.back(), '.') << line;
    }
  }
}

}  // namespace
}  // namespace tarnwick::testing
