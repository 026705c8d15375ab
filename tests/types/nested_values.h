// Values nested thousands deep, for the tests of JsonValue's destruction.
#ifndef TARNWICK_TESTS_TYPES_NESTED_VALUES_H_
#define TARNWICK_TESTS_TYPES_NESTED_VALUES_H_

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <functional>

#include "types/json_value.h"

namespace tarnwick::types {

// Wraps `inner` in `levels` alternating arrays and objects.
inline JsonValue Nest(JsonValue inner, int levels) {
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
inline std::size_t Depth(const JsonValue& v) {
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
inline void OnSmallStack(std::function<void()> fn) {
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

}  // namespace tarnwick::types

#endif  // TARNWICK_TESTS_TYPES_NESTED_VALUES_H_
