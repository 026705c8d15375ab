// How tarnwick-host forwards the Plugins.TARNWICK.* options: from the file
// and its includes, with their line numbers, replaced by -o, and refused by
// the plugin as the agent would report it; the agent's global Timeout from
// the same file; the plugin program it starts, the agent's System.Path;
// and what it says before the run about a configuration that cannot work
// under the agent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "host/host_fixture.h"

namespace tarnwick::testing {
namespace {

using OptionsTest = HostTest;

constexpr const char* kRefused =
    "tarnwick-host: the plugin refused its configuration: invalid Plugins.TARNWICK.* options: "
    "Cannot assign configuration: ";

TEST_F(OptionsTest, RefusedConfigurationIsReportedWithItsLineAndNothingIsAsked) {
  struct Case {
    const char* name;
    std::string config;  // file text
    std::vector<std::string> extraArgs;
    std::string reason;  // after "Cannot assign configuration: "
  };
  const std::string sim = SimBinary();
  const Case cases[] = {
      {"missing UseSudo",
       "# comment\nPlugins.TARNWICK.Binary=" + sim + "\nPlugins.TARNWICK.Timeout=5\n",
       {},
       "cannot find mandatory parameter UseSudo"},
      {"UseSudo of True",
       "Plugins.TARNWICK.Binary=" + sim +
           "\n\nPlugins.TARNWICK.UseSudo=True\n"
           "Plugins.TARNWICK.Timeout=5\n",
       {},
       "invalid parameter UseSudo at line 3: invalid boolean value"},
      {"unknown option",
       "Plugins.TARNWICK.Binary=" + sim +
           "\nPlugins.TARNWICK.UseSudo=false\n"
           "Plugins.TARNWICK.Timeout=5\nPlugins.TARNWICK.timeout=5\n",
       {},
       "invalid parameter timeout at line 4: unknown parameter"},
      {"nested unknown option",
       "Plugins.TARNWICK.Binary=" + sim +
           "\nPlugins.TARNWICK.UseSudo=false\n"
           "Plugins.TARNWICK.Timeout=5\nPlugins.TARNWICK.Extra.Deep=1\n",
       {},
       "invalid parameter Extra at line 4: unknown parameter"},
      {"-o of a bad value, at line 0",
       "Plugins.TARNWICK.Binary=" + sim +
           "\nPlugins.TARNWICK.UseSudo=false\n"
           "Plugins.TARNWICK.Timeout=5\n",
       {"-o", "Timeout=1.5"},
       R"(invalid parameter Timeout at line 0: strconv.ParseInt: parsing "1.5": invalid syntax)"},
      {"-o of an unknown option",
       "Plugins.TARNWICK.Binary=" + sim +
           "\nPlugins.TARNWICK.UseSudo=false\n"
           "Plugins.TARNWICK.Timeout=5\n",
       {"-o", "Bianry=/x"},
       "invalid parameter Bianry at line 0: unknown parameter"},
      {"no file, one -o", "", {"-o", "Binary=" + sim}, "cannot find mandatory parameter UseSudo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args;
    if (!c.config.empty()) args = {"-c", WriteFile("agent.conf", c.config)};
    args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
    args.push_back("tarnwick.show");
    HostRun r = Run(args);
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(kRefused + c.reason + "\n"), std::string::npos) << r.err;
  }
}

TEST_F(OptionsTest, OverrideReplacesEveryValueTheFileWrote) {
  // Binary is written twice, both wrong; one -o replaces both.
  const std::string conf = WriteConfig("agent.conf", "/nonexistent/a", "false", "10",
                                       "Plugins.TARNWICK.Binary=/nonexistent/b\n");
  HostRun r = Run({"-c", conf, "-o", "Binary=" + SimBinary(), "tarnwick.check"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(MaskTimes(r.out), MaskTimes("tarnwick.check: " + ToolOutput("check")));

  // Without it, the last value written wins, as in the agent.
  r = Run({"-c", conf, "tarnwick.check"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, "tarnwick.check: error: TARNWICK not installed: /nonexistent/b not found\n");
}

TEST_F(OptionsTest, IncludedDirectoryIsReadRelativeToTheFileWithItsOwnLines) {
  // The main file includes conf.d (relative to its own directory, not to
  // the working directory); the options are spread over two files there.
  WriteFile("etc/conf.d/10-binary.conf", "Plugins.TARNWICK.Binary=" + SimBinary() + "\n");
  WriteFile("etc/conf.d/20-rest.conf",
            "# sudo and deadline\nPlugins.TARNWICK.UseSudo=false\nPlugins.TARNWICK.Timeout=10\n");
  const std::string main = WriteFile(
      "etc/agent.conf", "Plugins.TARNWICK.System.Path=" + PluginBinary() + "\nInclude=conf.d\n");
  HostRun r = Run({"-c", main, "tarnwick.show"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(MaskTimes(r.out), MaskTimes("tarnwick.show: " + ToolOutput("show")));

  // An option refused in an included file is named with its line there.
  WriteFile("etc/conf.d/30-extra.conf", "\n\nPlugins.TARNWICK.Extra=1\n");
  r = Run({"-c", main, "tarnwick.show"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(
      r.err.find(std::string(kRefused) + "invalid parameter Extra at line 3: unknown parameter"),
      std::string::npos)
      << r.err;
}

// The plugin started is the one the agent would start: the configuration's
// Plugins.TARNWICK.System.Path, from an included file too; -o System.Path
// replaces it and --plugin overrides both.
TEST_F(OptionsTest, TheAgentsSystemPathNamesThePluginStarted) {
  // A stand-in that leaves a mark, then becomes the real plugin.
  const std::string mark = dir_ + "/started";
  const std::string standIn =
      WriteFile("bin/tarnwick",
                "#!/bin/sh\necho started >" + mark + "\nexec " + PluginBinary() + " \"$@\"\n");
  std::filesystem::permissions(standIn, std::filesystem::perms::owner_all);
  WriteFile("etc/plugins.d/tarnwick.conf",
            "Plugins.TARNWICK.System.Path=" + standIn + "\nPlugins.TARNWICK.Binary=" + SimBinary() +
                "\nPlugins.TARNWICK.UseSudo=false\nPlugins.TARNWICK.Timeout=10\n");
  const std::string main = WriteFile("etc/agent.conf", "Timeout=30\nInclude=plugins.d/*.conf\n");
  const std::string missing = dir_ + "/nowhere/tarnwick";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitStatus;
    bool standInStarted;
    std::string err;  // a line of standard error, or empty
  };
  const Case cases[] = {
      {"System.Path of an included file", {"-c", main}, 0, true, ""},
      {"-o System.Path replaces the file's",
       {"-c", main, "-o", "System.Path=" + missing},
       2,
       false,
       "tarnwick-host: cannot start the plugin " + missing + ": no such file or directory\n"},
      {"--plugin overrides it",
       {"-c", main, "-o", "System.Path=" + missing, "--plugin", PluginBinary()},
       0,
       false,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(mark);
    std::vector<std::string> args = c.args;
    args.push_back("tarnwick.show");
    HostRun r = Run(args);
    EXPECT_EQ(r.exitStatus, c.exitStatus) << r.err;
    EXPECT_EQ(std::filesystem::exists(mark), c.standInStarted);
    if (c.exitStatus == 0) {
      EXPECT_EQ(MaskTimes(r.out), MaskTimes("tarnwick.show: " + ToolOutput("show")));
    }
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

TEST_F(OptionsTest, UnreadableConfigurationIsAUsageError) {
  struct Case {
    const char* name;
    std::string text;  // empty: the file does not exist
    std::string message;
  };
  const Case cases[] = {
      {"missing file", "", "no such file or directory"},
      {"bad line", "Plugins.TARNWICK.Binary=/x\nnot an assignment\n",
       "cannot parse configuration at line 2: missing assignment operator"},
      {"bad include", "Include=/nonexistent/dir\n", "cannot include \"/nonexistent/dir\""},
      {"agent's Timeout not a number", "Plugins.TARNWICK.Binary=/x\nTimeout=3s\n",
       "the agent's Timeout at line 2 wants a whole number of seconds, got \"3s\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.text.empty() ? dir_ + "/absent.conf" : WriteFile("bad.conf", c.text);
    HostRun r = Run({"-c", path, "tarnwick.show"});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("tarnwick-host: cannot read configuration file " + path + ": "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST_F(OptionsTest, AgentTimeoutComesFromTheFileUnlessTheFlagGivesIt) {
  struct Case {
    const char* name;
    std::string agentLines;  // after the plugin's options, whose Timeout is 0
    std::vector<std::string> args;
    std::string after;  // the deadline the plugin used
  };
  const Case cases[] = {
      {"the file's Timeout line", "Timeout=1\n", {}, "1s"},
      {"the last of two lines", "Timeout=4\nTimeout=1\n", {}, "1s"},
      {"the flag wins over the file", "Timeout=2\n", {"--global-timeout=1"}, "1s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string conf = WriteConfig("agent.conf", SimBinary(), "false", "0", c.agentLines);
    std::vector<std::string> args{"-c", conf};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("tarnwick.show");
    HostRun r = Run(args, {{"AZCMAGENT_SIM_MODE", "sleep"}, {"AZCMAGENT_SIM_SLEEP_MS", "20000"}});
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_EQ(r.out, "tarnwick.show: error: TARNWICK command timed out after " + c.after + "\n");
  }
}

TEST_F(OptionsTest, ConfigurationsThatFailUnderTheAgentAreNamedBeforeTheRun) {
  struct Case {
    const char* name;
    std::string binary;  // empty: no configuration at all
    std::string out;     // empty: the tool's value
    std::string note;    // on standard error; empty: none
  };
  const std::string simDir = std::filesystem::path(SimBinary()).parent_path().string();
  const std::string notAbsolute = "tarnwick-host: warning: Plugins.TARNWICK.Binary ";
  const Case cases[] = {
      {"no configuration", "",
       "tarnwick.show: error: TARNWICK not installed or Plugins.TARNWICK.Binary not set\n",
       "tarnwick-host: no configuration given, so the plugin gets no options and every item "
       "fails; give the agent's configuration with -c FILE"},
      // The presence check does not search PATH, although the run would.
      {"bare name on PATH", "azcmagent-sim",
       "tarnwick.show: error: TARNWICK not installed: azcmagent-sim not found\n",
       notAbsolute + "\"azcmagent-sim\" is not an absolute path"},
      {"relative path", "tools/azcmagent-sim/azcmagent-sim", "",
       notAbsolute + "\"tools/azcmagent-sim/azcmagent-sim\" is not an absolute path"},
      {"absolute path", SimBinary(), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args;
    if (!c.binary.empty()) args = {"-c", WriteConfig("agent.conf", c.binary)};
    args.push_back("tarnwick.show");
    // The host runs in the build tree, so the relative path works here;
    // under the agent, whose working directory is another, it would not.
    HostRun r = Run(args, {{"PATH", simDir + ":" + std::getenv("PATH")}}, TARNWICK_BINARY_DIR);
    EXPECT_EQ(MaskTimes(r.out),
              c.out.empty() ? MaskTimes("tarnwick.show: " + ToolOutput("show")) : c.out);
    if (c.note.empty()) {
      EXPECT_EQ(r.err.find("tarnwick-host: "), std::string::npos) << r.err;
    } else {
      EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
    }
  }
}

}  // namespace
}  // namespace tarnwick::testing
