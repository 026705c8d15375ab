// What tarnwick-host reports when the tool, the plugin or the command line
// goes wrong, and with which exit status.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/host_fixture.h"
#include "support/no_side_effects.h"

namespace tarnwick::testing {
namespace {

using FailuresTest = HostTest;

TEST_F(FailuresTest, FailingToolGivesItsStatusAndStandardError) {
  const std::string conf = WriteConfig("agent.conf");
  // The simulated tool is driven by environment variables: fail mode, exit status 2 and a set
  // standard-error text.
  HostRun r =
      Run({"-c", conf, "tarnwick.check"}, {{"AZCMAGENT_SIM_MODE", "fail"},
                                           {"AZCMAGENT_SIM_EXIT", "2"},
                                           {"AZCMAGENT_SIM_STDERR", "cannot reach the service\n"}});
  // A failed item is exit status 1, with the error on standard output as 'key: error: ...',
  // carrying the tool's status and its standard error, trailing newline included.
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_EQ(r.out,
            "tarnwick.check: error: TARNWICK command failed: exit status 2 "
            "(stderr: cannot reach the service\n)\n");
}

TEST_F(FailuresTest, EachWayOfSettingTheDeadlineStopsASlowTool) {
  struct Case {
    const char* name;
    std::string timeoutOption;  // Plugins.TARNWICK.Timeout
    std::vector<std::string> args;
  };
  // Each case leaves one effective deadline of 1s: --timeout overrides a 30s option, the option
  // applies alone, and --global-timeout is used when the option is 0.
  const Case cases[] = {
      {"request timeout wins over the option", "30", {"--timeout", "1"}},
      {"option", "1", {}},
      {"global timeout when the option is 0", "0", {"--global-timeout", "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // WriteConfig takes the binary, UseSudo and Timeout in that order.
    const std::string conf = WriteConfig("agent.conf", SimBinary(), "false", c.timeoutOption);
    std::vector<std::string> args{"-c", conf};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("tarnwick.show");
    // The 20-second sleep far exceeds the 1s deadline, so only a working deadline gives this
    // message well inside the fixture's 60-second limit.
    HostRun r = Run(args, {{"AZCMAGENT_SIM_MODE", "sleep"}, {"AZCMAGENT_SIM_SLEEP_MS", "20000"}});
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    // The message names 1s whichever setting supplied it.
    EXPECT_EQ(r.out, "tarnwick.show: error: TARNWICK command timed out after 1s\n");
  }
}

TEST_F(FailuresTest, UsageErrorsStartNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;  // after "tarnwick-host: "
  };
  // Usage errors, whether getopt_long or the host's own checks find them, all exit 2 with nothing
  // on standard output and a reason after the program name, followed by a hint to run --help. The
  // messages are prefixes, so the long ones may be cut short.
  const Case cases[] = {
      {"no key", {}, "no item key given"},
      {"unknown option", {"--bogus", "tarnwick.show"}, "unrecognized option '--bogus'"},
      {"option without value", {"tarnwick.show", "-c"}, "option requires an argument -- 'c'"},
      {"value given to --help", {"--help=x"}, "option '--help' doesn't allow an argument"},
      {"mistake before --help", {"-v", "loud", "--help"}, "-v wants critical, error"},
      {"level",
       {"-v", "loud", "tarnwick.show"},
       "-v wants critical, error, warning, info, debug or trace"},
      {"timeout not a number",
       {"--timeout", "5s", "tarnwick.show"},
       "--timeout wants a whole number"},
      {"negative timeout", {"--timeout=-1", "tarnwick.show"}, "--timeout wants a whole number"},
      {"repeat alone",
       {"--repeat", "5", "tarnwick.show"},
       "--repeat and --concurrency go together"},
      {"zero concurrency",
       {"--repeat", "5", "--concurrency", "0", "tarnwick.show"},
       "--concurrency wants a whole number from 1 to 256, got \"0\""},
      {"concurrency above the maximum",
       {"--repeat", "5", "--concurrency", "257", "tarnwick.show"},
       "--concurrency wants a whole number from 1 to 256, got \"257\""},
      {"-o without =", {"-o", "Binary", "tarnwick.show"}, "-o wants Name=Value"},
      {"-o bad name",
       {"-o", "Bi-nary=x", "tarnwick.show"},
       "-o Bi-nary: invalid character '-' at position 3"},
      {"unclosed bracket",
       {"tarnwick.show[a"},
       "invalid item key \"tarnwick.show[a\": the closing bracket is missing"},
      {"text after bracket",
       {"tarnwick.show[a]b"},
       "invalid item key \"tarnwick.show[a]b\": text follows"},
      {"unclosed quote",
       {"tarnwick.show[\"a]"},
       R"(invalid item key "tarnwick.show["a]": a quoted parameter is not closed)"},
      {"bad key character", {"tarnwick show"}, "invalid item key \"tarnwick show\""},
      {"key quoted with a blank",
       {" tarnwick.show"},
       "invalid item key \" tarnwick.show\": the key starts with a blank"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostRun r = Run(c.args);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, "");
    // rfind from position 0 tests that standard error starts with the message.
    EXPECT_EQ(r.err.rfind("tarnwick-host: " + c.message, 0), 0u) << r.err;
    EXPECT_TRUE(r.err.ends_with("\nTry 'tarnwick-host --help'.\n")) << r.err;
  }
}

TEST_F(FailuresTest, HelpAndVersionAnswerAtOnceAndStartNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string prefix;  // of standard output
  };
  // TARNWICK_VERSION is a compile-time definition.
  const std::string version = std::string("tarnwick-host (tarnwick) ") + TARNWICK_VERSION + "\n";
  // -c names an absent file, so help must answer before any configuration is read.
  const Case cases[] = {
      {"help among keys and options, before a mistake",
       {"-c", dir_ + "/absent.conf", "tarnwick.show", "--help", "-v", "loud"},
       "usage: tarnwick-host "},
      {"version", {"--version", "tarnwick.show"}, version},
      {"version abbreviated", {"--vers"}, version},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv{HostBinary()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // Stopped at the first file written or socket made: a plugin started.
    const GuardedRun r = RunWithoutSideEffects(argv);
    // The run is skipped, not failed, when the guard cannot be set up here.
    if (!r.setupError.empty()) GTEST_SKIP() << r.setupError;
    // The raw wait status is printed so that a stop by signal can be told from an exit.
    EXPECT_TRUE(r.ExitedWith(0)) << "wait status " << r.waitStatus << ", stderr: " << r.err;
    EXPECT_EQ(r.out.substr(0, c.prefix.size()), c.prefix) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(FailuresTest, PluginThatCannotStartOrConnect) {
  struct Case {
    const char* name;
    std::string plugin;
    std::string message;  // after "tarnwick-host: "
  };
  // The script prints its first argument to standard error and exits 3 without connecting.
  const std::string script =
      WriteFile("plugin.sh", "#!/bin/sh\necho \"cannot work: $1\" >&2\nexit 3\n");
  // owner_all adds execute permission; a file written by WriteFile alone is not executable, which
  // the second case relies on.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const Case cases[] = {
      {"no such file", dir_ + "/nonexistent",
       "cannot start the plugin " + dir_ + "/nonexistent: no such file or directory"},
      {"not executable", WriteFile("plain", "x"),
       "cannot start the plugin " + dir_ + "/plain: permission denied"},
      {"ends first", script, "the plugin ended before it connected (exit status 3)"},
  };
  const std::string conf = WriteConfig("agent.conf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostRun r = Run({"-c", conf, "--plugin", c.plugin, "tarnwick.show"});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, "");
    // find is used instead of a prefix check because the plugin's own output may come first.
    EXPECT_NE(r.err.find("tarnwick-host: " + c.message + "\n"), std::string::npos) << r.err;
  }
  // What a plugin says before it fails is shown, with the socket it got.
  HostRun r = Run({"-c", conf, "--plugin", script, "tarnwick.show"});
  // The plugin's argument is a socket under a tarnwick-host- directory in the test's TMPDIR, which
  // TearDown then checks was removed.
  EXPECT_NE(r.err.find("cannot work: " + tmpDir_ + "/tarnwick-host-"), std::string::npos) << r.err;
}

// A step of the plugin's spawn set-up that fails is reported, and the
// plugin is not started half set up.
TEST_F(FailuresTest, SpawnSetUpFailureIsReported) {
  if (std::string(TARNWICK_SANITIZE).find("address") != std::string::npos) {
    GTEST_SKIP() << "AddressSanitizer must be the first library loaded";
  }
  // The preloaded library makes a step of the spawn set-up fail, and the reported message must
  // name that step.
  const std::string fault = std::string(TARNWICK_BINARY_DIR) + "/tests/libspawn-setup-fault.so";
  // LD_PRELOAD only affects a dynamically linked program, so the dynamic build of the host is run.
  host_ = DynamicHostBinary();
  HostRun r = Run({"tarnwick.show"}, {{"LD_PRELOAD", fault}});
  EXPECT_EQ(r.exitStatus, 2) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("tarnwick-host: cannot set up the start of the plugin "), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(": posix_spawn_file_actions_adddup2: "), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tarnwick::testing
