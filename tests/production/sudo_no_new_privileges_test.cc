// An agent whose service may not gain privileges (systemd's
// NoNewPrivileges=yes, or a sandboxing setting that implies it) starts the
// plugin with the kernel's "no new privileges" flag, which every child
// inherits: sudo's set-user-ID bit then does nothing, whatever the sudoers
// rule says. The item error the agent shows must be README.md's row for it,
// so that the operator, and the set-up check, find its fix.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string_view>

#include "production/sudo_fixture.h"
#include "setup/troubleshooting.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;

// README.md's row for this cause: the one whose fix lifts the flag.
const host::TroubleshootingRow* NoNewPrivilegesRow() {
  for (const host::TroubleshootingRow& row : host::TroubleshootingRows()) {
    if (row.fix.find("NoNewPrivileges=no") != std::string_view::npos) return &row;
  }
  return nullptr;
}

TEST_F(SudoTest, NoNewPrivilegesFailsEveryItemWithReadmesRow) {
  const host::TroubleshootingRow* row = NoNewPrivilegesRow();
  ASSERT_NE(row, nullptr) << "README.md has no row whose fix says NoNewPrivileges=no";
  const std::string readmeText = host::PatternOf(row->errorText);

  // The rule is in place: without the flag the same plugin gets the value.
  ASSERT_FALSE(WriteTool("export AZCMAGENT_SIM_MODE=probe").empty());
  ASSERT_NO_FATAL_FAILURE(AllowTool(tool_));
  {
    PluginAsUser p;
    ASSERT_NO_FATAL_FAILURE(p.Start(plugin_, *user_, {}));
    ASSERT_NO_FATAL_FAILURE(p.Configure(tool_, "10"));
    ASSERT_TRUE(p.Ask(1, "tarnwick.show").response.contains("value"))
        << "the rule does not let the test user run the tool";
  }

  PluginAsUser p;
  ASSERT_NO_FATAL_FAILURE(p.Start(plugin_, *user_, {}, /*noNewPrivs=*/true));
  ASSERT_NO_FATAL_FAILURE(p.Configure(tool_, "10"));
  std::uint32_t id = 1;
  for (const std::string key : {"tarnwick.show", "tarnwick.check"}) {
    SCOPED_TRACE(key);
    const Answer a = p.Ask(id, key);
    // Byte for byte README's text: sudo's wording, both lines, is in it.
    EXPECT_EQ(a.response, (json{{"id", id}, {"type", 7}, {"error", readmeText}}));
    EXPECT_LT(a.seconds, 5.0) << "waited for the deadline";
    // The most specific row wins over the generic exit-status one, so the
    // set-up check would print this row's fix.
    const host::TroubleshootingRow* found = host::RowFor(a.response.value("error", ""));
    EXPECT_EQ(found == nullptr ? std::string_view() : found->errorText, row->errorText);
    ++id;
  }
}

}  // namespace
}  // namespace tarnwick::testing
