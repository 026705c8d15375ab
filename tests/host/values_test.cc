// tarnwick-host against the real plugin and the simulated tool: the values
// it prints are the tool's output byte for byte, each record labelled with
// the key as written.
#include <gtest/gtest.h>

#include "host/host_fixture.h"

namespace tarnwick::testing {
namespace {

using ValuesTest = HostTest;

TEST_F(ValuesTest, BothKeysPrintWhatTheToolPrints) {
  const std::string conf = WriteConfig("agent.conf");
  const Env env{{"AZCMAGENT_SIM_MACHINE", "host-test-01"},
                {"AZCMAGENT_SIM_STATUS", "Disconnected"}};
  const std::string show = ToolOutput("show", env);
  const std::string check = ToolOutput("check", env);
  ASSERT_NE(show, check);
  ASSERT_NE(show.find("host-test-01"), std::string::npos) << show;

  HostRun r = Run({"-c", conf, "tarnwick.show", "tarnwick.check"}, env);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  // The tool ends its output with a line feed, so none is added.
  EXPECT_EQ(MaskTimes(r.out), MaskTimes("tarnwick.show: " + show + "tarnwick.check: " + check));
}

TEST_F(ValuesTest, RecordsAreExactWhateverTheValueEndsWith) {
  struct Case {
    const char* name;
    std::string output;  // what the tool writes
    std::string record;  // what the host prints for it
  };
  const Case cases[] = {
      {"no line end", "{\"a\":1}", "tarnwick.show: {\"a\":1}\n"},
      {"line end", "{\"a\":1}\n", "tarnwick.show: {\"a\":1}\n"},
      {"two line ends", "x\n\n", "tarnwick.show: x\n\n"},
      {"several lines", "{\n  \"a\": 1\n}", "tarnwick.show: {\n  \"a\": 1\n}\n"},
      {"empty", "", "tarnwick.show: \n"},
  };
  const std::string conf = WriteConfig("agent.conf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostRun r = Run({"-c", conf, "tarnwick.show"},
                    {{"AZCMAGENT_SIM_MODE", "raw"}, {"AZCMAGENT_SIM_OUTPUT", c.output}});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, c.record);
  }
}

TEST_F(ValuesTest, ParametersAreSentAndTheKeyIsPrintedAsWritten) {
  const std::string conf = WriteConfig("agent.conf");
  const std::string show = ToolOutput("show");
  // The plugin ignores parameters; what matters is that each form reaches
  // it as a valid request and is labelled as the operator wrote it.
  const std::string keys[] = {"tarnwick.show[]", "tarnwick.show[a, b]",
                              R"(tarnwick.show["a,b",[c,d],"e\"f"])"};
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    HostRun r = Run({"-c", conf, key});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(MaskTimes(r.out), MaskTimes(key + ": " + show));
  }
}

TEST_F(ValuesTest, OneFailedKeyFailsTheRunButEveryKeyIsAnswered) {
  const std::string conf = WriteConfig("agent.conf");
  HostRun r = Run({"-c", conf, "tarnwick.nope", "tarnwick.check"});
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_EQ(MaskTimes(r.out),
            MaskTimes("tarnwick.nope: error: Unsupported item key.\ntarnwick.check: " +
                      ToolOutput("check")));
}

}  // namespace
}  // namespace tarnwick::testing
