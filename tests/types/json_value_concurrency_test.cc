// Copies of one JsonValue on several threads: each thread reads its copy
// while the others drop theirs, and whichever drops the last takes the
// value apart. Under ThreadSanitizer a container changed by its last owner
// while another thread still reads it is reported; in any build, a last
// owner that recursed through a deep value would overflow a small stack.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "types/json_value.h"
#include "types/nested_values.h"

namespace tarnwick::types {
namespace {

constexpr int kThreads = 4;

// Runs `body(i)` on kThreads threads that start together.
template <class Body>
void Together(Body body) {
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      body(i);
    });
  }
  for (std::thread& t : threads) t.join();
}

// Every string of `v`, walked with a stack of our own.
std::size_t CountStrings(const JsonValue& v) {
  std::size_t n = 0;
  std::vector<const JsonValue*> todo{&v};
  while (!todo.empty()) {
    const JsonValue* at = todo.back();
    todo.pop_back();
    if (at->is_string()) ++n;
    if (at->is_array()) {
      for (const JsonValue& c : at->as_array()) todo.push_back(&c);
    } else if (at->is_object()) {
      for (const auto& [k, c] : at->as_object()) todo.push_back(&c);
    }
  }
  return n;
}

TEST(JsonValueConcurrency, CopiesAreReadAndDroppedOnManyThreadsAtOnce) {
  for (int round = 0; round < 200; ++round) {
    JsonValue::Array rows;
    for (int r = 0; r < 8; ++r) {
      JsonValue::Object row;
      row.emplace("name", JsonValue("row " + std::to_string(r)));
      row.emplace("cells", JsonValue(JsonValue::Array{JsonValue("a"), JsonValue("b")}));
      rows.emplace_back(std::move(row));
    }
    std::vector<std::optional<JsonValue>> copies(kThreads, JsonValue(std::move(rows)));
    // One slot per thread, so that nothing but the value itself passes
    // between the threads while they run.
    std::vector<std::size_t> strings(kThreads);
    Together([&](int i) {
      const auto at = static_cast<std::size_t>(i);
      strings[at] = CountStrings(*copies[at]);
      copies[at].reset();  // destroys this thread's copy
    });
    ASSERT_EQ(strings, std::vector<std::size_t>(kThreads, 24)) << "round " << round;
  }
}

TEST(JsonValueConcurrency, TheLastOwnerTakesADeepValueApartWithoutRecursion) {
  constexpr int kDeep = 100'000;
  std::vector<std::optional<JsonValue>> copies(kThreads, Nest(JsonValue("leaf"), kDeep));
  std::vector<std::size_t> depths(kThreads);
  // Small stacks: the thread that drops the last copy must not recurse.
  Together([&](int i) {
    const auto at = static_cast<std::size_t>(i);
    OnSmallStack([&] {
      depths[at] = Depth(*copies[at]);
      copies[at].reset();
    });
  });
  EXPECT_EQ(depths, std::vector<std::size_t>(kThreads, kDeep));
}

}  // namespace
}  // namespace tarnwick::types
