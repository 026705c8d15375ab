/*
 * Checks that destroying or overwriting a JsonValue nested kDeep levels deep, in the alternating
 * arrays and objects that Nest builds, finishes on the 512 KiB stack of OnSmallStack, where one
 * stack frame per level would overflow. The second test also checks that a copy of an inner part,
 * taken before it was nested further, is left whole.
 */
#include "types/json_value.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <functional>

#include "types/nested_values.h"

namespace tarnwick::types {
namespace {

constexpr int kDeep = 100'000;

TEST(JsonValueTest, DeeplyNestedValueIsDestroyedWithoutRecursion) {
  JsonValue deep = Nest(JsonValue("leaf"), kDeep);
  OnSmallStack([&] { JsonValue dying = std::move(deep); });
}

TEST(JsonValueTest, SharedPartsSurviveTheDestructionOfTheWhole) {
  // With 1001 levels the last index, 1000, is even, so Nest's outermost wrap is an array and Depth
  // counts exactly 1001.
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
