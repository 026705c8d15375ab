// EndAllChildren, for the end of the process: it kills the children that
// run and refuses every later start. It cannot be undone and acts on the
// whole process, so it is called in a child process of the test's own (a
// death test), never in the test program itself.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

#include "process/subprocess.h"

namespace tarnwick::process {
namespace {

using namespace std::chrono_literals;
using End = RunResult::End;

// Number of descriptors open in this process.
int OpenDescriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int n = 0;
  while (::readdir(dir) != nullptr) ++n;
  ::closedir(dir);
  return n;
}

// True when this process has no child, running or unreaped.
bool NoChildren() {
  siginfo_t info{};
  return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
}

// The death test's body: writes what went wrong to standard error and
// exits with status 0 only when nothing did.
[[noreturn]] void EndAllChildrenThenStartAgain() {
  std::string wrong;
  auto check = [&wrong](bool ok, const std::string& what) {
    if (!ok) wrong += what + "\n";
  };

  Subprocess running;
  check(running.Start("/bin/sh", {"sh", "-c", "sleep 30"}) == 0, "the first child did not start");
  EndAllChildren();
  if (running.pid() > 0) {
    RunResult r;
    running.Wait(SteadyClock::now() + 20s, &r);
    check(r.end == End::kSignaled && r.code == SIGKILL && !r.killed,
          "the running child was not killed at once");
  }

  check(NoChildren(), "a child is left before the late start");
  const int before = OpenDescriptors();
  Subprocess late;
  const int rc = late.Start("/bin/sh", {"sh", "-c", "exit 0"});
  check(rc == ECANCELED, "a late Start returned " + std::to_string(rc) + ", not ECANCELED");
  check(late.pid() == -1, "a late Start has a child");
  check(NoChildren(), "a late Start spawned a child");
  check(OpenDescriptors() == before, "a late Start left descriptors open");

  const RunResult run = RunProgram("/bin/true", {"true"}, SteadyClock::now() + 20s);
  check(run.end == End::kStartFailed && run.code == ECANCELED,
        "a late RunProgram did not fail with ECANCELED");
  check(NoChildren(), "a late RunProgram spawned a child");

  std::fputs(wrong.c_str(), stderr);
  std::fflush(stderr);
  ::_exit(wrong.empty() ? 0 : 1);
}

TEST(EndAllChildren, KillsRunningChildrenAndRefusesEveryLaterStart) {
  // The child process runs this test program afresh up to this statement,
  // so it holds no thread or child of another test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(EndAllChildrenThenStartAgain(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tarnwick::process
