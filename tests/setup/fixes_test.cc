// The fixes of the set-up check against README.md's troubleshooting rows:
// every kind of problem the check reports finds its row, the most specific
// row wins, and a fix's varying parts are filled in.
#include <gtest/gtest.h>

#include <cerrno>

#include "setup/check_run.h"
#include "setup/troubleshooting.h"

namespace tarnwick::testing {
namespace {

using namespace tarnwick::host;

// Each case pairs the text a check builds for one kind of problem with the errorText pattern of
// the README row that text must find.
TEST(FixesTest, EveryKindOfProblemHasItsReadmeRow) {
  const std::string tool = "/opt/azcmagent/bin/azcmagent";
  struct Case {
    const char* kind;
    std::string text;     // what the check names the problem by
    // Patterns keep README's placeholders such as <path>, <user> or <N>, where the text itself has
    // concrete values.
    std::string pattern;  // the error text of the row it must find
  };
  const Case cases[] = {
      {"Binary empty", BinaryNotSetText(),
       "TARNWICK not installed or Plugins.TARNWICK.Binary not set"},
      {"Binary missing or relative", BinaryNotFoundText(tool),
       "TARNWICK not installed: <path> not found"},
      {"a directory above Binary not searchable", BinaryNotAccessibleText(tool, EACCES),
       "cannot access <path>: stat <path>: permission denied"},
      {"Binary not executable", BinaryNotExecutableText(tool),
       "TARNWICK command failed: fork/exec <path>: permission denied (stderr: )"},
      {"sudo not in PATH", SudoNotFoundText(),
       "TARNWICK command failed: exec: \"sudo\": executable file not found in $PATH (stderr: )"},
      {"no sudoers rule", SudoRefusedText(),
       "TARNWICK command failed: exit status 1 (stderr: sudo: a password is required\n)"},
      {"a slow run", TimedOutText(25), "TARNWICK command timed out after <duration>"},
      {"the plugin not run", PluginNotRunText("zureva", "exec: permission denied"),
       "the plugin could not be run as <user>: <reason>"},
      {"System.Path not set", PluginPathNotSetText(), "Plugins.TARNWICK.System.Path is not set"},
      {"System.Path relative", PluginPathNotAbsoluteText("sbin/tarnwick"),
       "Plugins.TARNWICK.System.Path is not an absolute path: <path>"},
      {"System.Path not runnable",
       PluginPathNotRunText("/usr/sbin/tarnwick", "zureva", "no such file or directory"),
       "Plugins.TARNWICK.System.Path <path> cannot be run as <user>: <reason>"},
      {"System.Path another version",
       PluginVersionText("/usr/sbin/tarnwick", "1.2.0",
                         "it answers --version with \"tarnwick 1.1.0\""),
       "Plugins.TARNWICK.System.Path <path> is not tarnwick <version>: <answer>"},
      {"a deadline too close to the agent's Timeout", DeadlineTooLongText("10s", "1s", "3s"),
       "the plugin's deadline of <deadline> leaves less than <grace> before the agent's Timeout "
       "of <timeout>"},
      {"a marker the plugin leaves alone",
       MarkerNotRewritableText("/tmp/zrv-tarnwick-start.log", "zureva", "it belongs to root"),
       "the start marker <path> cannot be rewritten by <user>: <reason>"},
      {"a plugin newer than its marker",
       PluginNewerThanMarkerText("/usr/sbin/tarnwick", "/tmp/zrv-tarnwick-start.log"),
       "the plugin program <path> changed after the start marker <marker> was written"},
      {"broken sudoers files",
       SudoersBrokenText("/etc/sudoers.d/b:21:70: Alias \"A\" already defined\n  x\n  ^"),
       "visudo -c finds the sudoers files broken: <output>"},
      {"configuration unreadable",
       "cannot read configuration file /etc/t.conf: open /etc/t.conf: permission denied",
       "cannot read configuration file <path>: <reason>"},
      {"configuration refused",
       "invalid Plugins.TARNWICK.* options: Cannot assign configuration: invalid parameter "
       "UseSudo at line 3: invalid boolean value",
       "invalid Plugins.TARNWICK.* options: Cannot assign configuration: invalid parameter "
       "UseSudo at line <N>: invalid boolean value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // ASSERT_NE inside this loop returns from the whole test, so a text with no row leaves the
    // later cases unchecked.
    const TroubleshootingRow* row = RowFor(c.text);
    ASSERT_NE(row, nullptr) << "no README.md row for: " << c.text;
    // Comparing the exact pattern shows the most specific row won. Both the fork/exec and the sudo
    // password texts also begin "TARNWICK command failed", as the generic exit-status row does,
    // and only the exact match tells them apart.
    EXPECT_EQ(PatternOf(row->errorText), c.pattern);
    EXPECT_FALSE(row->fix.empty());
  }
}

// The expected fix is README's own text, given to ReadmeFix by the start of the row's error text,
// with each placeholder paired with the value that replaces it.
TEST(FixesTest, FixIsReadmesTextWithItsPartsFilledIn) {
  const std::string tool = "/opt/azcmagent/bin/azcmagent";
  EXPECT_EQ(FixFor(BinaryNotAccessibleText(tool, EACCES)),
            ReadmeFix("cannot access <path>", {{"<path>", tool}}));
  // The filled-in path has to reach the namei -l command inside the fix, not just its heading.
  EXPECT_NE(FixFor(BinaryNotAccessibleText(tool, EACCES)).find("namei -l " + tool),
            std::string::npos);
  // The generic row of a tool's failure, when nothing more specific fits.
  EXPECT_EQ(FixFor("TARNWICK command failed: exit status 3 (stderr: no network\n)"),
            ReadmeFix("TARNWICK command failed: exit status <N>"));
  // Each part filled in wherever the fix names it.
  EXPECT_EQ(FixFor(MarkerNotRewritableText("/tmp/m", "zureva", "it belongs to root")),
            ReadmeFix("the start marker <path>", {{"<path>", "/tmp/m"}, {"<user>", "zureva"}}));
  // The three arguments are deadline, grace and timeout in that order, so the fix must read the
  // grace of 1s against the timeout of 3s.
  EXPECT_NE(FixFor(DeadlineTooLongText("10s", "1s", "3s"))
                .find("`1s` below the agent's `Timeout` of `3s`"),
            std::string::npos);
  // Text that matches no row gets an empty fix rather than a failure.
  EXPECT_EQ(FixFor("something no table lists"), "");
}

}  // namespace
}  // namespace tarnwick::testing
