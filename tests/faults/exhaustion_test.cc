// Running out of descriptors or processes during a burst of exports: each
// export that cannot start its tool is answered with the reason, and the
// plugin goes on answering once the shortage is over. The limits are put on
// the running plugin from outside (prlimit), after its start-up has raised
// its own descriptor limit. Only soft limits change, so that they can be put
// back without privileges.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "support/plugin_session.h"
#include "support/proc.h"
#include "support/public_dir.h"
#include "support/test_user.h"

namespace tarnwick::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Sets the soft limit of `resource` for `pid` and returns the old one. A
// helper process does it, as the user `as` when given: without
// CAP_SYS_RESOURCE only a process of the same user may change another's
// limits.
rlim_t LimitSoft(pid_t pid, int resource, rlim_t soft, const UserIds* as = nullptr) {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  const pid_t helper = ::fork();
  if (helper == 0) {
    if (as != nullptr && !BecomeUser(*as)) ::_exit(1);
    const auto r = static_cast<__rlimit_resource>(resource);
    rlimit limits{};
    if (::prlimit(pid, r, nullptr, &limits) != 0) ::_exit(2);
    const rlim_t old = limits.rlim_cur;
    limits.rlim_cur = soft;
    if (::prlimit(pid, r, &limits, nullptr) != 0) ::_exit(3);
    if (::write(fds[1], &old, sizeof old) != sizeof old) ::_exit(4);
    ::_exit(0);
  }
  ::close(fds[1]);
  int status = -1;
  ::waitpid(helper, &status, 0);
  rlim_t old = 0;
  EXPECT_EQ(::read(fds[0], &old, sizeof old), static_cast<ssize_t>(sizeof old));
  ::close(fds[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "prlimit failed, step " << WEXITSTATUS(status);
  return old;
}

// Sends `n` exports at once (ids from `first`) and expects each answered
// with `error`.
void ExpectBurstRefused(PluginSession& s, std::uint32_t first, int n, const std::string& error) {
  for (int i = 0; i < n; ++i) s.Export(first + static_cast<std::uint32_t>(i));
  const auto got = s.Responses(n, 30s);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(n));
  for (const auto& [id, r] : got) {
    EXPECT_EQ(r, (json{{"id", id}, {"type", 7}, {"error", error}}));
  }
}

void ExpectServed(PluginSession& s, std::uint32_t id) {
  s.Export(id);
  const auto got = s.Responses(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got.at(id), (json{{"id", id}, {"type", 7}, {"value", "ok\n"}}));
}

TEST(Exhaustion, DescriptorsRunOutDuringABurst) {
  if (BuiltWith("undefined")) {
    GTEST_SKIP() << "UBSan's vptr check opens a pipe to inspect memory; without a free "
                    "descriptor it reports every virtual call as invalid";
  }
  PluginSession s;
  ASSERT_NO_FATAL_FAILURE(s.StartPlugin());
  const std::string tool = s.Script("tool", "echo ok\n");
  ASSERT_NO_FATAL_FAILURE(s.Configure(tool));
  ASSERT_NO_FATAL_FAILURE(ExpectServed(s, 1));
  const pid_t pid = s.agent.pid();
  const int fdsBefore = CountFds(pid);
  const std::string refused =
      "TARNWICK command failed: fork/exec " + tool + ": too many open files (stderr: )";

  // Room for no new descriptor, then for one pipe of the two a run needs.
  // (With more room the run starts, and the tool inherits the shortage.)
  for (const int room : {0, 2}) {
    SCOPED_TRACE("room for " + std::to_string(room) + " descriptors");
    const rlim_t old = LimitSoft(pid, RLIMIT_NOFILE, static_cast<rlim_t>(LowestFreeFd(pid) + room));
    const std::uint32_t first = 100 + static_cast<std::uint32_t>(room) * 100;
    if (room == 0) {
      ASSERT_NO_FATAL_FAILURE(ExpectBurstRefused(s, first, 50, refused));
    } else {
      // One at a time, so that each run meets exactly this much room.
      for (std::uint32_t i = 0; i < 5; ++i) {
        ASSERT_NO_FATAL_FAILURE(ExpectBurstRefused(s, first + i, 1, refused));
      }
    }
    LimitSoft(pid, RLIMIT_NOFILE, old);
    ASSERT_NO_FATAL_FAILURE(ExpectServed(s, first + 99));
  }
  EXPECT_EQ(CountFds(pid), fdsBefore) << "a refused run kept a descriptor";
  s.Terminate();
}

TEST(Exhaustion, ProcessesRunOutDuringABurst) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to run the plugin as a dedicated user: RLIMIT_NPROC counts every "
                    "process of the user running the tests, and the superuser is not bound by it";
  }
  std::string why;
  const std::optional<UserIds> user = TestUser(&why);
  ASSERT_TRUE(user) << why;
  // The plugin's user may not be able to enter the build tree.
  PublicDir programs;
  const std::string plugin = programs.CopyProgram(PluginBinary(), "tarnwick");
  ASSERT_FALSE(plugin.empty()) << "could not copy the plugin to " << programs.path();

  PluginSession s;
  // The plugin's user must reach the socket and run the tool.
  ASSERT_EQ(::chmod(s.agent.dir.c_str(), 0711), 0);
  ASSERT_EQ(::chmod(s.agent.socket_path.c_str(), 0666), 0);
  const std::string tool = s.Script("tool", "echo ok\n");
  const std::string errPath = s.agent.dir + "/stderr";
  PluginProcess::Options options;
  options.user = &*user;
  options.program = plugin;
  options.stderrPath = errPath;
  PluginProcess process(s.agent.socket_path, options);
  ASSERT_TRUE(s.agent.Accept()) << "plugin not connected: " << s.agent.Stderr();
  ASSERT_NO_FATAL_FAILURE(s.Configure(tool));
  ASSERT_NO_FATAL_FAILURE(ExpectServed(s, 1));

  // No room for another thread or process: export tasks reuse an idle
  // thread or are served on the request loop, and no run can start.
  std::this_thread::sleep_for(100ms);  // the served export's task has finished
  const int threads = ReadStatus(process.pid())->threads;
  const rlim_t old = LimitSoft(process.pid(), RLIMIT_NPROC, static_cast<rlim_t>(threads), &*user);
  ASSERT_NO_FATAL_FAILURE(ExpectBurstRefused(s, 100, 20,
                                             "TARNWICK command failed: fork/exec " + tool +
                                                 ": resource temporarily unavailable (stderr: )"));
  LimitSoft(process.pid(), RLIMIT_NPROC, old, &*user);
  ASSERT_NO_FATAL_FAILURE(ExpectServed(s, 200));

  s.agent.Send(json{{"id", 99}, {"type", 5}});
  const std::optional<int> status = process.Wait(10s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

}  // namespace
}  // namespace tarnwick::testing
