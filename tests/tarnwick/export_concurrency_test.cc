// Exports on several threads at once while the settings are replaced.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tarnwick/export_fixture.h"

namespace tarnwick {
namespace {

using namespace export_fixture;  // NOLINT(google-build-using-namespace): the fixture

// Exports running while the settings are replaced each see one whole set.
TEST_F(ExportTest, ConcurrentExportsSeeOneWholeSetOfSettings) {
  WriteFakeSudo();
  const Options a{kSim, false, 7};
  const Options b{kSim, true, 0};
  const std::string recordA = "TARNWICK exec: [" + kSim + " show -j] (timeout: 7s)";
  // The own 7 seconds of a wins over the global timeout, while the 0 of b falls back to the global
  // 9 passed in the loop. Each record therefore shows exactly one set, and a mix of command and
  // timeout would match neither record.
  const std::string recordB = "TARNWICK exec: [sudo -n " + kSim + " show -j] (timeout: 9s)";
  const std::string valueA = "A\n";
  // valueB lists the sudo arguments one per line and valueA is the simulator's set output, so each
  // result shows which settings its export ran under.
  const std::string valueB = "-n\n" + kSim + "\nshow\n-j\n";
  ScopedEnv path("PATH", dir_);
  ScopedEnv mode("AZCMAGENT_SIM_MODE", "raw");
  ScopedEnv output("AZCMAGENT_SIM_OUTPUT", valueA);
  plugin_.SetSettings(a, 0);

  constexpr int kThreads = 4;
  constexpr int kExportsEach = 8;
  // running counts the threads still exporting. The main thread swaps settings until the count
  // reaches 0, so the swaps overlap every export.
  std::atomic<int> running{kThreads};
  std::vector<std::vector<plugin::ExportResult>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kExportsEach; ++i) {
        RequestContext ctx(0);
        results[t].push_back(plugin_.Export("tarnwick.show", {}, ctx));
      }
      --running;
    });
  }
  // The settings alternate between b and a every 300 µs, always with the global timeout 9.
  for (bool useB = true; running.load() > 0; useB = !useB) {
    plugin_.SetSettings(useB ? b : a, 9);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  for (std::thread& t : threads) t.join();

  for (const auto& perThread : results) {
    for (const plugin::ExportResult& r : perThread) {
      ASSERT_TRUE(r.value) << ErrText(r);
      EXPECT_TRUE(*r.value == valueA || *r.value == valueB) << *r.value;
    }
  }
  const std::vector<std::string> texts = DebugTexts();
  // One debug record is expected for each export: 4 threads × 8 exports = 32.
  EXPECT_EQ(texts.size(), static_cast<std::size_t>(kThreads * kExportsEach));
  for (const std::string& text : texts) {
    EXPECT_TRUE(text == recordA || text == recordB) << text;
  }
}

}  // namespace
}  // namespace tarnwick
