// "tarnwick --help" and "tarnwick --version", run by an operator, answer
// and exit 0 without writing the start marker or trying to connect; every
// other command line, each the agent can give, starts the plugin as before.
// The plugin runs under a filter that stops it at its first file write or
// socket (support/no_side_effects.h): a start stops there at once, at the
// marker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_agent.h"
#include "support/no_side_effects.h"

namespace tarnwick::testing {
namespace {

const std::string kVersionLine = std::string("tarnwick ") + TARNWICK_VERSION + "\n";

TEST(ProgramInfo, OnlyTheExactWordAloneIsAnsweredEverythingElseStarts) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool answered;       // else: a start, stopped at its first write
    std::string prefix;  // of standard output, when answered
  };
  const Case cases[] = {
      {"version", {"--version"}, true, kVersionLine},
      {"help", {"--help"}, true, kVersionLine + "\nusage: tarnwick SOCKET [REGISTER_START]\n"},
      {"a socket path, as the agent gives it", {"/run/agent.sock"}, false, ""},
      {"a socket named like the word, with the agent's flag", {"--help", "true"}, false, ""},
      {"the word after a socket path", {"/run/agent.sock", "--version"}, false, ""},
      {"an abbreviation", {"--vers"}, false, ""},
      {"the word with a value", {"--help=1"}, false, ""},
      {"a short form", {"-h"}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv{PluginBinary()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const GuardedRun r = RunWithoutSideEffects(argv);
    if (!r.setupError.empty()) GTEST_SKIP() << r.setupError;
    if (c.answered) {
      EXPECT_TRUE(r.ExitedWith(0)) << "wait status " << r.waitStatus << ", stderr: " << r.err;
      EXPECT_EQ(r.out.substr(0, c.prefix.size()), c.prefix) << r.out;
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_TRUE(r.Stopped()) << "wait status " << r.waitStatus << ", stderr: " << r.err;
      EXPECT_EQ(r.out, "");
    }
  }
}

}  // namespace
}  // namespace tarnwick::testing
