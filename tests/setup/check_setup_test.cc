// tarnwick-host --check-setup, run as root for the unprivileged test user
// as the agent's user, against the real plugin, the simulated tool and the
// real sudo with drop-ins made from the shipped example. Each fault is made
// on purpose; the test checks which steps report a problem, the exit status
// and that the fix printed is README.md's row for it.
//
// Needs root: the check drops to the test user, and drop-ins are installed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
  }

  // Lines 1 to 3: Binary, UseSudo, Timeout; readable by all unless `mode`.
  std::string Config(const std::string& binary, const std::string& useSudo = "false",
                     const std::string& timeout = "10", mode_t mode = 0644) {
    return tools_.Write("tarnwick.conf",
                        "Plugins.TARNWICK.Binary=" + binary + "\nPlugins.TARNWICK.UseSudo=" +
                            useSudo + "\nPlugins.TARNWICK.Timeout=" + timeout + "\n",
                        mode);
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
    };
    for (const auto& [from, to] : edits) {
      const std::size_t at = conf.find(from);
      if (at == std::string::npos) return "";
      conf.replace(at, from.size(), to);
    }
    return tools_.Write("example.conf", conf, 0644);
  }

  std::vector<std::string> Args(const std::string& config, const std::string& user) {
    return {"--check-setup", "-c", config, "--user", user, "--plugin", plugin_};
  }

  // The check as root with --json, for the test user.
  Report Check(const std::string& config, const std::vector<std::string>& env = {}) {
    std::vector<std::string> args = Args(config, user_->name);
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
    ASSERT_FALSE(config.empty()) << "packaging/tarnwick.conf lacks the Binary or UseSudo line";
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
