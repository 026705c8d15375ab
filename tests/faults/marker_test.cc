// Something other than the plugin's own regular file planted at the start
// marker's path (a symbolic or hard link to another file, a FIFO, a
// directory): the plugin starts as usual, does not block, and writes
// through nothing.
//
// The plugin runs with a /tmp of its own, so the machine's marker file
// (perhaps an installed plugin's) is never touched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/plugin_session.h"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(StartMarker, PlantedObjectsAreNotWrittenThrough) {
  if (!PrivateTmpAvailable()) {
    GTEST_SKIP() << "needs root and private mount namespaces, to give the plugin a /tmp of "
                    "its own instead of the machine's marker file";
  }
  enum class Kind { kLinkToFile, kDanglingLink, kHardLink, kFifo, kDirectory };
  struct Case {
    const char* name;
    Kind kind;
  };
  const Case cases[] = {
      {"symbolic link to a file", Kind::kLinkToFile},
      {"dangling symbolic link", Kind::kDanglingLink},
      {"hard link to a file", Kind::kHardLink},
      {"FIFO without a reader", Kind::kFifo},
      {"directory", Kind::kDirectory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginSession s;
    const std::string tmp = s.agent.dir + "/tmp";
    ASSERT_EQ(::mkdir(tmp.c_str(), 01777), 0);
    const std::string target = s.agent.dir + "/target";
    const std::string marker = tmp + "/zrv-tarnwick-start.log";
    switch (c.kind) {
      case Kind::kLinkToFile:
        std::ofstream(target) << "precious\n";
        ASSERT_EQ(::symlink(target.c_str(), marker.c_str()), 0);
        break;
      case Kind::kDanglingLink: ASSERT_EQ(::symlink(target.c_str(), marker.c_str()), 0); break;
      case Kind::kHardLink:
        std::ofstream(target) << "precious\n";
        ASSERT_EQ(::link(target.c_str(), marker.c_str()), 0);
        break;
      case Kind::kFifo: ASSERT_EQ(::mkfifo(marker.c_str(), 0644), 0); break;
      case Kind::kDirectory: ASSERT_EQ(::mkdir(marker.c_str(), 0755), 0); break;
    }

    s.agent.StartWithPrivateTmp(tmp);
    ASSERT_TRUE(s.agent.Accept()) << s.agent.Stderr();  // the marker comes before the connection

    if (c.kind == Kind::kLinkToFile || c.kind == Kind::kHardLink) {
      EXPECT_EQ(ReadFile(target), "precious\n");
    }
    if (c.kind == Kind::kDanglingLink) {
      EXPECT_FALSE(fs::exists(target)) << "the link's target was created";
    }
    s.Terminate();
  }
}

}  // namespace
}  // namespace tarnwick::testing
