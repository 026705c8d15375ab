// What the real plugin binary does to its host as it starts: the start
// marker, and the soft open-file limit raised to the hard one (each export
// in flight holds two pipes). The plugin runs with a /tmp of its own, so
// the machine's marker file is never touched.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "support/fake_agent.h"

namespace tarnwick::testing {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The soft and hard "Max open files" of a process, as the kernel shows them.
bool OpenFileLimits(pid_t pid, std::string& soft, std::string& hard) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Max open files", 0) != 0) continue;
    std::istringstream fields(line.substr(std::string("Max open files").size()));
    return static_cast<bool>(fields >> soft >> hard);
  }
  return false;
}

TEST(StartupEffects, MarkerLineAndOpenFileLimit) {
  if (!PrivateTmpAvailable()) {
    GTEST_SKIP() << "needs root and private mount namespaces, to give the plugin a /tmp of "
                    "its own instead of the machine's marker file";
  }
  rlimit own{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
  if (own.rlim_max == RLIM_INFINITY || own.rlim_max < 128) {
    GTEST_SKIP() << "the hard open-file limit leaves no lower soft limit to start with";
  }

  FakeAgent a;
  const std::string tmp = a.dir + "/tmp";
  ASSERT_EQ(::mkdir(tmp.c_str(), 01777), 0);
  a.StartWithPrivateTmp(tmp, 64);
  ASSERT_TRUE(a.Accept()) << a.Stderr();

  // One line: local time in RFC 3339 with a fraction only when not zero,
  // then " starting".
  const std::string marker = ReadFile(tmp + "/zrv-tarnwick-start.log");
  static const std::regex kLine(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,8}[1-9])?(Z|[+-]\d\d:\d\d) starting\n)");
  EXPECT_TRUE(std::regex_match(marker, kLine)) << marker;
  struct stat st {};
  ASSERT_EQ(::stat((tmp + "/zrv-tarnwick-start.log").c_str(), &st), 0);
  const mode_t umask = ::umask(0);  // the plugin inherited it
  ::umask(umask);
  EXPECT_EQ(st.st_mode & 0777, 0644 & ~umask);

  std::string soft;
  std::string hard;
  ASSERT_TRUE(OpenFileLimits(a.pid(), soft, hard));
  EXPECT_EQ(soft, hard);
  EXPECT_EQ(hard, std::to_string(own.rlim_max));

  a.Send(nlohmann::json{{"id", 9}, {"type", 5}});
  const std::optional<int> status = a.Wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0) << a.Stderr();
}

}  // namespace
}  // namespace tarnwick::testing
