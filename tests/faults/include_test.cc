// Hostile configuration text on the real file system, through Unmarshal:
// include loops end at the depth limit and unreadable files fail with the
// system's reason, without a crash and without a descriptor left open.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "conf/describe.h"
#include "conf/unmarshal.h"
#include "support/proc.h"

namespace tarnwick::conf {
namespace {

namespace fs = std::filesystem;

struct Opts {
  int A = 0;
};
const Record<Opts>& Describe(const Opts*) {
  static const Record<Opts> r{{"A", &Opts::A, "optional"}};
  return r;
}

class HostileIncludeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tarnwick-faults-conf-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& contents) {
    const std::string path = dir_ + "/" + name;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << contents;
    return path;
  }

  std::string dir_;
};

TEST_F(HostileIncludeTest, LoopsAndUnreadableFilesFailCleanly) {
  const std::string self = Write("self.conf", "A=1\nInclude=" + dir_ + "/self.conf\n");
  const std::string ping = Write("ping.conf", "Include=" + dir_ + "/pong.conf\n");
  Write("pong.conf", "Include=" + dir_ + "/ping.conf\n");
  // A directory whose only file includes the directory again.
  Write("loopdir/x.conf", "Include=" + dir_ + "/loopdir\n");

  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"file including itself", "Include=" + self,
       "Cannot read configuration: cannot include \"" + self + "\": include depth exceeded limits"},
      {"two files including each other", "Include=" + ping,
       // The text is level 1, then ping 2, pong 3, ... ping 10, whose
       // Include is one too many.
       "Cannot read configuration: cannot include \"" + ping + "\": include depth exceeded limits"},
      {"directory including itself", "Include=" + dir_ + "/loopdir",
       "Cannot read configuration: cannot include \"" + dir_ +
           "/loopdir/x.conf\": include depth exceeded limits"},
      // Readable for nobody, the superuser included.
      {"file whose read fails", "Include=/proc/self/mem",
       "Cannot read configuration: cannot include \"/proc/self/mem\": read /proc/self/mem: "
       "input/output error"},
  };
  const int before = testing::CountFds(::getpid());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opts opts;
    const error::Error err = Unmarshal(Text(c.text), &opts);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->Error(), c.error);
    EXPECT_EQ(testing::CountFds(::getpid()), before) << "a descriptor was left open";
  }
}

}  // namespace
}  // namespace tarnwick::conf
