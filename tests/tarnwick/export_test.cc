// Export of the two item keys, end to end: the plugin object runs the
// simulated agent tool (azcmagent-sim) or small scripts as its child.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "errs/errors.h"
#include "fmt/format.h"
#include "log/logger.h"
#include "support/dirty_inheritance.h"
#include "support/proc.h"
#include "tarnwick/export_fixture.h"
#include "tarnwick/tarnwick.h"
#include "types/unique_fd.h"

namespace tarnwick {
namespace {

using namespace export_fixture;  // NOLINT(google-build-using-namespace): the fixture

// With AZCMAGENT_SIM_MODE=probe the tool answers with JSON naming its own argv, so each case
// checks the exact command line: Binary as configured, the key's sub-command and -j. The
// parameters of the third case do not reach the tool.
TEST_F(ExportTest, RunsTheToolWithTheKeysArguments) {
  // Options are Binary, UseSudo and the option timeout; the second argument is the global timeout.
  plugin_.SetSettings({kSim, false, 0}, 0);
  struct Case {
    const char* name;
    std::string key;
    std::vector<std::string> params;
    std::string subCommand;
  };
  const Case cases[] = {
      {"show", "tarnwick.show", {}, "show"},
      {"check", "tarnwick.check", {}, "check"},
      {"parameters ignored", "tarnwick.check", {"x", "--y", ""}, "check"},
  };
  ScopedEnv probe("AZCMAGENT_SIM_MODE", "probe");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestContext ctx(30);
    const plugin::ExportResult r = plugin_.Export(c.key, c.params, ctx);
    ASSERT_EQ(r.err, nullptr) << ErrText(r);
    ASSERT_TRUE(r.value);
    const auto argv = nlohmann::json::parse(*r.value).at("argv");
    EXPECT_EQ(argv, nlohmann::json::array({kSim, c.subCommand, "-j"}));
  }
}

TEST_F(ExportTest, ReturnsTheToolsAnswer) {
  plugin_.SetSettings({kSim, false, 0}, 0);
  const plugin::ExportResult show =
      ExportWith({{"AZCMAGENT_SIM_MODE", std::nullopt}}, "tarnwick.show");
  ASSERT_TRUE(show.value) << ErrText(show);
  // The tool's trailing newline stays in the value.
  EXPECT_EQ(show.value->back(), '\n');
  const auto machine = nlohmann::json::parse(*show.value);
  EXPECT_EQ(machine.at("resourceName"), "arc-sim-01");
  EXPECT_EQ(machine.at("status"), "Connected");

  // The second run also sets AZCMAGENT_SIM_STATUS, and the check answer reflects it in its status
  // and in the reachability of its first endpoint.
  const plugin::ExportResult check =
      ExportWith({{"AZCMAGENT_SIM_MODE", std::nullopt}, {"AZCMAGENT_SIM_STATUS", "Disconnected"}},
                 "tarnwick.check");
  ASSERT_TRUE(check.value) << ErrText(check);
  const auto reach = nlohmann::json::parse(*check.value);
  EXPECT_EQ(reach.at("status"), "Disconnected");
  EXPECT_EQ(reach.at("endpoints").at(0).at("reachable"), false);
}

// Key matching is exact and case-sensitive. An empty Options and a complete one give the same
// error, so the key is checked before the Binary; with an empty Binary a known key fails with the
// not-installed text instead.
TEST_F(ExportTest, RefusesOtherKeysWithoutRunningAnything) {
  const std::string keys[] = {"Tarnwick.show",   "tarnwick.Check", "TARNWICK.SHOW",
                              "tarnwick.status", "tarnwick.show ", ""};
  for (const Options& opts : {Options{}, Options{kSim, true, 5}}) {
    plugin_.SetSettings(opts, 0);
    for (const std::string& key : keys) {
      SCOPED_TRACE("key \"" + key + "\", Binary \"" + opts.Binary + "\"");
      const plugin::ExportResult r = Export(key);
      EXPECT_FALSE(r.value);
      EXPECT_TRUE(error::Is(r.err, errs::errUnsupportedItemKey));
      EXPECT_EQ(ErrText(r), "Unsupported item key.");
    }
  }
  EXPECT_TRUE(DebugTexts().empty()) << "a run was started";
}

// Binary errors come from a stat of the path as written: a missing target, including one reached
// through a link, reads as not installed, and any other stat failure as cannot access, followed by
// the system's error text.
TEST_F(ExportTest, ChecksTheBinaryBeforeRunning) {
  const std::string file = WriteFile("file", "", 0644);
  const std::string dangling = dir_ + "/dangling";
  fs::create_symlink(dir_ + "/nowhere", dangling);
  const std::string loop = dir_ + "/loop";
  // A link naming itself, so stat reports too many levels of symbolic links.
  fs::create_symlink(loop, loop);
  // One 300-byte component is longer than a name may be on common Linux file systems (255), hence
  // file name too long.
  const std::string longName = dir_ + "/" + std::string(300, 'n');
  // 11 bytes with the NUL kept inside the string: /bin/true, NUL, x; stat of such a path reports
  // invalid argument.
  const std::string withNul("/bin/true\0x", 11);
  struct Case {
    const char* name;
    Options opts;
    std::string want;
  };
  const Case cases[] = {
      {"empty", {"", false, 0}, "TARNWICK not installed or Plugins.TARNWICK.Binary not set"},
      {"empty with sudo and timeouts",
       {"", true, 30},
       "TARNWICK not installed or Plugins.TARNWICK.Binary not set"},
      {"missing",
       {dir_ + "/missing", false, 0},
       "TARNWICK not installed: " + dir_ + "/missing not found"},
      {"missing, relative, kept as written",
       {"tools/../azcmagent", true, 0},
       "TARNWICK not installed: tools/../azcmagent not found"},
      {"dangling link", {dangling, false, 0}, "TARNWICK not installed: " + dangling + " not found"},
      {"below a file",
       {file + "/x", false, 0},
       "cannot access " + file + "/x: stat " + file + "/x: not a directory"},
      {"name too long",
       {longName, false, 0},
       "cannot access " + longName + ": stat " + longName + ": file name too long"},
      {"link loop",
       {loop, false, 0},
       "cannot access " + loop + ": stat " + loop + ": too many levels of symbolic links"},
      {"NUL byte",
       {withNul, false, 0},
       "cannot access " + withNul + ": stat " + withNul + ": invalid argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plugin_.SetSettings(c.opts, 0);
    const plugin::ExportResult r = Export("tarnwick.show");
    EXPECT_FALSE(r.value);
    EXPECT_EQ(ErrText(r), c.want);
  }
  EXPECT_TRUE(DebugTexts().empty()) << "a run was started";
}

// Failed runs read "TARNWICK command failed: <cause> (stderr: <captured stderr>)". The cause is an
// exit status, a named signal, a fork/exec error for a file that cannot run, or the PATH lookup
// error when sudo is missing.
TEST_F(ExportTest, ReportsFailedRuns) {
  // Has an interpreter line but mode 0644, so exec gives permission denied; noShebang is
  // executable without one, so exec gives exec format error and no shell is tried in its place.
  const std::string plain = WriteFile("plain", "#!/bin/sh\necho hi\n", 0644);
  const std::string noShebang = WriteFile("noshebang", "echo hi\n", 0755);
  // An empty directory, used as a Binary (exec gives permission denied) and as a PATH with nothing
  // in it.
  const std::string emptyDir = dir_ + "/empty";
  fs::create_directory(emptyDir);
  struct Case {
    const char* name;
    Options opts;
    Env env;
    std::string want;
    bool mayDumpCore = false;  // " (core dumped)" may follow the signal
  };
  // In the "exit awaited" case the tool closes its output, sleeps 200 ms and then exits 3; the
  // wanted exit status 3 shows that the plugin waits for the exit instead of stopping at end of
  // output.
  const Case cases[] = {
      {"exit status with stderr",
       {kSim, false, 0},
       {{"AZCMAGENT_SIM_MODE", "fail"}},
       "TARNWICK command failed: exit status 2 (stderr: boom\n)"},
      {"exit status, empty stderr",
       {kSim, false, 0},
       {{"AZCMAGENT_SIM_MODE", "fail"}, {"AZCMAGENT_SIM_EXIT", "1"}, {"AZCMAGENT_SIM_STDERR", ""}},
       "TARNWICK command failed: exit status 1 (stderr: )"},
      {"stderr kept byte for byte",
       {kSim, false, 0},
       {{"AZCMAGENT_SIM_MODE", "fail"}, {"AZCMAGENT_SIM_STDERR", "a\r\n\tb\xff"}},
       "TARNWICK command failed: exit status 2 (stderr: a\r\n\tb\xff)"},
      {"exit awaited after the pipes closed",
       {kSim, false, 0},
       {{"AZCMAGENT_SIM_MODE", "closeout"},
        {"AZCMAGENT_SIM_SLEEP_MS", "200"},
        {"AZCMAGENT_SIM_EXIT", "3"}},
       "TARNWICK command failed: exit status 3 (stderr: )"},
      {"terminated",
       {kSim, false, 0},
       {{"AZCMAGENT_SIM_MODE", "signal"}, {"AZCMAGENT_SIM_SIGNAL", "15"}},
       "TARNWICK command failed: signal: terminated (stderr: )"},
      {"segmentation fault",
       {kSim, false, 0},
       {{"AZCMAGENT_SIM_MODE", "signal"}, {"AZCMAGENT_SIM_SIGNAL", "11"}},
       "TARNWICK command failed: signal: segmentation fault (stderr: )",
       true},
      {"aborted",
       {kSim, false, 0},
       {{"AZCMAGENT_SIM_MODE", "signal"}, {"AZCMAGENT_SIM_SIGNAL", "6"}},
       "TARNWICK command failed: signal: aborted (stderr: )",
       true},
      {"unknown sub-command is the tool's business",
       {kSim, false, 0},
       {{"AZCMAGENT_SIM_MODE", "nonsense"}},
       "TARNWICK command failed: exit status 2 (stderr: azcmagent-sim: unknown "
       "AZCMAGENT_SIM_MODE \"nonsense\"\n)"},
      {"directory",
       {emptyDir, false, 0},
       {},
       "TARNWICK command failed: fork/exec " + emptyDir + ": permission denied (stderr: )"},
      {"no execute permission",
       {plain, false, 0},
       {},
       "TARNWICK command failed: fork/exec " + plain + ": permission denied (stderr: )"},
      {"not a program",
       {noShebang, false, 0},
       {},
       "TARNWICK command failed: fork/exec " + noShebang + ": exec format error (stderr: )"},
      {"no sudo on PATH",
       {kSim, true, 0},
       {{"PATH", emptyDir}},
       "TARNWICK command failed: exec: \"sudo\": executable file not found in $PATH (stderr: )"},
      {"no PATH at all",
       {kSim, true, 0},
       {{"PATH", std::nullopt}},
       "TARNWICK command failed: exec: \"sudo\": executable file not found in $PATH (stderr: )"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plugin_.SetSettings(c.opts, 0);
    // Every case runs tarnwick.show under its own environment; an empty Env changes nothing.
    const plugin::ExportResult r = ExportWith(c.env, "tarnwick.show");
    EXPECT_FALSE(r.value);
    std::string got = ErrText(r);
    const std::string dumped = " (core dumped)";
    const std::size_t at = got.find(dumped);
    // Whether a core is dumped depends on the host's limits, so for SIGSEGV and SIGABRT the suffix
    // is removed when present: "signal: segmentation fault (core dumped) (stderr: )" becomes the
    // wanted text.
    if (c.mayDumpCore && at != std::string::npos) got.erase(at, dumped.size());
    EXPECT_EQ(got, c.want);
  }
}

// A bare Binary passes the existence check in the working directory but is
// run from PATH only.
TEST_F(ExportTest, BareNameIsLookedUpInPath) {
  WriteFile("azcm-local", "#!/bin/sh\necho local\n", 0755);
  const std::string binDir = dir_ + "/bin";
  fs::create_directory(binDir);
  const fs::path cwd = fs::current_path();
  // With the working directory at dir_, the bare name passes the existence check.
  fs::current_path(dir_);
  plugin_.SetSettings({"azcm-local", false, 0}, 0);

  // PATH holds only binDir, which lacks the file, so the run fails: the working directory is not
  // searched.
  const plugin::ExportResult missing = ExportWith({{"PATH", binDir}}, "tarnwick.show");
  EXPECT_EQ(ErrText(missing),
            "TARNWICK command failed: exec: \"azcm-local\": executable file not found in $PATH "
            "(stderr: )");

  // Now a copy is on PATH, and that copy is run.
  fs::copy_file(dir_ + "/azcm-local", binDir + "/azcm-local");
  const plugin::ExportResult found = ExportWith({{"PATH", binDir}}, "tarnwick.show");
  EXPECT_EQ(found.value, "local\n") << ErrText(found);

  fs::current_path(cwd);
  // The last record is the second run's exec line, which shows the name as written, not resolved
  // to a path.
  EXPECT_EQ(DebugTexts().back(), "TARNWICK exec: [azcm-local show -j] (timeout: 30s)");
}

// Standard output comes back unchanged: an empty answer is a value, not an error, and no trimming,
// line-end conversion or encoding check is done.
TEST_F(ExportTest, ReturnsStandardOutputByteForByte) {
  plugin_.SetSettings({kSim, false, 0}, 0);
  struct Case {
    const char* name;
    std::string output;
  };
  const Case cases[] = {
      {"empty is a value", ""},
      {"JSON with its line end", "{\"status\":\"Connected\"}\n"},
      {"no line end", "{}"},
      {"CR LF and blank lines kept", "\r\n{ }\r\n\r\n"},
      {"leading and trailing blanks kept", "  {}\t \n"},
      {"not UTF-8", "\xff\xfe{\xc3(}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const plugin::ExportResult r = ExportWith(
        {{"AZCMAGENT_SIM_MODE", "raw"}, {"AZCMAGENT_SIM_OUTPUT", c.output}}, "tarnwick.check");
    EXPECT_EQ(r.err, nullptr) << ErrText(r);
    // r.value is optional, so comparing it with a string also checks that it is set.
    EXPECT_EQ(r.value, c.output);
  }
}

TEST_F(ExportTest, ReturnsLargeOutputWhole) {
  plugin_.SetSettings({kSim, false, 0}, 0);
  // 8 << 20 is 8,388,608 bytes. The run can only finish if standard output is read while the tool
  // still writes; otherwise the tool would block on a full pipe until the deadline.
  constexpr std::size_t kBytes = 8u << 20;  // far beyond what a pipe buffers
  const plugin::ExportResult r =
      ExportWith({{"AZCMAGENT_SIM_MODE", "big"}, {"AZCMAGENT_SIM_BYTES", std::to_string(kBytes)}},
                 "tarnwick.show");
  ASSERT_TRUE(r.value) << ErrText(r);
  // Expected text: a JSON prefix, the 16-character pattern repeated and cut to kBytes - 3 bytes,
  // then the three closing bytes, for kBytes in all.
  std::string want = "{\"padding\":\"";
  while (want.size() < kBytes - 3) want += "0123456789abcdef";
  want.resize(kBytes - 3);
  want += "\"}\n";
  const std::string& got = *r.value;
  ASSERT_EQ(got.size(), kBytes);
  // Compared with == so that a failure prints the first differing offset and not 8 MiB; the sizes
  // are already equal, so mismatch stays within both strings.
  EXPECT_TRUE(got == want) << "first difference at byte "
                           << std::mismatch(got.begin(), got.end(), want.begin()).first -
                                  got.begin();
}

// The request timeout wins, then the option, then the global one, else 10 seconds, with zero and
// negative values counting as unset; the exec log line shows the deadline in hours, minutes and
// seconds.
TEST_F(ExportTest, ChoosesTheDeadline) {
  struct Case {
    const char* name;
    std::int64_t request, option, global;
    std::string want;
  };
  // Worked values: 90 s is 1m30s; 3725 s is 1 h (3600) + 2 m (120) + 5 s. INT64_MAX seconds is
  // clamped to INT64_MAX nanoseconds, 9,223,372,036.854775807 s, which is 2562047 h (9,223,369,200
  // s), 47 m and 16.854775807 s.
  const Case cases[] = {
      {"request first", 3, 30, 5, "3s"},
      {"then the option", 0, 30, 5, "30s"},
      {"then the global timeout", 0, 0, 5, "5s"},
      {"else ten seconds", 0, 0, 0, "10s"},
      {"negative values are not set", -1, -5, 7, "7s"},
      {"all negative", -1, -1, -1, "10s"},
      {"minutes", 90, 0, 0, "1m30s"},
      {"hours", 0, 0, 3725, "1h2m5s"},
      {"beyond the range, clamped", INT64_MAX, 0, 0, "2562047h47m16.854775807s"},
  };
  // Raw mode without AZCMAGENT_SIM_OUTPUT answers with empty output, so each run succeeds with an
  // empty value.
  ScopedEnv mode("AZCMAGENT_SIM_MODE", "raw");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plugin_.SetSettings({kSim, false, c.option}, c.global);
    const std::size_t before = DebugTexts().size();
    const plugin::ExportResult r = Export("tarnwick.show", c.request);
    EXPECT_EQ(r.value, "") << ErrText(r);
    const std::vector<std::string> texts = DebugTexts();
    // Exactly one new record per run: its exec line.
    ASSERT_EQ(texts.size(), before + 1);
    EXPECT_EQ(texts.back(), "TARNWICK exec: [" + kSim + " show -j] (timeout: " + c.want + ")");
  }
}

// The fake sudo prints its arguments and PATH holds only dir_, so the value shows the exact argv
// sudo got: -n first, then Binary, sub-command and -j. The request timeout of 4 appears in the log
// line.
TEST_F(ExportTest, RunsThroughSudoNonInteractively) {
  WriteFakeSudo();
  plugin_.SetSettings({kSim, true, 0}, 0);
  const plugin::ExportResult r = ExportWith({{"PATH", dir_}}, "tarnwick.check", 4);
  EXPECT_EQ(r.value, "-n\n" + kSim + "\ncheck\n-j\n") << ErrText(r);
  EXPECT_EQ(DebugTexts(), std::vector<std::string>{"TARNWICK exec: [sudo -n " + kSim +
                                                   " check -j] (timeout: 4s)"});
}

// Gives this process a pseudo-terminal as its controlling terminal, as a
// login would: a new session, in which the terminal is opened. Returns the
// terminal's master end, which keeps the terminal up while it stays open;
// invalid on failure.
// REQUIRES: this process does not lead a process group.
types::UniqueFd ControllingPseudoTerminal() {
  // Fails for a process group leader; a freshly forked child is not one, since it stays in its
  // parent's group.
  if (::setsid() < 0) return {};
  // O_NOCTTY keeps the master from becoming the controlling terminal; O_CLOEXEC keeps it out of
  // any program this process later execs.
  types::UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) return {};
  const char* name = ::ptsname(master.get());
  if (name == nullptr) return {};
  const types::UniqueFd terminal(::open(name, O_RDWR | O_CLOEXEC));
  // TIOCSCTTY makes the opened slave the controlling terminal of the new session; the slave
  // descriptor is closed on return, and the master keeps the terminal up.
  if (!terminal || ::ioctl(terminal.get(), TIOCSCTTY, 0) != 0) return {};
  return master;
}

// The real sudo, for a user it would ask for a password, run from a
// session with a terminal, where sudo without "-n" prompts and waits: it
// must fail at once with its own complaint instead of waiting for the
// deadline.
TEST_F(ExportTest, RealSudoNeedingAPasswordFailsAtOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as an unprivileged user";
  if (::access("/usr/bin/sudo", X_OK) != 0) GTEST_SKIP() << "sudo is not installed";
  if (::access("/dev/ptmx", R_OK | W_OK) != 0) GTEST_SKIP() << "no pseudo-terminals here";
  int pipeFds[2];
  // Close-on-exec, so only the forked child holds the write end: the parent's read loop ends when
  // that child exits, not when some program started from it does.
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  types::UniqueFd readEnd(pipeFds[0]);
  types::UniqueFd writeEnd(pipeFds[1]);
  const auto start = Clock::now();
  // The session, terminal and user change happen in a child so this process keeps its own; the
  // child sends its error text back over the pipe, since its test expectations would not reach the
  // parent.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    readEnd.reset();
    const types::UniqueFd terminal = ControllingPseudoTerminal();
    // Exit codes 4 and 3 tell the parent which setup step failed.
    if (!terminal) _exit(4);
    // As "nobody": no sudo rights, no password anyone could type.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(3);
    ::setenv("LC_ALL", "C", 1);  // sudo's own texts untranslated
    // The request timeout is 0, so the option's 10 s is the deadline; finishing in under 5 s then
    // shows that sudo failed instead of waiting.
    plugin_.SetSettings({"/bin/true", true, 10}, 0);
    const plugin::ExportResult r = Export("tarnwick.show", 0);
    const std::string text = ErrText(r);
    (void)!::write(writeEnd.get(), text.data(), text.size());
    // _exit keeps the child from returning into the test framework, so it runs no destructors or
    // exit handlers.
    _exit(0);
  }
  // The parent drops its write end so the read below sees end of file once the child's copy is
  // gone.
  writeEnd.reset();
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(readEnd.get(), buf, sizeof buf)) > 0) {
    text.append(buf, static_cast<std::size_t>(n));
  }
  int status = 0;
  // Reaping the child here also keeps TearDown's no-children check passing.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  ASSERT_NE(WEXITSTATUS(status), 4) << "no pseudo-terminal as controlling terminal";
  ASSERT_NE(WEXITSTATUS(status), 3) << "could not become nobody";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_LT(SecondsSince(start), 5.0) << "sudo waited instead of failing";
  EXPECT_EQ(text,
            "TARNWICK command failed: exit status 1 (stderr: sudo: a password is required\n)");
}

// Mode sleep outlasts the 1 s request deadline, so the result is only the timeout error, with no
// value; the upper bound allows for cleanup after the deadline.
TEST_F(ExportTest, TimesOutAndDropsPartialOutput) {
  plugin_.SetSettings({kSim, false, 0}, 0);
  const auto start = Clock::now();
  const plugin::ExportResult r = ExportWith({{"AZCMAGENT_SIM_MODE", "sleep"}}, "tarnwick.show", 1);
  const double took = SecondsSince(start);
  EXPECT_FALSE(r.value);
  EXPECT_EQ(ErrText(r), "TARNWICK command timed out after 1s");
  EXPECT_GE(took, 1.0);
  EXPECT_LT(took, 6.0);
}

// A descendant of the tool that keeps its output pipes open cannot keep the
// export open much past the deadline: one in the tool's process group dies
// with it, one that left the group is given up on after the grace.
TEST_F(ExportTest, DescendantsCannotHoldTheExportOpen) {
  plugin_.SetSettings({kSim, false, 0}, 0);
  const std::string pidFile = dir_ + "/descendant.pid";
  // The descendant's pid is read from pidFile after each run.
  for (const std::string mode : {"orphan", "escape"}) {
    SCOPED_TRACE(mode);
    const auto start = Clock::now();
    const plugin::ExportResult r = ExportWith(
        {{"AZCMAGENT_SIM_MODE", mode}, {"AZCMAGENT_SIM_PIDFILE", pidFile}}, "tarnwick.show", 1);
    const double took = SecondsSince(start);
    EXPECT_FALSE(r.value);
    EXPECT_EQ(ErrText(r), "TARNWICK command timed out after 1s");
    EXPECT_LT(took, 6.0);

    pid_t descendant = 0;
    std::ifstream(pidFile) >> descendant;
    // A pid of 0 or 1 would make a kill signal this process group or init, and 0 is also what an
    // unread file leaves, so a real pid is required first.
    ASSERT_GT(descendant, 1);
    if (mode == "orphan") {
      // Killed with the group: gone, or a zombie waiting for whoever adopted
      // it, once its exit completes (left alone it would sleep a minute).
      EXPECT_TRUE(tarnwick::testing::EndsWithin(descendant, std::chrono::seconds(5)))
          << "descendant still alive";
    } else {
      // Two seconds or more means the 1 s deadline plus the grace spent waiting for the pipes.
      // This descendant is outside the killed group, so the test ends it itself.
      EXPECT_GE(took, 2.0) << "the grace was not waited for";
      ::kill(descendant, SIGKILL);
    }
  }
}

// Whatever this process ignores, blocks or leaves open does not reach the
// tool; environment and working directory do.
TEST_F(ExportTest, ToolStartsAsFromACleanShell) {
  plugin_.SetSettings({kSim, false, 0}, 0);
  plugin::ExportResult r;
  {
    // The block ends before the checks, so the state set up by ScopedDirtyInheritance is gone
    // again when they run.
    tarnwick::testing::ScopedDirtyInheritance dirty;
    ASSERT_TRUE(dirty.ok());
    r = ExportWith({{"AZCMAGENT_SIM_MODE", "probe"}, {"AZCMAGENT_SIM_TOKEN", "inherited"}},
                   "tarnwick.show");
  }

  ASSERT_TRUE(r.value) << ErrText(r);
  // The probe reports only descriptors 0 to 2 open, empty blocked and ignored signal masks, its
  // own process group, stdin from /dev/null, and the test's working directory and environment.
  const auto probe = nlohmann::json::parse(*r.value);
  EXPECT_EQ(probe.at("fds"), nlohmann::json::array({0, 1, 2}));
  EXPECT_EQ(probe.at("sigBlk"), "0000000000000000");
  EXPECT_EQ(probe.at("sigIgn"), "0000000000000000");
  EXPECT_EQ(probe.at("pgrpLeader"), true);
  EXPECT_EQ(probe.at("stdin"), "/dev/null");
  EXPECT_EQ(probe.at("cwd"), fs::current_path().string());
  EXPECT_EQ(probe.at("token"), "inherited");
}

}  // namespace
}  // namespace tarnwick
