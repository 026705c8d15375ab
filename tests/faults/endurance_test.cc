// Ten thousand exports in a row through the real plugin: every one is
// answered, and the process keeps no descriptor, thread or memory from any
// of them. Every fifth runs the tool; the others ask for a key the plugin
// does not serve and are refused before any run. Starting a process is by
// far the dearest part of an export (milliseconds on a small virtual
// machine), and this keeps the test within a minute while two thousand
// runs still show any per-run leak plainly.
#include <gtest/gtest.h>

#include <thread>

#include "support/plugin_session.h"
#include "support/proc.h"

namespace tarnwick::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

struct Usage {
  int fds = 0;
  int threads = 0;
  long rssKb = 0;
};

// The plugin's usage a moment after its last response, when the export
// tasks have sent their last frames.
Usage Measure(pid_t pid) {
  std::this_thread::sleep_for(100ms);
  const std::optional<ProcStatus> st = ReadStatus(pid);
  if (!st) return {};
  return {CountFds(pid), st->threads, st->rssKb};
}

TEST(Endurance, TenThousandExportsLeaveNothingBehind) {
  constexpr int kTotal = 10'000;
  constexpr int kWindow = 8;  // exports in flight at once
  PluginSession s;
  ASSERT_NO_FATAL_FAILURE(s.StartPlugin());
  // The cheapest tool there is: echo prints its arguments, "show -j".
  ASSERT_NO_FATAL_FAILURE(s.Configure("/bin/echo"));
  const int idleThreads = ReadStatus(s.agent.pid())->threads;

  int sent = 0;
  int answered = 0;
  int wrong = 0;
  // Reads one response and checks it against its request.
  const auto take = [&] {
    const std::optional<json> r = s.agent.NextResponse(nullptr, 20s);
    if (!r) return false;
    const int id = (*r)["id"];
    const json want = id % 5 == 0
                          ? json{{"id", id}, {"type", 7}, {"value", "show -j\n"}}
                          : json{{"id", id}, {"type", 7}, {"error", "Unsupported item key."}};
    if (*r != want && ++wrong <= 5) ADD_FAILURE() << r->dump();
    ++answered;
    return true;
  };
  const auto run = [&](int upTo) {
    while (answered < upTo) {
      while (sent < upTo && sent - answered < kWindow) {
        ++sent;
        s.Export(static_cast<std::uint32_t>(sent),
                 sent % 5 == 0 ? "tarnwick.show" : "tarnwick.none");
      }
      if (!take()) return false;
    }
    return true;
  };

  // Measured with nothing in flight.
  ASSERT_TRUE(run(1000)) << "no answer after " << answered << " exports";
  const Usage after1000 = Measure(s.agent.pid());
  ASSERT_TRUE(run(kTotal)) << "no answer after " << answered << " exports";
  const Usage after10000 = Measure(s.agent.pid());
  EXPECT_EQ(wrong, 0);

  EXPECT_EQ(after10000.fds, after1000.fds);
  // Threads that ran exports may stay a while for the next one, but no
  // more of them than exports were ever in flight at once, with those
  // still finishing.
  EXPECT_LE(after1000.threads, idleThreads + 2 * kWindow);
  EXPECT_LE(after10000.threads, idleThreads + 2 * kWindow);
  EXPECT_TRUE(Children(s.agent.pid()).empty()) << "a tool was left unreaped";
  // Allocator caches may settle a little; a leak of even 100 bytes per
  // export would show as 900 KiB. (A sanitizer's allocator keeps freed
  // memory in quarantine, so there resident memory says nothing.)
  if (!BuiltWith("address") && !BuiltWith("thread")) {
    EXPECT_LT(after10000.rssKb - after1000.rssKb, 768)
        << "VmRSS " << after1000.rssKb << " KiB after 1000, " << after10000.rssKb
        << " KiB after 10000";
  }
  s.Terminate();
}

}  // namespace
}  // namespace tarnwick::testing
