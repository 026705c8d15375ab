/*
 * Checks the plugin Base through its setters and Init. A fresh Base has zero capacity, both flags
 * off, an empty name and no logger. Init sets capacity to 1000 and takes the name, but keeps the
 * external and timeout flags. It also installs a new local logger whose prefix is the name in
 * brackets plus a space, or nothing for an empty name. The last test points the log sink at a
 * vector to see Base's formatting calls go through that logger.
 */
#include "plugin/base.h"

#include <gtest/gtest.h>

#include "log/local_logger.h"

namespace tarnwick::plugin {
namespace {

TEST(Base, FreshIsEmpty) {
  Base b;
  EXPECT_EQ(b.Capacity(), 0);
  EXPECT_FALSE(b.IsExternal());
  EXPECT_FALSE(b.HandleTimeout());
  EXPECT_EQ(b.Name(), "");
  EXPECT_EQ(b.Logger, nullptr);
}

TEST(Base, InitResetsCapacityKeepsFlags) {
  Base b;
  b.SetCapacity(5);
  b.SetExternal(true);
  b.SetHandleTimeout(true);
  b.Init("TARNWICK");
  EXPECT_EQ(b.Capacity(), 1000);
  EXPECT_EQ(b.Name(), "TARNWICK");
  EXPECT_TRUE(b.IsExternal());
  EXPECT_TRUE(b.HandleTimeout());
  // A capacity set after the first Init is reset by the second, and the second Init replaces the
  // logger rather than reusing it.
  b.SetCapacity(7);
  auto first = b.Logger;
  b.Init("OTHER");
  EXPECT_EQ(b.Capacity(), 1000);
  EXPECT_NE(b.Logger, first);
}

TEST(Base, InitInstallsPrefixedLocalLogger) {
  struct Case {
    const char* name;
    std::string want_prefix;
  };
  const Case cases[] = {{"TARNWICK", "[TARNWICK] "}, {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Base b;
    b.Init(c.name);
    // dynamic_cast gives null unless Init put a loggerImpl behind the pointer; the ASSERT stops
    // before prefix() is read through null.
    auto* local = dynamic_cast<log::loggerImpl*>(b.Logger.get());
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->prefix(), c.want_prefix);
  }
}

TEST(Base, LogsThroughInstalledLogger) {
  std::vector<std::string> got;
  log::ConfigureSink(0, [&](log::Level, const std::string& m) { got.push_back(m); });
  Base b;
  b.Init("TARNWICK");
  b.Infof("value %d", 7);
  // Sink level 0 passes only information records, so this warning must not reach got.
  b.Warningf("dropped at the default level");
  log::ConfigureSink(0, nullptr);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "[TARNWICK] value 7");
}

}  // namespace
}  // namespace tarnwick::plugin
