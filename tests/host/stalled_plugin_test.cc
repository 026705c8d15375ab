// A plugin that stops in the middle of a frame cannot hold tarnwick-host:
// the wait for the rest of the frame has the same deadline as the wait for
// its first byte, and the host says what happened.
#include <gtest/gtest.h>

#include <chrono>

#include "host/host_fixture.h"

namespace tarnwick::testing {
namespace {

using StalledPluginTest = HostTest;

std::string StallingPlugin() { return std::string(TARNWICK_BINARY_DIR) + "/tests/stalling-plugin"; }

TEST_F(StalledPluginTest, GivesUpAtTheDeadlineWithTheReason) {
  struct Case {
    const char* name;
    const char* stallAt;
  };
  const Case cases[] = {
      {"in the header", "header"},
      {"in the body", "body"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    HostRun r = Run({"--plugin", StallingPlugin(), "tarnwick.show"}, {{"STALL_AT", c.stallAt}});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The register request's ten seconds, then the five the plugin gets
    // to end; far less than the minute after which a run counts as hung.
    EXPECT_LT(seconds, 40.0);
    EXPECT_EQ(r.exitStatus, 2) << r.err;
    EXPECT_NE(r.err.find("tarnwick-host: the plugin did not answer the register request within "
                         "10s (it stopped in the middle of a frame)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace tarnwick::testing
