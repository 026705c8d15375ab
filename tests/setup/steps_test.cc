// The set-up check's steps that judge what they are given, in-process: the
// deadline against the agent's Timeout at its edges, and the start marker
// in the shapes the plugin leaves alone. (The runs of the whole check, in
// check_setup_test.cc, make each fault on a host as an operator would.)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <optional>

#include "setup/check_deadline.h"
#include "setup/check_marker.h"
#include "support/public_dir.h"

namespace tarnwick::testing {
namespace {

using namespace tarnwick::host;

TEST(StepsTest, DeadlineMustEndTheSudoGraceBeforeTheAgentsTimeout) {
  struct Case {
    const char* name;
    std::int64_t timeout;  // Plugins.TARNWICK.Timeout
    bool useSudo;
    std::optional<std::int64_t> agentTimeout;
    StepStatus status;
  };
  const Case cases[] = {
      {"one second to spare, with sudo", 29, true, 30, StepStatus::kOk},
      {"one second to spare, without", 29, false, 30, StepStatus::kOk},
      {"the same as the agent's", 30, true, 30, StepStatus::kProblem},
      {"above the agent's", 10, false, 3, StepStatus::kProblem},
      {"0: the agent's own", 0, false, 30, StepStatus::kProblem},
      {"negative: the agent's own", -5, true, 30, StepStatus::kProblem},
      {"a week", 604800, false, 30, StepStatus::kProblem},
      {"beyond any product", INT64_MAX, false, INT64_MAX - 1, StepStatus::kProblem},
      {"no agent Timeout known", 25, false, std::nullopt, StepStatus::kSkipped},
      {"an agent Timeout of 0", 25, false, 0, StepStatus::kSkipped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tarnwick::Options tool{"/opt/azcmagent/bin/azcmagent", c.useSudo, c.timeout};
    const StepResult r = CheckDeadline(tool, c.agentTimeout, "/etc/x.conf");
    EXPECT_EQ(r.step, "deadline");
    EXPECT_EQ(r.status, c.status) << r.detail;
    // A problem carries README.md's fix, whose row the text finds.
    EXPECT_EQ(r.fix.find("Set `Plugins.TARNWICK.Timeout` at least"),
              c.status == StepStatus::kProblem ? 0u : std::string::npos)
        << r.fix;
  }
}

TEST(StepsTest, MarkerThePluginLeavesAloneIsAProblem) {
  PublicDir dir;
  ASSERT_FALSE(dir.path().empty());
  const Account me{"me", ::geteuid(), ::getegid()};
  const std::string target = dir.Write("target", "x starting\n", 0644);
  ASSERT_FALSE(target.empty());
  struct Case {
    const char* name;
    std::string marker;
    StepStatus status;
    std::string detailHas;
  };
  const std::string link = dir.path() + "/link";
  const std::string second = dir.path() + "/second-name";
  const std::string directory = dir.path() + "/directory";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(::mkdir(directory.c_str(), 0755), 0);
  const Case cases[] = {
      {"none", dir.path() + "/absent", StepStatus::kSkipped, "has not started since"},
      {"the plugin's own", target, StepStatus::kOk, "the plugin last started then"},
      {"a symbolic link", link, StepStatus::kProblem, "it is a symbolic link"},
      {"a directory", directory, StepStatus::kProblem, "it is not a regular file"},
      // Made last: it gives the target a second name.
      {"a hard link", second, StepStatus::kProblem, "it has 2 names"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.marker == second) {
      ASSERT_EQ(::link(target.c_str(), second.c_str()), 0);
    }
    const StepResult r = CheckMarker(c.marker, std::nullopt, me, LocalAccounts{});
    EXPECT_EQ(r.status, c.status) << r.detail;
    EXPECT_NE(r.detail.find(c.detailHas), std::string::npos) << r.detail;
    if (c.status == StepStatus::kProblem) {
      EXPECT_NE(r.fix.find("Remove it as root (`rm " + c.marker + "`)"), std::string::npos)
          << r.fix;
    }
  }
}

}  // namespace
}  // namespace tarnwick::testing
