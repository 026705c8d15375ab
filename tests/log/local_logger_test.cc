#include "log/local_logger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <vector>

#include "types/unique_fd.h"

namespace tarnwick::log {
namespace {

class LocalLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ConfigureSink(0, [this](Level l, const std::string& m) { records.push_back({l, m}); });
  }
  void TearDown() override { ConfigureSink(0, nullptr); }

  std::vector<std::pair<Level, std::string>> records;
};

TEST_F(LocalLoggerTest, DefaultLevelLetsOnlyInformationThrough) {
  loggerImpl l("[TARNWICK] ");
  l.Critf("c");
  l.Errf("e %d", 1);
  l.Warningf("w");
  l.Debugf("d");
  l.Tracef("t");
  l.Infof("hello %s", "x");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].first, Level::kInfo);
  EXPECT_EQ(records[0].second, "[TARNWICK] hello x");
}

TEST_F(LocalLoggerTest, PrefixIsPartOfTheFormat) {
  ConfigureSink(5, [this](Level l, const std::string& m) { records.push_back({l, m}); });
  loggerImpl l("[50%] ");
  l.Tracef("%s", "x");
  ASSERT_EQ(records.size(), 1u);
  // "%]" is a verb of its own: it takes the argument and %s goes without.
  EXPECT_EQ(records[0].second, "[50%!](string=x) %!s(MISSING)");
}

// The standard output and standard error of this process, sent to a file
// of their own while the object lives.
class StandardStreamsCaught {
 public:
  StandardStreamsCaught()
      : file_(::memfd_create("standard-streams", MFD_CLOEXEC)),
        out_(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3)),
        err_(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3)) {
    Flush();
    ::dup2(file_.get(), STDOUT_FILENO);
    ::dup2(file_.get(), STDERR_FILENO);
  }
  ~StandardStreamsCaught() {
    Flush();
    ::dup2(out_.get(), STDOUT_FILENO);
    ::dup2(err_.get(), STDERR_FILENO);
  }
  StandardStreamsCaught(const StandardStreamsCaught&) = delete;
  StandardStreamsCaught& operator=(const StandardStreamsCaught&) = delete;

  bool ok() const { return file_ && out_ && err_; }
  // Bytes written to either stream so far, buffered ones included.
  off_t written() {
    Flush();
    struct stat st {};
    return ::fstat(file_.get(), &st) == 0 ? st.st_size : -1;
  }

 private:
  static void Flush() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
  }

  types::UniqueFd file_;
  types::UniqueFd out_;  // the streams as they were
  types::UniqueFd err_;
};

TEST(LocalLoggerNoOutput, WritesNothingAnywhere) {
  // Every level passes the filter, so only the missing output can stop a
  // record; none may turn up on the standard streams instead.
  ConfigureSink(5, nullptr);
  off_t written;
  {
    StandardStreamsCaught streams;
    ASSERT_TRUE(streams.ok());
    loggerImpl l("[TARNWICK] ");
    l.Critf("c");
    l.Errf("e %d", 1);
    l.Warningf("w");
    l.Infof("i %s", "x");
    l.Debugf("d");
    l.Tracef("t");
    written = streams.written();
  }
  ConfigureSink(0, nullptr);
  EXPECT_EQ(written, 0);
}

}  // namespace
}  // namespace tarnwick::log
