// tarnwick-host's load mode when the threads it asks for cannot be had:
// run as an unprivileged user under a process limit far below the
// concurrency, it says so and exits with a failure status, leaving neither
// its private directory nor a process behind (it used to abort).
//
// Needs root: the process limit binds only an unprivileged user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/fake_agent.h"
#include "support/public_dir.h"
#include "support/test_user.h"
#include "support/tool_processes.h"

namespace tarnwick::testing {
namespace {

using namespace std::chrono_literals;

std::string HostProgram() {
  return std::string(TARNWICK_BINARY_DIR) + "/tools/tarnwick-host/tarnwick-host";
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(HostThreads, ConcurrencyBeyondTheThreadsToBeHadIsAClearFailure) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the limit is put on the test user";
  std::string why;
  std::optional<UserIds> user = TestUser(&why);
  ASSERT_TRUE(user) << why;
  PublicDir dir;
  const std::string host = dir.CopyProgram(HostProgram(), "tarnwick-host");
  const std::string plugin = dir.CopyProgram(PluginBinary(), "tarnwick");
  const std::string sim = dir.CopyProgram(SimToolBinary(), "azcmagent-sim");
  ASSERT_FALSE(host.empty() || plugin.empty() || sim.empty());
  const std::string conf = dir.Write("agent.conf",
                                     "Plugins.TARNWICK.Binary=" + sim +
                                         "\nPlugins.TARNWICK.UseSudo=false\n"
                                         "Plugins.TARNWICK.Timeout=10\n",
                                     0644);
  // The host's TMPDIR, where its private directory goes: the user's own.
  const std::string tmp = dir.path() + "/tmp";
  ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
  ASSERT_EQ(::chown(tmp.c_str(), user->uid, user->gid), 0);
  const std::string out = dir.path() + "/out";
  const std::string err = dir.path() + "/err";

  const pid_t pid = ::fork();
  if (pid == 0) {
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(120);
    // Room for the host, the plugin and a few threads and runs, far
    // fewer than the 200 threads the direct runs ask for.
    const rlimit few{24, 24};
    if (::setrlimit(RLIMIT_NPROC, &few) != 0 || !BecomeUser(*user)) ::_exit(121);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    ::execl(host.c_str(), host.c_str(), "--plugin", plugin.c_str(), "-c", conf.c_str(), "--repeat",
            "200", "--concurrency", "200", "tarnwick.show", static_cast<char*>(nullptr));
    ::_exit(122);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  bool ended = false;
  for (const auto until = std::chrono::steady_clock::now() + 60s;
       std::chrono::steady_clock::now() < until;) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(ended) << "tarnwick-host hung";
  const std::string errText = ReadAll(err);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << errText;
  EXPECT_TRUE(WEXITSTATUS(status) == 1 || WEXITSTATUS(status) == 2) << WEXITSTATUS(status);
  EXPECT_NE(errText.find("tarnwick-host: cannot start 200 threads to run the tool 200 at a time: "
                         "only "),
            std::string::npos)
      << errText;
  EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "the private directory was left behind";
  EXPECT_TRUE(NoProcessNamingWithin(dir.path(), 2s))
      << "left running: " << ::testing::PrintToString(ProcessesNaming(dir.path()));
  ProcessSweeper sweeper(dir.path());
}

}  // namespace
}  // namespace tarnwick::testing
