/*
 * Tests of WriteStartMarker(path, stamp), which writes "<stamp> starting\n" in place of any
 * earlier content and returns whether it wrote. A file that already exists keeps its permissions,
 * and a missing one is created. When the path is a symbolic or hard link, a directory or a FIFO,
 * the call returns false, leaves any file it names as it was, and does not block. Each test works
 * in its own mkdtemp directory, which TearDown removes.
 */
#include "tarnwick/start_marker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

class StartMarkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tarnwick-marker-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }

  static std::string Read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path dir;
};

TEST_F(StartMarkerTest, ReplacesEarlierContentKeepingPermissions) {
  const fs::path p = dir / "marker.log";
  {
    std::ofstream out(p);
    // The old content is longer than the new line, so leftover bytes would show if the file were
    // not truncated.
    out << "old line one\nold line two that is longer than the new one\n";
  }
  ::chmod(p.c_str(), 0600);
  EXPECT_TRUE(WriteStartMarker(p, "2025-03-04T05:06:07Z"));
  EXPECT_EQ(Read(p), "2025-03-04T05:06:07Z starting\n");
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(StartMarkerTest, CreatesMissingFile) {
  const fs::path p = dir / "new.log";
  EXPECT_TRUE(WriteStartMarker(p, "T"));
  EXPECT_EQ(Read(p), "T starting\n");
}

// A link planted at the path, symbolic or hard, leaves the file it names
// untouched.
TEST_F(StartMarkerTest, PlantedLinkLeavesItsTargetUntouched) {
  struct Case {
    const char* name;
    // Both lambdas capture nothing, so they convert to this plain function pointer.
    void (*plant)(const fs::path& target, const fs::path& link);
  };
  const Case cases[] = {
      {"symbolic", [](const fs::path& t, const fs::path& l) { fs::create_symlink(t, l); }},
      {"hard", [](const fs::path& t, const fs::path& l) { fs::create_hard_link(t, l); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = dir / (std::string("precious-") + c.name);
    std::ofstream(target) << "keep me\n";
    const fs::path link = dir / (std::string("marker-") + c.name + ".log");
    c.plant(target, link);
    EXPECT_FALSE(WriteStartMarker(link, "T"));
    EXPECT_EQ(Read(target), "keep me\n");
    // fs::equivalent shows that the link still names the target and was not replaced by a new
    // file.
    EXPECT_TRUE(fs::equivalent(link, target)) << "the link was replaced";
  }
}

TEST_F(StartMarkerTest, DirectoryAndFifoAreIgnoredWithoutBlocking) {
  const fs::path d = dir / "adir";
  fs::create_directory(d);
  EXPECT_FALSE(WriteStartMarker(d, "T"));
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_FALSE(WriteStartMarker(fifo, "T"));  // no reader: must not block
}

}  // namespace
}  // namespace tarnwick
