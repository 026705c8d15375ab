// The plugin's log records on tarnwick-host's standard error, filtered by
// -v in order of severity (which is not the order of the wire's codes).
#include <gtest/gtest.h>

#include "host/host_fixture.h"

namespace tarnwick::testing {
namespace {

using LogsTest = HostTest;

TEST_F(LogsTest, LevelShowsThatSeverityAndTheMoreSevereOnes) {
  const std::string conf = WriteConfig("agent.conf");
  const std::string trace = "[trace] plugin TARNWICK executing Register Request request\n";
  const std::string debug = "[debug] TARNWICK exec: [" + SimBinary() + " show -j] (timeout: 10s)\n";
  struct Case {
    const char* name;
    std::vector<std::string> level;
    bool showsDebug;
    bool showsTrace;
  };
  const Case cases[] = {
      {"default is warning", {}, false, false},
      {"critical", {"-v", "critical"}, false, false},
      // info (code 0) is less severe than critical (code 1) and must not
      // let debug (code 4) through.
      {"info", {"-v", "info"}, false, false},
      {"debug", {"-v", "debug"}, true, false},
      {"trace", {"-v", "trace"}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"-c", conf};
    args.insert(args.end(), c.level.begin(), c.level.end());
    args.push_back("tarnwick.show");
    HostRun r = Run(args);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err.find(debug) != std::string::npos, c.showsDebug) << r.err;
    EXPECT_EQ(r.err.find(trace) != std::string::npos, c.showsTrace) << r.err;
    if (!c.showsDebug) {
      EXPECT_EQ(r.err, "");
    }
  }
}

}  // namespace
}  // namespace tarnwick::testing
