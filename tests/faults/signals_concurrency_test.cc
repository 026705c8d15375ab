// SIGINT and SIGTERM storms once the plugin is connected: the process keeps
// serving, its exports keep running their tools to the end, and only the
// agent's Terminate Request ends it.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "support/plugin_session.h"
#include "support/proc.h"

namespace tarnwick::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

TEST(SignalStorm, InterruptsWhileExportsAreInFlightChangeNothing) {
  PluginSession s;
  ASSERT_NO_FATAL_FAILURE(s.StartPlugin());
  // A tool that takes a little while, so that signals land while exports
  // wait for it.
  ASSERT_NO_FATAL_FAILURE(s.Configure(s.Script("tool", "sleep 0.05\necho \"$1\"\n")));
  const pid_t pid = s.agent.pid();

  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::thread storm([&] {
    while (!stop.load()) {
      if (::kill(pid, SIGTERM) == 0) ++sent;
      if (::kill(pid, SIGINT) == 0) ++sent;
    }
  });

  constexpr int kExports = 200;
  constexpr int kWindow = 20;
  int sentExports = 0;
  int answered = 0;
  while (answered < kExports) {
    while (sentExports < kExports && sentExports - answered < kWindow) {
      ++sentExports;
      s.Export(static_cast<std::uint32_t>(sentExports),
               sentExports % 2 == 0 ? "tarnwick.show" : "tarnwick.check");
    }
    const std::optional<json> r = s.agent.NextResponse(nullptr, 20s);
    if (!r) break;
    const std::uint32_t id = (*r)["id"];
    EXPECT_EQ((*r)["value"], id % 2 == 0 ? "show\n" : "check\n") << r->dump();
    ++answered;
  }
  stop.store(true);
  storm.join();

  EXPECT_EQ(answered, kExports) << s.agent.Stderr();
  EXPECT_GT(sent.load(), 1000);
  EXPECT_TRUE(Alive(pid));
  s.Terminate();
}

}  // namespace
}  // namespace tarnwick::testing
