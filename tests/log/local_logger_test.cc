#include "log/local_logger.h"

#include <gtest/gtest.h>

#include <vector>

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

TEST(LocalLoggerNoOutput, DropsSilently) {
  loggerImpl l("");
  l.Infof("nothing configured");  // must neither fail nor write
  l.Warningf("dropped");
}

}  // namespace
}  // namespace tarnwick::log
