/*
 * Tests the number readers ParseInt, ParseUint and ParseFloat. Each returns a value and an error
 * whose text names the function and quotes the input. Integers are checked against a file of
 * reference vectors giving, for each input, the int64 and uint64 outcome or the reason for
 * refusal. Floats are checked against hand-written tables of accepted and refused forms.
 */
#include "conf/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fmt/quote.h"
#include "support/vectors.h"

namespace tarnwick::conf {
namespace {

// Both integer readers run on every input. A refused int64 must also match ErrSyntax or ErrRange
// through error::Is, so callers can tell the kind without reading the text.
TEST(NumberTest, ReadsIntegersLikeReferenceVectors) {
  for (const auto& v : tarnwick::testing::LoadVectors("number_parse.jsonl")) {
    const std::string in = v["in"].get<std::string>();
    SCOPED_TRACE(v.dump());
    const IntResult i = ParseInt(in);
    if (v["int64_ok"].get<bool>()) {
      // The streamed message is evaluated only when the assertion fails, which is exactly when
      // i.err is non-null.
      ASSERT_EQ(i.err, nullptr) << i.err->Error();
      EXPECT_EQ(std::to_string(i.value), v["int64"].get<std::string>());
    } else {
      ASSERT_NE(i.err, nullptr);
      const std::string reason = v["int64_reason"].get<std::string>();
      EXPECT_EQ(i.err->Error(), "strconv.ParseInt: parsing " + fmt::Quote(in) + ": " + reason);
      EXPECT_TRUE(error::Is(i.err, reason == "invalid syntax" ? ErrSyntax() : ErrRange()));
    }
    const UintResult u = ParseUint(in);
    if (v["uint64_ok"].get<bool>()) {
      ASSERT_EQ(u.err, nullptr) << u.err->Error();
      EXPECT_EQ(std::to_string(u.value), v["uint64"].get<std::string>());
    } else {
      ASSERT_NE(u.err, nullptr);
      EXPECT_EQ(u.err->Error(), "strconv.ParseUint: parsing " + fmt::Quote(in) + ": " +
                                    v["uint64_reason"].get<std::string>());
    }
  }
}

// An overflow sets the value to the int64 limit on the side of the sign. The range error is raised
// as soon as the digits overflow, before the trailing x is reached. A syntax error gives 0.
TEST(NumberTest, RangeErrorsGiveTheNearestLimitAndWinOverLaterSyntax) {
  EXPECT_EQ(ParseInt("99999999999999999999").value, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(ParseInt("-99999999999999999999").value, std::numeric_limits<std::int64_t>::min());
  // The overflow is met before the bad character.
  EXPECT_EQ(ParseUint("99999999999999999999x").err->Error(),
            "strconv.ParseUint: parsing \"99999999999999999999x\": value out of range");
  EXPECT_EQ(ParseInt("x").value, 0);
}

// Accepted forms include a leading plus, a missing integer or fraction part, either exponent
// letter, leading zeros, underflow to 0, the smallest subnormal, and infinity spelled inf or
// Infinity.
TEST(NumberTest, ReadsFloats) {
  struct Case {
    const char* in;
    double want;
  };
  const Case ok[] = {
      {"0", 0},          {"1.5", 1.5},
      {"-2.5", -2.5},    {"+1.5", 1.5},
      {".5", 0.5},       {"5.", 5},
      {"1e3", 1000},     {"1E-3", 0.001},
      {"-2.5e+2", -250}, {"007.25", 7.25},
      {"1e-400", 0},     {"5e-324", 5e-324},
      {"inf", INFINITY}, {"-Infinity", -INFINITY},
  };
  for (const Case& c : ok) {
    SCOPED_TRACE(c.in);
    const FloatResult r = ParseFloat(c.in);
    ASSERT_EQ(r.err, nullptr) << r.err->Error();
    EXPECT_EQ(r.value, c.want);
  }
  // NaN never equals itself, so it is tested with isnan instead of EXPECT_EQ.
  EXPECT_TRUE(std::isnan(ParseFloat("NaN").value));
}

// Refused forms include empty input, a bare exponent, surrounding blanks, trailing units, hex
// floats, digit separators, a signed NaN and a doubled sign. Magnitudes beyond double give a range
// error instead.
TEST(NumberTest, RefusesFloats) {
  struct Case {
    const char* in;
    const char* reason;
  };
  const Case bad[] = {
      {"", "invalid syntax"},          {".", "invalid syntax"},
      {"1e", "invalid syntax"},        {"1e+", "invalid syntax"},
      {" 1", "invalid syntax"},        {"1.5s", "invalid syntax"},
      {"0x1p3", "invalid syntax"},     {"1_0", "invalid syntax"},
      {"+nan", "invalid syntax"},      {"--1", "invalid syntax"},
      {"1e400", "value out of range"}, {"-1.8e308", "value out of range"},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.in);
    const FloatResult r = ParseFloat(c.in);
    ASSERT_NE(r.err, nullptr);
    EXPECT_EQ(r.err->Error(), "strconv.ParseFloat: parsing " + fmt::Quote(c.in) + ": " + c.reason);
  }
  // Like the integer readers, an out-of-range float still returns a value, here the signed
  // infinity.
  EXPECT_EQ(ParseFloat("-1.8e308").value, -INFINITY);
}

}  // namespace
}  // namespace tarnwick::conf
