// Terminate while exports run, through the real plugin binary.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <string>

#include "e2e/export_fixture.h"
#include "support/proc.h"

namespace tarnwick::testing {
namespace {

// The script writes its own pid, then execs sleep, which keeps that pid. The file therefore names
// the sleeping process.
TEST_F(ExportTest, TerminateWhileExportsRunKillsTheirChildren) {
  StartPlugin();
  const std::string pidfile = agent.dir + "/pid";
  const std::string tool = Script("tool", "echo $$ > " + pidfile + "\nexec sleep 30\n");
  // A 60-second tool timeout keeps the plugin from killing the tool itself before Terminate.
  Configure(PrivateOptionsJson({{"Binary", tool}, {"UseSudo", "false"}, {"Timeout", "60"}}));
  Export(40, "tarnwick.show");
  // 0 means the pid file did not appear within 5 s.
  const pid_t child = ReadPidFile(pidfile, std::chrono::seconds(5));
  ASSERT_NE(child, 0);
  EXPECT_TRUE(Alive(child));
  const auto t0 = std::chrono::steady_clock::now();
  Terminate();
  // Terminate must return well before the 30-second sleep would end.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  EXPECT_TRUE(EndsWithin(child, std::chrono::seconds(2))) << "the tool outlived the plugin";
}

}  // namespace
}  // namespace tarnwick::testing
