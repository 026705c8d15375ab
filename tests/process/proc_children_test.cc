#include "process/proc_children.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace tarnwick::process {
namespace {

// Forks a child that takes the command name `name`, says so on a pipe and
// waits to be killed.
pid_t ForkNamed(const char* name) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_NAME, name);
    (void)!::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char c;
  (void)!::read(ready[0], &c, 1);
  ::close(ready[0]);
  return pid;
}

// Every child is listed, and only children: one whose name holds the
// characters that frame the name in /proc/<pid>/stat is read right.
TEST(ChildrenOf, ListsEveryChildAndNoOtherProcess) {
  const pid_t plain = ForkNamed("plain");
  const pid_t tricky = ForkNamed("x) S 1 (y");
  ASSERT_GT(plain, 0);
  ASSERT_GT(tricky, 0);

  std::vector<pid_t> children = ChildrenOf(::getpid());
  std::sort(children.begin(), children.end());
  std::vector<pid_t> want{plain, tricky};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(children, want);
  EXPECT_EQ(ChildrenOf(plain), std::vector<pid_t>{});

  for (pid_t pid : {plain, tricky}) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

}  // namespace
}  // namespace tarnwick::process
