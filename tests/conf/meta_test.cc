/*
 * Checks how getMeta reads a field's tag string into a Meta: the parameter name, the optional
 * flag, a default text and numeric bounds, with the field's own name as the fallback name. One
 * table pairs tags that parse with the Meta each must give. The other pairs tags that must be
 * refused with their exact error text.
 */
#include "conf/meta.h"

#include <gtest/gtest.h>

namespace tarnwick::conf {
namespace {

// A default takes the rest of the tag, commas included, and keeps its leading blank. A later key
// overrides an earlier one. An empty name, or an empty side of a range, leaves that part unset.
// Blanks around keys and the name are trimmed.
TEST(MetaTest, ReadsTags) {
  struct Case {
    const char* tag;
    Meta want;
  };
  const Case cases[] = {
      {"", {.name = "Field"}},
      {"optional,name=Port,range=1:65535",
       {.name = "Port", .optional = true, .min = 1, .max = 65535}},
      {"default=a,b,c", {.name = "Field", .defaultValue = "a,b,c"}},
      {"name=X,default= x", {.name = "X", .defaultValue = " x"}},
      // A default takes the rest of the tag: "optional" is part of it.
      {"default=5,optional", {.name = "Field", .defaultValue = "5,optional"}},
      {"default=", {.name = "Field", .defaultValue = ""}},
      {"range=:10", {.name = "Field", .max = 10}},
      {"range=-5:", {.name = "Field", .min = -5}},
      {"range=:", {.name = "Field"}},
      {" optional , name = Spaced ", {.name = "Spaced", .optional = true}},
      {"name=", {.name = "Field"}},
      {"name=A,name=B,range=1:2,range=:3", {.name = "B", .min = 1, .max = 3}},
      {"optional,", {.name = "Field", .optional = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    Meta m;
    // A tag with no lower bound, such as range=:10, must still end with min 0 and not this 42.
    m.min = 42;  // getMeta starts from a fresh Meta
    ASSERT_EQ(getMeta("Field", c.tag, m), nullptr);
    EXPECT_EQ(m.name, c.want.name);
    EXPECT_EQ(m.defaultValue, c.want.defaultValue);
    EXPECT_EQ(m.optional, c.want.optional);
    EXPECT_EQ(m.min, c.want.min);
    EXPECT_EQ(m.max, c.want.max);
  }
}

// Keys match exactly and by case, and optional takes no value. A trailing comma is accepted, but
// an empty key between two commas is not. A range needs one colon and plain decimal bounds, and
// even an overflowing bound is reported as a format error.
TEST(MetaTest, RefusesBadTags) {
  struct Case {
    const char* tag;
    const char* err;
  };
  const Case cases[] = {
      {"optional=true", "invalid conf tag 'optional'"},
      {"Optional", "invalid conf tag 'Optional'"},
      {"nmae=x", "invalid conf tag 'nmae'"},
      {"optional,,name=x", "invalid conf tag ''"},
      {"range=5", "invalid range format"},
      {"range=1:2:3", "invalid range format"},
      // A bound that is not a decimal number would silently become 0.
      {"range=a:5", "invalid range format"},
      {"range=1: 5", "invalid range format"},
      {"range=1:99999999999999999999", "invalid range format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    Meta m;
    EXPECT_EQ(error::Text(getMeta("Field", c.tag, m)), c.err);
  }
}

}  // namespace
}  // namespace tarnwick::conf
