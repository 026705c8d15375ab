// The trace record that opens the serving of every request names the
// request's type as the agent reads it: each type code's display name,
// which ends in Request or Response, followed by the word request; a code
// without a name leaves two blanks.
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "plugin/base.h"
#include "plugin/container/handler_run.h"

namespace tarnwick::container {
namespace {

using nlohmann::json;

struct Quiet : plugin::Base, plugin::Exporter, plugin::Configurator {
  plugin::ExportResult Export(const std::string&, const std::vector<std::string>&,
                              plugin::ContextProvider&) override {
    return {};
  }
  void Configure(const plugin::GlobalOptions*, const types::JsonValue&) override {}
  error::Error Validate(const types::JsonValue&) override { return nullptr; }
};

TEST(HandlerTrace, NamesEveryTypeCodeAsTheAgentReadsIt) {
  struct Case {
    std::uint32_t code;
    const char* trace;
  };
  const Case cases[] = {
      {0, "plugin Q executing  request"},
      {1, "plugin Q executing Log Request request"},
      {2, "plugin Q executing Register Request request"},
      {3, "plugin Q executing Register Response request"},
      {4, "plugin Q executing Start Request request"},
      {5, "plugin Q executing Terminate Request request"},
      {6, "plugin Q executing Export Request request"},
      {7, "plugin Q executing Export Response request"},
      {8, "plugin Q executing Configure Request request"},
      {9, "plugin Q executing Validate Request request"},
      {10, "plugin Q executing Validate Response request"},
      {11, "plugin Q executing Period Request request"},
      {12, "plugin Q executing Period Response request"},
      {13, "plugin Q executing  request"},
      {4294967295u, "plugin Q executing  request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Quiet plugin;
    testing::HandlerRun run;
    ASSERT_EQ(run.registry().RegisterMetrics(&plugin, "Q", {"q.key", "A key."}), nullptr);
    ASSERT_TRUE(run.Start("Q"));
    ASSERT_TRUE(run.Send({{"id", 1}, {"type", c.code}}));
    EXPECT_EQ(run.Next(), (json{{"id", 0}, {"type", 1}, {"severity", 5}, {"message", c.trace}}));
  }
}

}  // namespace
}  // namespace tarnwick::container
