// Something other than the plugin's own regular file planted at the start
// marker's path (a symbolic or hard link to another file, a FIFO, a
// directory): the plugin starts as usual, does not block, and writes
// through nothing.
//
// The marker's path is shared by every plugin started on this machine,
// other tests' included, so each object is put in place by an atomic rename
// and taken away only while it is still the one planted.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "faults/session.h"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMarker = "/tmp/zrv-tarnwick-start.log";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Moves `staged` to the marker's path, replacing whatever is there.
bool Plant(const std::string& staged) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (std::rename(staged.c_str(), kMarker) == 0) return true;
    // A directory cannot replace a file, nor a file a directory: clear the
    // path first (another plugin may recreate it meanwhile; try again).
    std::error_code ec;
    fs::remove(kMarker, ec);
  }
  return false;
}

// Removes the planted object if it is still ours (same inode).
void Unplant(ino_t planted) {
  struct stat st {};
  if (::lstat(kMarker, &st) != 0 || st.st_ino != planted) return;
  std::error_code ec;
  fs::remove(kMarker, ec);
}

TEST(StartMarker, PlantedObjectsAreNotWrittenThrough) {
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
    const std::string target = s.agent.dir + "/target";
    const std::string staged = s.agent.dir + "/staged";
    switch (c.kind) {
      case Kind::kLinkToFile:
        std::ofstream(target) << "precious\n";
        ASSERT_EQ(::symlink(target.c_str(), staged.c_str()), 0);
        break;
      case Kind::kDanglingLink: ASSERT_EQ(::symlink(target.c_str(), staged.c_str()), 0); break;
      case Kind::kHardLink:
        std::ofstream(target) << "precious\n";
        ASSERT_EQ(::link(target.c_str(), staged.c_str()), 0);
        break;
      case Kind::kFifo: ASSERT_EQ(::mkfifo(staged.c_str(), 0644), 0); break;
      case Kind::kDirectory: ASSERT_EQ(::mkdir(staged.c_str(), 0755), 0); break;
    }
    struct stat planted {};
    ASSERT_EQ(::lstat(staged.c_str(), &planted), 0);
    ASSERT_TRUE(Plant(staged));

    s.agent.Start({s.agent.socket_path});
    const bool connected = s.agent.Accept();  // the marker comes before the connection
    struct stat after {};
    const bool stillPlanted = ::lstat(kMarker, &after) == 0 && after.st_ino == planted.st_ino;
    Unplant(planted.st_ino);
    ASSERT_TRUE(connected) << s.agent.Stderr();

    // Another process may have replaced the object meanwhile; then there
    // is nothing of ours to look at, but the start itself still counts.
    if (stillPlanted && (c.kind == Kind::kLinkToFile || c.kind == Kind::kHardLink)) {
      EXPECT_EQ(ReadFile(target), "precious\n");
    }
    if (stillPlanted && c.kind == Kind::kDanglingLink) {
      EXPECT_FALSE(fs::exists(target)) << "the link's target was created";
    }
    s.Terminate();
  }
}

}  // namespace
}  // namespace tarnwick::testing
