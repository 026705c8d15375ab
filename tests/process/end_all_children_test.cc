// EndAllChildren, for the end of the process: it stops the children that
// run, each as its deadline would, and refuses every later start. It cannot be undone and acts on
// the whole process, so it is called in a child process of the test's own (a death test), never in
// the test program itself.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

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

  // Without a SIGTERM's grace a child is killed at once; with one it is
  // asked first, and one that does not end on SIGTERM is killed when the
  // grace is over. The grace is spent once for all: two children that
  // ignore SIGTERM, with a grace of a second each, hold the end for about a
  // second, not two.
  struct Case {
    const char* name;
    const char* script;
    std::chrono::milliseconds termGrace;
    int signal;  // the child's end
  };
  const Case cases[] = {
      {"no grace", "sleep 30", 0ms, SIGKILL},
      {"ends on SIGTERM", "exec sleep 30", 1000ms, SIGTERM},
      {"ignores SIGTERM", "trap '' TERM; echo started; sleep 30", 1000ms, SIGKILL},
      {"ignores SIGTERM too", "trap '' TERM; echo started; sleep 30", 1000ms, SIGKILL},
  };
  constexpr std::size_t kCases = sizeof cases / sizeof cases[0];
  Subprocess running[kCases];
  for (std::size_t i = 0; i < kCases; ++i) {
    check(running[i].Start("/bin/sh", {"sh", "-c", cases[i].script},
                           {.termGrace = cases[i].termGrace}) == 0,
          std::string(cases[i].name) + ": did not start");
  }
  // The traps are set once the shells have written their line.
  ::usleep(300 * 1000);
  const auto start = SteadyClock::now();
  const std::vector<StrandedRun> stranded = EndAllChildren();
  const double took = std::chrono::duration<double>(SteadyClock::now() - start).count();
  std::printf("EndAllChildren took %.3f s for %zu children\n", took, kCases);
  check(took >= 0.9 && took < 1.9, "the graces were not spent once: " + std::to_string(took));
  // Our own children are never out of reach.
  check(stranded.empty(), "children of this process reported as out of reach");
  for (std::size_t i = 0; i < kCases; ++i) {
    if (running[i].pid() <= 0) continue;
    RunResult r;
    running[i].Wait(SteadyClock::now() + 20s, &r);
    check(r.end == End::kSignaled && r.code == cases[i].signal && !r.killed,
          std::string(cases[i].name) + ": ended by " + std::to_string(r.code));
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
