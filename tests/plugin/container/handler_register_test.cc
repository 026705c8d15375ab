// The Register Response and the end of the loop when the agent speaks
// another protocol version: every text names the plugin by the name the
// handler was given, whatever that name is.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "error/error.h"
#include "plugin/base.h"
#include "plugin/container/handler_run.h"

namespace tarnwick::container {
namespace {

using nlohmann::json;

// A plugin with only the Exporter interface, which is enough for RegisterMetrics to accept it.
// Export returns an empty result because neither test sends an Export Request.
struct Exports : plugin::Base, plugin::Exporter {
  plugin::ExportResult Export(const std::string&, const std::vector<std::string>&,
                              plugin::ContextProvider&) override {
    return {};
  }
};

// The first Register Response after a Register Request with `version`.
json RegisterResponse(testing::HandlerRun& run, const std::string& version) {
  // Id 7 must come back in the response. Frames of other types, such as the type 1 log records the
  // handler sends while serving, are skipped until one of type 3 arrives.
  run.Send({{"id", 7}, {"type", 2}, {"version", version}});
  // Next yields null at the end of the stream, or after 10 s without a frame, and that ends the
  // search.
  for (json frame = run.Next(); !frame.is_null(); frame = run.Next()) {
    if (frame["type"] == 3) return frame;
  }
  // The failure is non-fatal, so the caller's comparison with null also fails and the remaining
  // cases still run.
  ADD_FAILURE() << "no Register Response";
  return nullptr;
}

TEST(HandlerRegister, VersionMismatchNamesTheHandlersPlugin) {
  struct Case {
    const char* plugin;
    const char* version;
  };
  // Every version differs from 6.4.0 as text, including a trailing blank and an empty string.
  const Case cases[] = {
      {"TARNWICK", "6.4.1"}, {"Other", "6.4.1"}, {"Other", "6.4"},
      {"Other", "6.4.0 "},   {"Other", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.plugin) + " / " + c.version);
    Exports plugin;
    testing::HandlerRun run;
    ASSERT_EQ(run.registry().RegisterMetrics(&plugin, c.plugin, {"p.key", "A key."}), nullptr);
    ASSERT_TRUE(run.Start(c.plugin));
    // The version is inserted exactly as sent, so "6.4.0 " keeps its blank and "" leaves two
    // blanks before "does".
    const std::string mismatch = std::string("Zureva agent 2 protocol version ") + c.version +
                                 " does not match plugins '" + c.plugin +
                                 "' protocol version 6.4.0.";
    // A refused registration answers with an empty name and the error text, and carries no metrics
    // or interfaces.
    EXPECT_EQ(RegisterResponse(run, c.version),
              (json{{"id", 7}, {"type", 3}, {"name", ""}, {"error", mismatch}}));
    // Execute then returns on its own, within Result's default 10 s, with the same text under
    // three prefixes.
    const std::optional<error::Error> result = run.Result();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(error::Text(*result),
              "Failed to handle request: failed to register plugin: failed to check version: " +
                  mismatch);
  }
}

TEST(HandlerRegister, MatchingVersionAnswersWithTheHandlersName) {
  for (const char* name : {"TARNWICK", "Other"}) {
    SCOPED_TRACE(name);
    Exports plugin;
    testing::HandlerRun run;
    ASSERT_EQ(run.registry().RegisterMetrics(&plugin, name, {"p.key", "A key."}), nullptr);
    ASSERT_TRUE(run.Start(name));
    // A matching version answers with the handler's name, the registered key and description as
    // one flat list, and interfaces 1 for this Exporter-only plugin.
    EXPECT_EQ(RegisterResponse(run, "6.4.0"), (json{{"id", 7},
                                                    {"type", 3},
                                                    {"name", name},
                                                    {"metrics", {"p.key", "A key."}},
                                                    {"interfaces", 1}}));
    // Getting no result within 100 ms shows Execute is still serving. The HandlerRun destructor
    // later ends it with a Terminate Request.
    EXPECT_EQ(run.Result(std::chrono::milliseconds(100)), std::nullopt) << "the loop goes on";
  }
}

}  // namespace
}  // namespace tarnwick::container
