// tarnwick-host owns what it starts: the private directory of the socket
// and the plugin, which takes the tool's runs with it. Every test checks
// that the directory is gone afterwards (see the fixture); this one checks
// an interrupted run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/host_fixture.h"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using LifecycleTest = HostTest;

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Processes (of this user) whose environment holds `entry` and whose
// command line holds `program`.
int processesWith(const std::string& entry, const std::string& program) {
  int n = 0;
  for (const fs::directory_entry& d : fs::directory_iterator("/proc")) {
    const std::string pid = d.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string env = readAll(d.path() / "environ");
    env.push_back('\0');
    if (env.find(entry + '\0') == std::string::npos) continue;
    if (readAll(d.path() / "cmdline").find(program) != std::string::npos) ++n;
  }
  return n;
}

// Waits up to `limit` for `done`.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

TEST_F(LifecycleTest, InterruptedRunLeavesNoProcessAndNoDirectory) {
  // A marker in the environment finds the tool the plugin runs for us.
  const std::string marker = "AZCMAGENT_SIM_MACHINE=" + fs::path(dir_).filename().string();
  const std::string conf = WriteConfig("agent.conf");
  const pid_t host = StartHost({"-c", conf, "--timeout", "60", "tarnwick.show"},
                               {{"AZCMAGENT_SIM_MODE", "sleep"},
                                {"AZCMAGENT_SIM_SLEEP_MS", "60000"},
                                {"AZCMAGENT_SIM_MACHINE", fs::path(dir_).filename().string()}});
  ASSERT_TRUE(eventually([&] { return processesWith(marker, "azcmagent-sim") == 1; }, 10s))
      << readAll(dir_ + "/host.err");

  // While it runs, the socket lives in a directory only its user can enter.
  const std::vector<fs::path> made{fs::directory_iterator(tmpDir_), fs::directory_iterator()};
  ASSERT_EQ(made.size(), 1u);
  struct stat st {};
  ASSERT_EQ(::stat(made[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  ASSERT_EQ(::kill(host, SIGTERM), 0);
  EXPECT_EQ(WaitHost(host), 128 + SIGTERM);
  EXPECT_TRUE(eventually([&] { return processesWith(marker, "") == 0; }, 10s))
      << "the plugin or the tool outlived the host";
}

}  // namespace
}  // namespace tarnwick::testing
