/*
 * Exercises the file-system interface twice. sysOs runs against a fresh temporary directory
 * holding a five-byte file, an empty subdirectory and an empty dot file, and MemOs against files
 * and directories added in memory. Reads go through ReadAll, which drains a File in three-byte
 * chunks. Descriptor leaks are found by scanning /proc/self/fd for links to the file's path. Error
 * texts are compared whole, in the 'op path: reason' form.
 */
#include "fs/os.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fs/mem_os.h"

namespace tarnwick::fs {
namespace {

std::string ReadAll(File& f) {
  std::string out;
  char buf[3];  // small, so that reads take several calls
  for (;;) {
    // Read reports how many bytes it placed in n; those bytes are kept before the error is looked
    // at, so data returned with EOF is not lost.
    const ReadResult r = f.Read(buf);
    out.append(buf, r.n);
    // EOF is compared with the shared ErrEOF value and ends the read normally; any other error
    // becomes the returned text so tests can compare it.
    if (r.err == error::ErrEOF()) return out;
    if (r.err) return "error: " + r.err->Error();
  }
}

// The descriptors this process holds, by the path they refer to.
std::vector<int> DescriptorsOf(const std::string& path) {
  std::vector<int> fds;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // Errors go to ec and leave an empty path that matches nothing, so an unreadable entry is
    // skipped instead of throwing.
    if (std::filesystem::read_symlink(e.path(), ec) == path) {
      // Each entry's file name is the descriptor number.
      fds.push_back(std::stoi(e.path().filename().string()));
    }
  }
  return fds;
}

class SysOsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
    char tmpl[] = "/tmp/tarnwick-os-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // f.txt holds the 5 bytes 'hello'; .h is empty and sorts first in ReadDir.
    std::ofstream(dir_ + "/f.txt") << "hello";
    std::filesystem::create_directory(dir_ + "/sub");
    std::ofstream(dir_ + "/.h");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string dir_;
  sysOs os_;
};

TEST_F(SysOsTest, OpenReadsAndClosesWithoutLeaking) {
  OpenResult o = os_.Open(dir_ + "/f.txt");
  ASSERT_EQ(o.err, nullptr);
  const std::vector<int> fds = DescriptorsOf(dir_ + "/f.txt");
  ASSERT_EQ(fds.size(), 1u);
  // FD_CLOEXEC must be set so that a program spawned later does not inherit the descriptor.
  EXPECT_NE(::fcntl(fds[0], F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(ReadAll(*o.file), "hello");
  EXPECT_EQ(o.file->Close(), nullptr);
  EXPECT_TRUE(DescriptorsOf(dir_ + "/f.txt").empty());
  // After the first Close, further calls report an error.
  EXPECT_NE(o.file->Close(), nullptr);

  // A file dropped without Close is closed by its destructor.
  { OpenResult dropped = os_.Open(dir_ + "/f.txt"); }
  EXPECT_TRUE(DescriptorsOf(dir_ + "/f.txt").empty());
}

TEST_F(SysOsTest, ErrorTexts) {
  EXPECT_EQ(error::Text(os_.Open(dir_ + "/none").err),
            "open " + dir_ + "/none: no such file or directory");
  EXPECT_EQ(error::Text(os_.Stat(dir_ + "/f.txt/x").err),
            "stat " + dir_ + "/f.txt/x: not a directory");
  OpenResult d = os_.Open(dir_ + "/sub");
  ASSERT_EQ(d.err, nullptr);
  EXPECT_EQ(ReadAll(*d.file), "error: read " + dir_ + "/sub: is a directory");
  // The path has an embedded NUL that a C string would cut to f.txt; Open must refuse it with the
  // invalid-argument text rather than open the shorter path.
  const std::string withNul = dir_ + std::string("/f.txt\0x", 8);
  EXPECT_EQ(error::Text(os_.Open(withNul).err), "open " + withNul + ": invalid argument");
  // ReadDir of a regular file fails at its open step, so the message says open.
  EXPECT_EQ(error::Text(os_.ReadDir(dir_ + "/f.txt").err),
            "open " + dir_ + "/f.txt: not a directory");
}

TEST_F(SysOsTest, StatReadDirGetwd) {
  const StatResult f = os_.Stat(dir_ + "/f.txt");
  ASSERT_EQ(f.err, nullptr);
  EXPECT_EQ(f.info.Name, "f.txt");
  EXPECT_EQ(f.info.Size, 5);
  EXPECT_FALSE(f.info.IsDir);
  std::filesystem::create_directory_symlink(dir_ + "/sub", dir_ + "/link");
  EXPECT_TRUE(os_.Stat(dir_ + "/link").info.IsDir);  // symbolic links are followed

  const ReadDirResult r = os_.ReadDir(dir_);
  ASSERT_EQ(r.err, nullptr);
  // Names come back sorted, including the dot file and the symbolic link, without '.' or '..'.
  EXPECT_EQ(r.names, (std::vector<std::string>{".h", "f.txt", "link", "sub"}));

  const GetwdResult wd = os_.Getwd();
  ASSERT_EQ(wd.err, nullptr);
  EXPECT_EQ(wd.dir, std::filesystem::current_path().string());

  // IsExist recognizes an error made only from text ending in 'file exists', and rejects a
  // no-such-file error from Open.
  EXPECT_TRUE(os_.IsExist(error::Plain("mkdir /x: file exists")));
  EXPECT_FALSE(os_.IsExist(os_.Open(dir_ + "/none").err));
}

TEST(MemOsTest, ServesFilesAndDirectories) {
  MemOs fs;
  fs.SetWd("/w");
  fs.AddFile("/etc/b.conf", "B");
  // Relative paths resolve against the working directory set just before, so this file lands at
  // /w/rel.conf.
  fs.AddFile("rel.conf", "R");  // under the working directory
  fs.AddDir("/etc/empty");
  // A denied file is still listed by ReadDir; only Open is refused.
  fs.Deny("/etc/b.conf");

  EXPECT_EQ(fs.ReadDir("/etc").names, (std::vector<std::string>{"b.conf", "empty"}));
  // Parent directories exist implicitly: /etc and /w are listed though only entries beneath them
  // were added.
  EXPECT_EQ(fs.ReadDir("/").names, (std::vector<std::string>{"etc", "w"}));
  EXPECT_TRUE(fs.Stat("/etc/empty").info.IsDir);
  EXPECT_EQ(error::Text(fs.Open("/etc/b.conf").err), "open /etc/b.conf: permission denied");
  EXPECT_EQ(error::Text(fs.Stat("/x").err), "stat /x: no such file or directory");

  OpenResult r = fs.Open("/w/./rel.conf");
  ASSERT_EQ(r.err, nullptr);
  // OpenFiles counts files not yet destroyed; dropping the pointer without Close brings it back to
  // 0.
  EXPECT_EQ(fs.OpenFiles(), 1);
  EXPECT_EQ(ReadAll(*r.file), "R");
  r.file.reset();
  EXPECT_EQ(fs.OpenFiles(), 0);
}

}  // namespace
}  // namespace tarnwick::fs
