#include "types/json_value.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <functional>

namespace tarnwick::types {
namespace {

// Wraps `inner` in `levels` alternating arrays and objects.
JsonValue Nest(JsonValue inner, int levels) {
  for (int i = 0; i < levels; ++i) {
    if (i % 2 == 0) {
      inner = JsonValue(JsonValue::Array{JsonValue("sibling"), std::move(inner)});
    } else {
      JsonValue::Object o;
      o.emplace("Nodes", std::move(inner));
      o.emplace("Line", JsonValue(1.0));
      inner = JsonValue(std::move(o));
    }
  }
  return inner;
}

// How deep `v` nests, walked without recursion.
std::size_t Depth(const JsonValue& v) {
  std::size_t depth = 0;
  for (const JsonValue* at = &v;;) {
    if (at->is_array()) {
      at = &at->as_array().back();
    } else if (at->is_object()) {
      at = at->Find("Nodes");
    } else {
      return depth;
    }
    ++depth;
  }
}

// Runs `fn` on a thread with a 512 KiB stack: code that recurses once per
// level of a kDeep value overflows it at once.
void OnSmallStack(std::function<void()> fn) {
  pthread_attr_t attr;
  ASSERT_EQ(::pthread_attr_init(&attr), 0);
  ASSERT_EQ(::pthread_attr_setstacksize(&attr, 512 * 1024), 0);
  pthread_t thread;
  const int rc = ::pthread_create(
      &thread, &attr,
      [](void* f) -> void* {
        (*static_cast<std::function<void()>*>(f))();
        return nullptr;
      },
      &fn);
  ::pthread_attr_destroy(&attr);
  ASSERT_EQ(rc, 0);
  ::pthread_join(thread, nullptr);
}

constexpr int kDeep = 100'000;

TEST(JsonValueTest, DeeplyNestedValueIsDestroyedWithoutRecursion) {
  JsonValue deep = Nest(JsonValue("leaf"), kDeep);
  OnSmallStack([&] { JsonValue dying = std::move(deep); });
}

TEST(JsonValueTest, SharedPartsSurviveTheDestructionOfTheWhole) {
  JsonValue inner = Nest(JsonValue("leaf"), 1001);  // an array outermost
  JsonValue keptCopy = inner;
  JsonValue outer = Nest(std::move(inner), kDeep);
  OnSmallStack([&] { JsonValue dying = std::move(outer); });
  ASSERT_EQ(Depth(keptCopy), 1001u);
  const JsonValue* leaf = &keptCopy;
  while (!leaf->is_string())
    leaf = leaf->is_array() ? &leaf->as_array().back() : leaf->Find("Nodes");
  EXPECT_EQ(leaf->as_string(), "leaf");
  EXPECT_EQ(keptCopy.as_array().front().as_string(), "sibling");
}

TEST(JsonValueTest, AssignmentOverADeepValueReleasesIt) {
  JsonValue v = Nest(JsonValue(true), kDeep);
  OnSmallStack([&] { v = JsonValue(2.0); });
  EXPECT_EQ(v, JsonValue(2.0));
}

}  // namespace
}  // namespace tarnwick::types
