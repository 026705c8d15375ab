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

TEST(FixesTest, EveryKindOfProblemHasItsReadmeRow) {
  const std::string tool = "/opt/azcmagent/bin/azcmagent";
  struct Case {
    const char* kind;
    std::string text;     // what the check names the problem by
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
    const TroubleshootingRow* row = RowFor(c.text);
    ASSERT_NE(row, nullptr) << "no README.md row for: " << c.text;
    EXPECT_EQ(PatternOf(row->errorText), c.pattern);
    EXPECT_FALSE(row->fix.empty());
  }
}

TEST(FixesTest, FixIsReadmesTextWithItsPartsFilledIn) {
  const std::string tool = "/opt/azcmagent/bin/azcmagent";
  EXPECT_EQ(FixFor(BinaryNotAccessibleText(tool, EACCES)),
            ReadmeFix("cannot access <path>", {{"<path>", tool}}));
  EXPECT_NE(FixFor(BinaryNotAccessibleText(tool, EACCES)).find("namei -l " + tool),
            std::string::npos);
  // The generic row of a tool's failure, when nothing more specific fits.
  EXPECT_EQ(FixFor("TARNWICK command failed: exit status 3 (stderr: no network\n)"),
            ReadmeFix("TARNWICK command failed: exit status <N>"));
  EXPECT_EQ(FixFor("something no table lists"), "");
}

}  // namespace
}  // namespace tarnwick::testing
