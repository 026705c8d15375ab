#include "process/subprocess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "process/look_path.h"
#include "process/signal_text.h"
#include "support/dirty_inheritance.h"

namespace tarnwick::process {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using End = RunResult::End;

RunResult Shell(const std::string& script, std::chrono::milliseconds limit = 20s) {
  return RunProgram("/bin/sh", {"sh", "-c", script}, SteadyClock::now() + limit);
}

double SecondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// Every test must leave no child behind, running or unreaped.
class SubprocessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tarnwick-subprocess-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    int status;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << "a child is left";
    EXPECT_EQ(errno, ECHILD);
    fs::remove_all(dir_);
  }

  std::string WriteFile(const std::string& name, const std::string& content, mode_t mode) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << content;
    ::chmod(path.c_str(), mode);
    return path;
  }

  std::string dir_;
};

TEST_F(SubprocessTest, ReportsHowTheChildEnded) {
  struct Case {
    const char* name;
    std::string script;
    End end;
    int code;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"output kept byte for byte", "printf 'a\\r\\nb'", End::kExited, 0, "a\r\nb", ""},
      {"streams kept apart", "echo out; echo err >&2; echo out2", End::kExited, 0, "out\nout2\n",
       "err\n"},
      {"exit status", "echo oops >&2; exit 3", End::kExited, 3, "", "oops\n"},
      {"exit status 255", "exit 255", End::kExited, 255, "", ""},
      {"killed by a signal", "kill -TERM $$", End::kSignaled, SIGTERM, "", ""},
      {"standard input is empty", "cat; echo done", End::kExited, 0, "done\n", ""},
      {"pipes closed early, exit awaited", "exec >&- 2>&-; sleep 0.2; exit 4", End::kExited, 4, "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = Shell(c.script);
    EXPECT_EQ(r.end, c.end);
    EXPECT_EQ(r.code, c.code);
    EXPECT_FALSE(r.coreDumped);
    EXPECT_FALSE(r.killed);
    EXPECT_EQ(r.stdoutBytes, c.out);
    EXPECT_EQ(r.stderrBytes, c.err);
    EXPECT_EQ(r.Success(), c.end == End::kExited && c.code == 0);
  }
}

// A child that fills its standard error before writing standard output
// stalls a reader that waits for one stream to end before reading the other.
TEST_F(SubprocessTest, CollectsBothLargeStreamsAtOnce) {
  const RunResult r =
      Shell("head -c 3000000 /dev/zero | tr '\\0' e >&2; head -c 5000000 /dev/zero | tr '\\0' o");
  ASSERT_EQ(r.end, End::kExited);
  EXPECT_EQ(r.stdoutBytes.size(), 5'000'000u);
  EXPECT_EQ(r.stderrBytes.size(), 3'000'000u);
  EXPECT_TRUE(r.stdoutBytes == std::string(5'000'000, 'o'));
  EXPECT_TRUE(r.stderrBytes == std::string(3'000'000, 'e'));
}

TEST_F(SubprocessTest, ReportsWhatCouldNotStart) {
  const std::string noExec = WriteFile("plain", "#!/bin/sh\necho hi\n", 0644);
  const std::string noShebang = WriteFile("noshebang", "echo hi\n", 0755);
  struct Case {
    const char* name;
    std::string program;
    End end;
    int code;
    std::string path;
  };
  const Case cases[] = {
      {"name not on PATH", "tarnwick-no-such-program", End::kNotFound, 0,
       "tarnwick-no-such-program"},
      {"missing path", dir_ + "/missing", End::kStartFailed, ENOENT, dir_ + "/missing"},
      {"directory", dir_, End::kStartFailed, EACCES, dir_},
      {"no execute permission", noExec, End::kStartFailed, EACCES, noExec},
      {"no interpreter line", noShebang, End::kStartFailed, ENOEXEC, noShebang},
      {"NUL in the path", std::string("/bin/true\0x", 11), End::kStartFailed, EINVAL,
       std::string("/bin/true\0x", 11)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = RunProgram(c.program, {"prog"}, SteadyClock::now() + 10s);
    EXPECT_EQ(r.end, c.end);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.path, c.path);
    EXPECT_FALSE(r.Success());
  }
}

TEST_F(SubprocessTest, SearchesPathForBareNames) {
  const RunResult r =
      RunProgram("sh", {"sh", "-c", "printf '%s' \"$0\""}, SteadyClock::now() + 10s);
  ASSERT_EQ(r.end, End::kExited);
  // argv[0] is handed over as written, not as found.
  EXPECT_EQ(r.stdoutBytes, "sh");
  EXPECT_EQ(r.path, *LookPath("sh"));
  EXPECT_EQ(r.path.front(), '/');
}

TEST_F(SubprocessTest, NotStartedWhenTheDeadlineHasPassed) {
  const RunResult r = RunProgram("/bin/true", {"true"}, SteadyClock::now() - 1ms);
  EXPECT_EQ(r.end, End::kNotStarted);
  EXPECT_FALSE(r.Success());
}

TEST_F(SubprocessTest, KillsTheChildAtTheDeadline) {
  const auto start = SteadyClock::now();
  const RunResult r = Shell("echo partial; exec sleep 30", 300ms);
  EXPECT_LT(SecondsSince(start), 5.0);
  EXPECT_TRUE(r.killed);
  EXPECT_EQ(r.end, End::kSignaled);
  EXPECT_EQ(r.code, SIGKILL);
  EXPECT_EQ(r.stdoutBytes, "partial\n");
  EXPECT_FALSE(r.Success());
}

// The whole group is killed: a descendant in it cannot hold the pipes, so
// the run ends long before a generous grace runs out.
TEST_F(SubprocessTest, KillsDescendantsInTheGroup) {
  Subprocess child;
  ASSERT_EQ(child.Start("/bin/sh", {"sh", "-c", "sleep 30 & echo started"}, {.pipeGrace = 20s}), 0);
  const auto start = SteadyClock::now();
  RunResult r;
  child.Wait(start + 300ms, &r);
  EXPECT_LT(SecondsSince(start), 10.0);
  EXPECT_TRUE(r.killed);
  EXPECT_EQ(r.stdoutBytes, "started\n");
  // The shell itself had ended well before the deadline; the run still
  // failed because its output was not complete by then.
  EXPECT_EQ(r.end, End::kExited);
  EXPECT_FALSE(r.Success());
}

// A descendant outside the group (as a tool under a setuid sudo would be)
// survives the kill and keeps the pipes: the run gives up on them after the
// grace.
TEST_F(SubprocessTest, GivesUpOnPipesHeldOutsideTheGroup) {
  Subprocess child;
  ASSERT_EQ(child.Start("/bin/sh", {"sh", "-c", "setsid sleep 30 & echo $!"}, {.pipeGrace = 300ms}),
            0);
  const auto start = SteadyClock::now();
  RunResult r;
  child.Wait(start + 300ms, &r);
  const double took = SecondsSince(start);
  EXPECT_GE(took, 0.6);
  EXPECT_LT(took, 5.0);
  EXPECT_TRUE(r.killed);
  EXPECT_FALSE(r.Success());
  const pid_t escaped = std::atoi(r.stdoutBytes.c_str());
  ASSERT_GT(escaped, 1);
  ::kill(escaped, SIGKILL);
}

// With a SIGTERM's grace, as for sudo, the child is asked to end first.
// One that obeys ends on SIGTERM without waiting out the grace; one that
// ignores it is killed once the grace is over; one that has ended already
// is not waited for. Children this process can still signal are not
// reported as out of reach: the kill of the group ends them.
TEST_F(SubprocessTest, AsksTheChildToEndBeforeTheKill) {
  struct Case {
    const char* name;
    std::string script;
    End end;
    int code;
    double minTook;  // seconds, for a deadline of 300 ms and a grace of 2 s
    double maxTook;
  };
  const Case cases[] = {
      {"ends on SIGTERM", "echo started; exec sleep 30", End::kSignaled, SIGTERM, 0.3, 1.8},
      {"ignores SIGTERM", "trap '' TERM; echo started; sleep 30", End::kSignaled, SIGKILL, 2.3,
       8.0},
      {"ended before the deadline, its group holding the pipes", "sleep 30 & echo started",
       End::kExited, 0, 0.3, 1.8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Subprocess child;
    ASSERT_EQ(child.Start("/bin/sh", {"sh", "-c", c.script}, {.termGrace = 2s, .pipeGrace = 20s}),
              0);
    const auto start = SteadyClock::now();
    RunResult r;
    child.Wait(start + 300ms, &r);
    const double took = SecondsSince(start);
    EXPECT_GE(took, c.minTook);
    EXPECT_LT(took, c.maxTook);
    EXPECT_TRUE(r.killed);
    EXPECT_EQ(r.end, c.end);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.stdoutBytes, "started\n");
    EXPECT_EQ(r.beyondReach, std::vector<pid_t>{});
  }
}

TEST_F(SubprocessTest, ChildStartsClean) {
  RunResult masks;
  RunResult rest;
  {
    tarnwick::testing::ScopedDirtyInheritance dirty;
    ASSERT_TRUE(dirty.ok());
    // The signal state is read by the program the shell becomes, from its
    // own status: a shell briefly blocks every signal while it forks, so
    // reading the shell's status from one of its children races with that.
    masks = Shell("exec grep -E '^Sig(Blk|Ign):' /proc/self/status");
    rest = Shell("cut -d' ' -f5 /proc/$$/stat; echo $$; ls /proc/$$/fd; readlink /proc/$$/fd/0");
  }

  ASSERT_EQ(masks.end, End::kExited) << masks.stderrBytes;
  EXPECT_EQ(masks.stdoutBytes, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");

  ASSERT_EQ(rest.end, End::kExited) << rest.stderrBytes;
  std::vector<std::string> lines;
  std::string line;
  for (char ch : rest.stdoutBytes) {
    if (ch == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += ch;
    }
  }
  ASSERT_EQ(lines.size(), 6u) << rest.stdoutBytes;
  EXPECT_EQ(lines[0], lines[1]) << "the child leads its own process group";
  EXPECT_EQ(lines[2] + lines[3] + lines[4], "012");
  EXPECT_EQ(lines[5], "/dev/null");
}

TEST_F(SubprocessTest, OwnerKillsAndReapsARunningChild) {
  pid_t pid;
  {
    Subprocess child;
    ASSERT_EQ(child.Start("/bin/sh", {"sh", "-c", "sleep 30"}), 0);
    pid = child.pid();
    ASSERT_GT(pid, 0);
  }
  // Reaped already: no such child any more.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(SubprocessTest, KillAllChildrenEndsRunningChildren) {
  Subprocess first;
  Subprocess second;
  ASSERT_EQ(first.Start("/bin/sh", {"sh", "-c", "sleep 30"}), 0);
  ASSERT_EQ(second.Start("/bin/sh", {"sh", "-c", "sleep 30 & wait"}), 0);
  KillAllChildren();
  for (Subprocess* child : {&first, &second}) {
    RunResult r;
    child->Wait(SteadyClock::now() + 20s, &r);
    EXPECT_EQ(r.end, End::kSignaled);
    EXPECT_EQ(r.code, SIGKILL);
    EXPECT_FALSE(r.killed) << "not the deadline's doing";
  }
}

TEST(DeadlineAfter, SaturatesInsteadOfOverflowing) {
  const auto before = SteadyClock::now();
  EXPECT_EQ(DeadlineAfter(types::Duration{std::numeric_limits<std::int64_t>::max()}),
            SteadyClock::time_point::max());
  const auto soon = DeadlineAfter(types::Duration::Seconds(2));
  EXPECT_GE(soon, before + 2s);
  EXPECT_LT(soon, SteadyClock::now() + 2s + 1ms);
}

TEST(LookPathIn, FindsTheFirstExecutableRegularFile) {
  char tmpl[] = "/tmp/tarnwick-lookpath-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  for (const char* sub : {"a", "b", "c", "c/tool"}) fs::create_directory(dir + "/" + sub);
  std::ofstream(dir + "/a/tool") << "#!/bin/sh\n";
  ::chmod((dir + "/a/tool").c_str(), 0644);  // not executable: skipped
  std::ofstream(dir + "/b/tool") << "#!/bin/sh\n";
  ::chmod((dir + "/b/tool").c_str(), 0755);
  const std::string cwd = fs::current_path();
  fs::current_path(dir + "/b");

  struct Case {
    const char* name;
    std::string pathList;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"first match", dir + "/c:" + dir + "/a:" + dir + "/b/:" + dir + "/b", dir + "/b/tool"},
      {"directory and non-executable skipped", dir + "/c:" + dir + "/a", std::nullopt},
      {"empty entry is the working directory", dir + "/a::/nonexistent", "tool"},
      {"dot is the working directory", ".", "tool"},
      {"empty list", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LookPathIn("tool", c.pathList), c.want);
  }
  fs::current_path(cwd);
  fs::remove_all(dir);
}

TEST(SignalText, DescribesSignals) {
  struct Case {
    int sig;
    const char* want;
  };
  const Case cases[] = {
      {SIGHUP, "hangup"},
      {SIGABRT, "aborted"},
      {SIGKILL, "killed"},
      {SIGUSR1, "user defined signal 1"},
      {SIGSEGV, "segmentation fault"},
      {SIGTERM, "terminated"},
      {SIGXCPU, "CPU time limit exceeded"},
      {SIGSYS, "bad system call"},
      {SIGRTMIN + 2, "signal 36"},
      {0, "signal 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sig);
    EXPECT_EQ(SignalText(c.sig), c.want);
  }
}

}  // namespace
}  // namespace tarnwick::process
