// tarnwick-host --check-setup, run as root for the unprivileged test user
// as the agent's user, against the real plugin, the simulated tool and the
// real sudo with drop-ins made from the shipped example. Each fault is made
// on purpose; the test checks which steps report a problem, the exit status
// and that the fix printed is README.md's row for it.
//
// The start marker the check looks at is one of the test's own (--marker),
// and a broken sudoers file is checked in a sudoers tree of the test's own
// (--sudoers): the machine's marker and sudo are never touched.
//
// Needs root: the check drops to the test user, and drop-ins are installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "process/look_path.h"
#include "setup/check_run.h"
#include "support/fake_agent.h"
#include "support/public_dir.h"
#include "support/sudoers_drop_in.h"
#include "support/test_user.h"
#include "support/tool_processes.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;

const char* const kHost = TARNWICK_BINARY_DIR "/tools/tarnwick-host/tarnwick-host";

struct Report {
  int exitStatus = -1;
  json doc;
  std::string err;

  const json& Step(const std::string& name) const {
    for (const json& s : doc["steps"]) {
      if (s["step"] == name) return s;
    }
    static const json none;
    return none;
  }
  std::set<std::string> Problems() const {
    std::set<std::string> r;
    for (const json& s : doc["steps"]) {
      if (s["status"] == "problem") r.insert(s["step"].get<std::string>());
    }
    return r;
  }
};

class CheckSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "needs root: the check runs as the user " TARNWICK_TEST_USER
                      " and sudoers drop-ins are installed for it";
    }
    ASSERT_TRUE(process::LookPath("sudo")) << "sudo is not installed";
    std::string why;
    user_ = TestUser(&why);
    ASSERT_TRUE(user_) << why;
    host_ = programs_.CopyProgram(kHost, "tarnwick-host");
    plugin_ = programs_.CopyProgram(PluginBinary(), "tarnwick");
    tool_ = tools_.CopyProgram(SimToolBinary(), "azcmagent");
    ASSERT_FALSE(host_.empty() || plugin_.empty() || tool_.empty()) << "could not copy programs";
    marker_ = tools_.path() + "/zrv-tarnwick-start.log";
  }

  // Lines 1 to 3: Binary, UseSudo, Timeout; line 4 the agent's System.Path,
  // the plugin copied; readable by all unless `mode`.
  std::string Config(const std::string& binary, const std::string& useSudo = "false",
                     const std::string& timeout = "10", mode_t mode = 0644) {
    return tools_.Write("tarnwick.conf",
                        "Plugins.TARNWICK.Binary=" + binary + "\nPlugins.TARNWICK.UseSudo=" +
                            useSudo + "\nPlugins.TARNWICK.Timeout=" + timeout +
                            "\nPlugins.TARNWICK.System.Path=" + plugin_ + "\n",
                        mode);
  }

  // The agent's main configuration, as the agent reads it: its own Timeout
  // and an Include (relative to the file) of plugins.d, where the plugin's
  // file holds System.Path, Binary, UseSudo and Timeout. An empty
  // `agentTimeout` or `systemPath` leaves that line out.
  struct AgentSetUp {
    std::string agentTimeout = "30";
    std::string systemPath;
    std::string useSudo = "false";
    std::string timeout = "10";
  };
  std::string AgentConfig(const AgentSetUp& a) {
    if (::mkdir((tools_.path() + "/plugins.d").c_str(), 0755) != 0 && errno != EEXIST) return "";
    std::string plugin = "Plugins.TARNWICK.Binary=" + tool_ +
                         "\nPlugins.TARNWICK.UseSudo=" + a.useSudo +
                         "\nPlugins.TARNWICK.Timeout=" + a.timeout + "\n";
    if (!a.systemPath.empty()) plugin += "Plugins.TARNWICK.System.Path=" + a.systemPath + "\n";
    if (tools_.Write("plugins.d/tarnwick.conf", plugin, 0644).empty()) return "";
    std::string main = "# the agent's own\nLogFile=/var/log/zureva/agent.log\n";
    if (!a.agentTimeout.empty()) main += "Timeout=" + a.agentTimeout + "\n";
    main += "Include=plugins.d/*.conf\n";
    return tools_.Write("zureva_agent2.conf", main, 0644);
  }

  // The start marker as the plugin leaves it, written now by `owner`, or
  // with its time put `age` back.
  ::testing::AssertionResult WriteMarker(uid_t owner, gid_t group,
                                         std::chrono::seconds age = std::chrono::seconds(0)) {
    if (tools_.Write("zrv-tarnwick-start.log", "2025-03-04T05:06:07+01:00 starting\n", 0644)
            .empty() ||
        ::chown(marker_.c_str(), owner, group) != 0) {
      return ::testing::AssertionFailure() << "cannot write " << marker_;
    }
    if (age.count() > 0) {
      timespec times[2];
      ::clock_gettime(CLOCK_REALTIME, &times[0]);
      times[0].tv_sec -= age.count();
      times[1] = times[0];
      if (::utimensat(AT_FDCWD, marker_.c_str(), times, 0) != 0) {
        return ::testing::AssertionFailure() << "cannot set the time of " << marker_;
      }
    }
    return ::testing::AssertionSuccess();
  }

  // The package's example configuration with the tool's path and UseSudo
  // put in, as an operator adapts it; empty when the example lacks a line.
  std::string PackagedConfig(const std::string& useSudo) {
    std::ifstream in(TARNWICK_SOURCE_DIR "/packaging/tarnwick.conf");
    std::stringstream text;
    text << in.rdbuf();
    std::string conf = text.str();
    const std::pair<std::string, std::string> edits[] = {
        {"Plugins.TARNWICK.Binary=/opt/azcmagent/bin/azcmagent\n",
         "Plugins.TARNWICK.Binary=" + tool_ + "\n"},
        {"Plugins.TARNWICK.UseSudo=false\n", "Plugins.TARNWICK.UseSudo=" + useSudo + "\n"},
        {"Plugins.TARNWICK.System.Path=/usr/sbin/tarnwick\n",
         "Plugins.TARNWICK.System.Path=" + plugin_ + "\n"},
    };
    for (const auto& [from, to] : edits) {
      const std::size_t at = conf.find(from);
      if (at == std::string::npos) return "";
      conf.replace(at, from.size(), to);
    }
    return tools_.Write("example.conf", conf, 0644);
  }

  std::vector<std::string> Args(const std::string& config, const std::string& user) {
    return {"--check-setup", "-c",    config,     "--user", user,
            "--plugin",      plugin_, "--marker", marker_};
  }

  // The check as root with --json, for the test user.
  Report Check(const std::string& config, const std::vector<std::string>& env = {},
               const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = Args(config, user_->name);
    args.insert(args.end(), more.begin(), more.end());
    args.push_back("--json");
    const CheckRun run = RunProgramAs(host_, args, env);
    Report r{run.exitStatus, json::parse(run.out, nullptr, false), run.err};
    EXPECT_FALSE(r.doc.is_discarded()) << "not JSON: " << run.out << run.err;
    return r;
  }

  std::optional<UserIds> user_;
  PublicDir programs_;  // tarnwick-host and the plugin
  PublicDir tools_;     // the tool and the configuration
  std::string host_;
  std::string plugin_;
  std::string tool_;
  std::string marker_;  // the start marker the check looks at; none unless written
};

// The package's example, adapted, with the shipped drop-in for sudo.
TEST_F(CheckSetupTest, CorrectSetUpsPassDirectlyAndThroughSudo) {
  struct Case {
    const char* name;
    std::string useSudo;
    bool dropIn;
  };
  for (const Case& c : {Case{"directly", "false", false}, Case{"through sudo", "true", true}}) {
    SCOPED_TRACE(c.name);
    SudoersDropIn dropIn;
    if (c.dropIn) {
      ASSERT_EQ(dropIn.Install({user_->name, tool_, ""}), "");
    }
    const std::string config = PackagedConfig(c.useSudo);
    ASSERT_FALSE(config.empty())
        << "packaging/tarnwick.conf lacks the Binary, UseSudo or System.Path line";
    const Report r = Check(config);
    EXPECT_EQ(r.exitStatus, 0) << r.doc.dump(1) << r.err;
    EXPECT_EQ(r.Problems(), std::set<std::string>{});
    EXPECT_EQ(r.doc["user"], user_->name);
    for (const char* key : {"tarnwick.check", "tarnwick.show"}) {
      EXPECT_EQ(r.Step(key)["status"], "ok") << r.Step(key);
    }
    EXPECT_EQ(r.Step("sudo-rule-show")["status"], c.dropIn ? "ok" : "skipped");
  }
}

TEST_F(CheckSetupTest, ForAPersonEachStepOnALineAndTheCountLast) {
  const std::string config = Config(tools_.path() + "/missing");
  const CheckRun run = RunProgramAs(host_, Args(config, user_->name));
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  EXPECT_NE(
      run.out.find("ok       configuration-readable  " + user_->name + " reads " + config + "\n"),
      std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("problem  binary-exists           " + tools_.path() +
                         "/missing does not exist\n         fix: "),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(run.out.ends_with("3 problems found (checked as " + user_->name + ")\n")) << run.out;
}

// Each fault as an operator makes it: the steps that report it, and the fix
// of README.md's row for the first of them.
TEST_F(CheckSetupTest, EachFaultIsFoundWithReadmesFix) {
  const std::string dir = tools_.path();
  ASSERT_EQ(::mkdir((dir + "/private").c_str(), 0700), 0);
  const std::string hidden = tools_.CopyProgram(SimToolBinary(), "private/azcmagent");
  const std::string noExec = tools_.Write("noexec", "#!/bin/sh\n", 0644);
  const std::string other = tools_.CopyProgram(SimToolBinary(), "other");
  const std::string slow = tools_.Write(
      "slow",
      "#!/bin/sh\nAZCMAGENT_SIM_MODE=sleep AZCMAGENT_SIM_SLEEP_MS=1300 exec " + tool_ + " \"$@\"\n",
      0755);
  ASSERT_FALSE(hidden.empty() || noExec.empty() || other.empty() || slow.empty());
  const std::set<std::string> items{"tarnwick.check", "tarnwick.show"};
  auto with = [&items](std::set<std::string> steps) {
    steps.insert(items.begin(), items.end());
    return steps;
  };

  struct Case {
    const char* name;
    std::string binary;
    std::string useSudo;
    std::string timeout;
    // The drop-in, user empty for the test user; tool empty: none.
    SudoersDropIn::Options rule;
    std::vector<std::string> env;
    std::set<std::string> problems;
    std::string firstProblem;
    std::string readmeRow;  // the start of the row's error text
  };
  const Case cases[] = {
      {"wrong path",
       dir + "/missing",
       "false",
       "10",
       {},
       {},
       with({"binary-exists"}),
       "binary-exists",
       "TARNWICK not installed: <path> not found"},
      {"relative path",
       "azcmagent",
       "false",
       "10",
       {},
       {},
       with({"binary-absolute"}),
       "binary-absolute",
       "TARNWICK not installed: <path> not found"},
      {"directory the user cannot search",
       hidden,
       "false",
       "10",
       {},
       {},
       with({"binary-directories"}),
       "binary-directories",
       "cannot access <path>"},
      {"not executable",
       noExec,
       "false",
       "10",
       {},
       {},
       with({"binary-executable"}),
       "binary-executable",
       "TARNWICK command failed: fork/exec <path>"},
      {"no sudoers rule",
       tool_,
       "true",
       "10",
       {},
       {},
       with({"sudo-rule-check", "sudo-rule-show"}),
       "sudo-rule-check",
       "TARNWICK command failed: exit status 1 (stderr: sudo: a password is required"},
      {"a rule for another path",
       tool_,
       "true",
       "10",
       {"", other, ""},
       {},
       with({"sudo-rule-check", "sudo-rule-show"}),
       "sudo-rule-check",
       "TARNWICK command failed: exit status 1 (stderr: sudo: a password is required"},
      {"a rule for another user",
       tool_,
       "true",
       "10",
       {"nobody", tool_, ""},
       {},
       with({"sudo-rule-check", "sudo-rule-show"}),
       "sudo-rule-check",
       "TARNWICK command failed: exit status 1 (stderr: sudo: a password is required"},
      {"sudo not in PATH",
       tool_,
       "true",
       "10",
       {"", tool_, ""},
       {"PATH=" + dir},
       with({"sudo-on-path"}),
       "sudo-on-path",
       "TARNWICK command failed: exec: \"sudo\""},
      {"a tool slower than half its deadline",
       slow,
       "false",
       "2",
       {},
       {},
       items,
       "tarnwick.check",
       "TARNWICK command timed out after <duration>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SudoersDropIn dropIn;
    if (!c.rule.tool.empty()) {
      SudoersDropIn::Options rule = c.rule;
      if (rule.user.empty()) rule.user = user_->name;
      ASSERT_EQ(dropIn.Install(rule), "");
    }
    const Report r = Check(Config(c.binary, c.useSudo, c.timeout), c.env);
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_EQ(r.Problems(), c.problems) << r.doc.dump(1);
    const json& first = r.Step(c.firstProblem);
    const std::string fix = ReadmeFix(c.readmeRow, {{"<path>", c.binary}});
    ASSERT_FALSE(fix.empty()) << "README.md has no row " << c.readmeRow;
    EXPECT_EQ(first["fix"], fix) << first;
  }
}

// The agent's main configuration, its Include followed, the plugin it
// names, a deadline that fits the agent's Timeout, the shipped drop-in for
// sudo and a marker the plugin wrote after it was installed: every step ok.
TEST_F(CheckSetupTest, ASoundHostPassesEveryStep) {
  SudoersDropIn dropIn;
  ASSERT_EQ(dropIn.Install({user_->name, tool_, ""}), "");
  const std::string config = AgentConfig({"30", plugin_, "true", "25"});
  ASSERT_FALSE(config.empty());
  ASSERT_TRUE(WriteMarker(user_->uid, user_->gid));
  const Report r = Check(config);
  EXPECT_EQ(r.exitStatus, 0) << r.doc.dump(1) << r.err;
  for (const json& step : r.doc["steps"]) {
    EXPECT_EQ(step["status"], "ok") << step;
  }
  // Read from the included file and from the main one.
  EXPECT_EQ(r.Step("plugin")["detail"].get<std::string>().rfind(plugin_ + " is tarnwick ", 0), 0u)
      << r.Step("plugin");
  EXPECT_EQ(r.Step("deadline")["detail"],
            "the plugin's deadline of 25s (Plugins.TARNWICK.Timeout) ends 5s before the agent's "
            "Timeout of 30s, at least the 1s sudo gets to stop the tool");
}

// What the agent sees beyond the plugin's options: its own Timeout, the
// plugin program it starts, the start marker and the sudoers files. Each
// fault is made on purpose on an otherwise sound host; the one step that
// reports it, what it found, and README.md's fix.
TEST_F(CheckSetupTest, FaultsOfWhatTheAgentSeesAreFoundWithReadmesFix) {
  const std::string dir = tools_.path();
  const std::string older = tools_.Write("older", "#!/bin/sh\necho 'tarnwick 0.0.1'\n", 0755);
  ASSERT_FALSE(older.empty());
  enum class Marker { kFresh, kOtherUsers, kOlderThanThePlugin };
  struct Case {
    const char* name;
    AgentSetUp agent;
    Marker marker;
    bool exampleTwice;  // a sudoers tree with the example under two names
    std::string problem;
    std::string detailHas;
    std::string readmeRow;  // the start of the row's error text
    std::vector<std::pair<std::string, std::string>> fill;
  };
  const std::string& user = user_->name;
  const Case cases[] = {
      {"agent Timeout 3, plugin Timeout 10",
       {"3", plugin_, "false", "10"},
       Marker::kFresh,
       false,
       "deadline",
       "the plugin's deadline of 10s (Plugins.TARNWICK.Timeout) leaves less than 1s before the "
       "agent's Timeout of 3s",
       "the plugin's deadline of <deadline>",
       {{"<grace>", "1s"}, {"<timeout>", "3s"}}},
      {"plugin Timeout 0, so the agent's own",
       {"30", plugin_, "false", "0"},
       Marker::kFresh,
       false,
       "deadline",
       "the plugin's deadline of 30s (the agent's Timeout, as Plugins.TARNWICK.Timeout is not "
       "above 0) leaves less than 1s",
       "the plugin's deadline of <deadline>",
       {{"<grace>", "1s"}, {"<timeout>", "30s"}}},
      {"no System.Path",
       {"30", ""},
       Marker::kFresh,
       false,
       "plugin",
       "no Plugins.TARNWICK.System.Path in the configuration",
       "Plugins.TARNWICK.System.Path is not set",
       {}},
      {"System.Path names nothing",
       {"30", dir + "/missing"},
       Marker::kFresh,
       false,
       "plugin",
       user + " cannot run " + dir + "/missing: no such file or directory",
       "Plugins.TARNWICK.System.Path <path> cannot be run as <user>",
       {{"<path>", dir + "/missing"}, {"<user>", user}}},
      {"System.Path names another build",
       {"30", older},
       Marker::kFresh,
       false,
       "plugin",
       "it answers --version with \"tarnwick 0.0.1\"",
       "Plugins.TARNWICK.System.Path <path> is not tarnwick <version>",
       {}},
      {"a marker of another user",
       {"30", plugin_},
       Marker::kOtherUsers,
       false,
       "marker",
       marker_ + ": it belongs to root, so the plugin, started as " + user,
       "the start marker <path> cannot be rewritten by <user>",
       {{"<path>", marker_}, {"<user>", user}}},
      {"a plugin newer than its marker",
       {"30", plugin_},
       Marker::kOlderThanThePlugin,
       false,
       "marker",
       "the agent still runs the program it started then",
       "the plugin program <path> changed after the start marker <marker> was written",
       {}},
      {"the sudoers example under two names",
       {"30", plugin_, "true"},
       Marker::kFresh,
       true,
       "sudoers",
       "already defined",
       "visudo -c finds the sudoers files broken",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SudoersDropIn dropIn;
    if (c.agent.useSudo == "true") {
      ASSERT_EQ(dropIn.Install({user, tool_, ""}), "");
    }
    // sudo itself reads the installed drop-in; visudo -c -f reads this tree.
    PublicDir sudoers;
    std::vector<std::string> more;
    if (c.exampleTwice) {
      std::string why;
      const std::string text = SudoersDropIn::Text({user, tool_, ""}, "TWICE", &why);
      ASSERT_FALSE(text.empty()) << why;
      ASSERT_EQ(::mkdir((sudoers.path() + "/sudoers.d").c_str(), 0755), 0);
      const std::string main =
          sudoers.Write("sudoers", "@includedir " + sudoers.path() + "/sudoers.d\n", 0440);
      ASSERT_FALSE(main.empty() || sudoers.Write("sudoers.d/tarnwick", text, 0440).empty() ||
                   sudoers.Write("sudoers.d/tarnwick-azcmagent", text, 0440).empty());
      more = {"--sudoers", main};
    }
    const std::string config = AgentConfig(c.agent);
    ASSERT_FALSE(config.empty());
    if (c.marker == Marker::kOtherUsers) {
      ASSERT_TRUE(WriteMarker(0, 0));
    } else {
      ASSERT_TRUE(WriteMarker(
          user_->uid, user_->gid,
          c.marker == Marker::kOlderThanThePlugin ? std::chrono::hours(1) : std::chrono::hours(0)));
    }
    const Report r = Check(config, {}, more);
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_EQ(r.Problems(), std::set<std::string>{c.problem}) << r.doc.dump(1);
    const json& step = r.Step(c.problem);
    EXPECT_NE(step["detail"].get<std::string>().find(c.detailHas), std::string::npos) << step;
    const std::string fix = ReadmeFix(c.readmeRow, c.fill);
    ASSERT_FALSE(fix.empty()) << "README.md has no row " << c.readmeRow;
    EXPECT_EQ(step["fix"], fix) << step;
  }
}

TEST_F(CheckSetupTest, RefusedConfigurationIsReportedWithThePluginsTextAndLine) {
  const Report r = Check(Config(tool_, "True"));
  EXPECT_EQ(r.exitStatus, 1);
  const json& step = r.Step("configuration");
  EXPECT_EQ(step["status"], "problem");
  EXPECT_EQ(step["detail"],
            "the plugin refuses it: invalid Plugins.TARNWICK.* options: Cannot assign "
            "configuration: invalid parameter UseSudo at line 2: invalid boolean value");
  EXPECT_EQ(step["fix"], ReadmeFix("invalid Plugins.TARNWICK.* options: Cannot assign "
                                   "configuration: invalid parameter UseSudo at line <N>"));
  EXPECT_EQ(r.Problems(), std::set<std::string>{"configuration"});
  for (const json& s : r.doc["steps"]) {
    if (s["step"] != "configuration") {
      EXPECT_EQ(s["status"], "skipped") << s;
    }
  }
}

TEST_F(CheckSetupTest, ConfigurationTheAgentsUserCannotRead) {
  const std::string config = Config(tool_, "false", "10", 0600);
  const Report r = Check(config);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.Step("configuration")["status"], "ok") << "root reads it";
  EXPECT_EQ(r.Problems(), std::set<std::string>{"configuration-readable"});
  EXPECT_EQ(r.Step("configuration-readable")["fix"],
            ReadmeFix("cannot read configuration file", {{"<path>", config}}));
}

// Not root: the checks run as the caller, who is told so.
TEST_F(CheckSetupTest, WithoutRootTheChecksRunAsTheCallerWithANote) {
  std::vector<std::string> args = Args(Config(tool_), "root");
  args.push_back("--json");
  const CheckRun run = RunProgramAs(host_, args, {}, &*user_);
  EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
  const json doc = json::parse(run.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << run.out;
  EXPECT_EQ(doc["user"], user_->name);
  EXPECT_EQ(doc["notes"], json::array({"not root: the checks run as " + user_->name +
                                       ", not as root; run this as root to check as root"}));
}

// Interrupted, or with its parent killed, the check leaves nothing
// running: neither the child that runs as the agent's user, nor the plugin,
// nor the tool.
TEST_F(CheckSetupTest, AnEndedCheckLeavesNothingRunning) {
  const std::string hang =
      tools_.Write("hang", "#!/bin/sh\nAZCMAGENT_SIM_MODE=sleep exec " + tool_ + " \"$@\"\n", 0755);
  ASSERT_FALSE(hang.empty());
  const std::string config = Config(hang, "false", "60");
  // Kills what a failed case leaves, before the directories go.
  ProcessSweeper programs(programs_.path());
  ProcessSweeper tools(tools_.path());
  for (const int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(sig);
    const pid_t pid = StartProgram(host_, Args(config, user_->name));
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(AwaitProcessesNaming(tool_, std::chrono::seconds(10)).empty())
        << "the tool never ran";
    ASSERT_EQ(::kill(pid, sig), 0);
    const std::optional<int> status = WaitFor(pid, std::chrono::seconds(10));
    ASSERT_TRUE(status) << "tarnwick-host did not end";
    EXPECT_TRUE(WIFSIGNALED(*status) ? WTERMSIG(*status) == sig
                                     : WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + sig)
        << "wait status " << *status;
    EXPECT_TRUE(NoProcessNamingWithin(programs_.path(), std::chrono::seconds(5)))
        << "the check's child or the plugin runs on";
    EXPECT_TRUE(NoProcessNamingWithin(tools_.path(), std::chrono::seconds(5)))
        << "the tool runs on";
  }
}

TEST(CheckSetupUsageTest, MistakesAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--check-setup", "-c", "/dev/null", "--user", "tarnwick-no-such-user"},
       "there is no user tarnwick-no-such-user in /etc/passwd"},
      {{"--check-setup"}, "--check-setup wants the agent's configuration: -c CONFIG"},
      {{"--check-setup", "-c", "/dev/null", "tarnwick.show"}, "--check-setup takes no item key"},
      {{"--json", "tarnwick.show"}, "--json goes with --check-setup"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const CheckRun run = RunProgramAs(kHost, c.args);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace tarnwick::testing
