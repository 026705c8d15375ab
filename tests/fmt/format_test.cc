/*
 * Checks the formatting library against shared test vectors and fixed cases. Quote and the
 * Duration printer are compared with JSON-lines vector files, and Sprintf is tried verb by verb,
 * including width, precision, error and JSON-kind arguments. Malformed format strings must give
 * inline markers instead of failing, and Errorf must keep the text of a %w argument while exposing
 * that argument through error::Unwrap. Each table test computes every result up front in a Case
 * array, then compares the results in a loop under SCOPED_TRACE so that a failure names its case.
 */
#include "fmt/format.h"

#include <gtest/gtest.h>

#include "errs/errors.h"
#include "fmt/quote.h"
#include "support/vectors.h"

namespace tarnwick::fmt {
namespace {

TEST(Quote, MatchesVectors) {
  for (const auto& v : testing::LoadVectors("quote.jsonl")) {
    // The input is stored as hex and decoded to raw bytes before quoting, so the vectors can hold
    // bytes that a JSON string could not carry directly.
    const std::string in = testing::FromHex(v["in_hex"].get<std::string>());
    // The trace shows the hex form rather than the raw bytes, so a failing case prints readably.
    SCOPED_TRACE(v["in_hex"].get<std::string>());
    EXPECT_EQ(Quote(in), v["out"].get<std::string>());
  }
}

TEST(Duration, MatchesVectors) {
  for (const auto& v : testing::LoadVectors("duration.jsonl")) {
    const std::int64_t ns = v["ns"].get<std::int64_t>();
    SCOPED_TRACE(ns);
    // Duration is printed through the %s verb, so this also checks that Sprintf hands Duration to
    // its own formatter.
    EXPECT_EQ(Sprintf("%s", types::Duration{ns}), v["out"].get<std::string>());
  }
}

TEST(Duration, SecondsClampInsteadOfOverflowing) {
  EXPECT_EQ(types::Duration::Seconds(3).ns, 3'000'000'000);
  // Seconds saturates at the int64 limits instead of letting the multiplication by 1'000'000'000
  // overflow.
  EXPECT_EQ(types::Duration::Seconds(INT64_MAX).ns, INT64_MAX);
  EXPECT_EQ(types::Duration::Seconds(INT64_MIN).ns, INT64_MIN);
  // 9'223'372'037 is the smallest whole count of seconds whose nanoseconds
  // (9'223'372'037'000'000'000) exceed INT64_MAX (9'223'372'036'854'775'807), so it is the first
  // value that must clamp.
  EXPECT_EQ(types::Duration::Seconds(9'223'372'037).ns, INT64_MAX);
}

TEST(Sprintf, Verbs) {
  const std::vector<std::string> argv = {"sudo", "-n", "/opt/tool", "check", "-j"};
  const std::vector<std::string> none;
  const types::JsonValue obj(types::JsonValue::Object{});
  const types::JsonValue arr(types::JsonValue::Array{});
  const types::JsonValue num(1.5);
  struct Case {
    const char* name;
    std::string got;
    std::string want;
  };
  // %d takes the full uint64 range and INT64_MIN. %c of a code above 127 yields a multi-byte
  // sequence. %.2f of 2.675 gives 2.67 because the nearest double lies just below 2.675. %v of a
  // vector brackets its space-separated elements. %s of an errs error shows its capitalized,
  // period-ended text, while %v of an empty error gives <nil>. %T names JSON values by kind, and
  // in %05d the minus sign precedes the zero padding.
  const Case cases[] = {
      {"text", Sprintf("a %s b", "x"), "a x b"},
      {"signed", Sprintf("%d", -42), "-42"},
      {"unsigned", Sprintf("%d", std::uint64_t{18446744073709551615u}), "18446744073709551615"},
      {"int64 min", Sprintf("%d", INT64_MIN), "-9223372036854775808"},
      {"char of byte", Sprintf("'%c'", static_cast<char>('-')), "'-'"},
      {"char of code above 127", Sprintf("%c", 0xE9), "\xC3\xA9"},
      {"two decimals", Sprintf("%.2f", 3.0), "3.00"},
      {"two decimals rounding", Sprintf("%.2f", 2.675), "2.67"},
      {"quoted", Sprintf("%q", "a\"b"), "\"a\\\"b\""},
      {"list", Sprintf("%v", argv), "[sudo -n /opt/tool check -j]"},
      {"empty list", Sprintf("%v", none), "[]"},
      {"error s", Sprintf("%s", errs::New("boom")), "Boom."},
      {"error v", Sprintf("%v", error::Plain("stat x: permission denied")),
       "stat x: permission denied"},
      {"no error v", Sprintf("%v", error::Error()), "<nil>"},
      {"duration", Sprintf("(timeout: %s)", types::Duration::Seconds(3)), "(timeout: 3s)"},
      {"kind map", Sprintf("%T", obj), "map[string]interface {}"},
      {"kind list", Sprintf("%T", arr), "[]interface {}"},
      {"kind number", Sprintf("%T", num), "float64"},
      {"kind missing", Sprintf("%T", static_cast<const types::JsonValue*>(nullptr)), "<nil>"},
      {"percent", Sprintf("100%%"), "100%"},
      {"width", Sprintf("[%5d|%-3s|%05d]", 42, "a", -7), "[   42|a  |-0007]"},
      {"bool", Sprintf("%v %t", true, false), "true false"},
      {"float v", Sprintf("%v %v %v", 0.5, 1e6, 100000.0), "0.5 1e+06 100000"},
      {"prefix text with a percent verb", Sprintf("[x%dy] %s", 1, "m"), "[x1y] m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

// The largest numbers in fixed point with the most decimals come out whole
// (309 digits before the point, 300 after); they were once cut at 511 bytes.
TEST(Sprintf, FixedPointIsNeverCutShort) {
  struct Case {
    const char* name;
    double value;
    std::string head;  // the text up to the point
  };
  const Case cases[] = {
      {"largest", 1.7976931348623157e308, "179769313486231570814527423731704356798070567525844"},
      {"large negative", -1e308, "-100000000000000001097906362944045541740492309677311"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A value near 1e308 in %.300f needs 309 integer digits, a point and 300 decimals, which is
    // over 600 bytes.
    const std::string got = Sprintf("%.300f", c.value);
    const std::size_t point = got.find('.');
    ASSERT_NE(point, std::string::npos);
    // A minus sign shifts the point one place right: -1e308 puts it at index 310, +1.79e308 at
    // 309.
    EXPECT_EQ(point, (c.value < 0 ? 1u : 0u) + 309u);
    // Only the leading digits are compared; the heads are the exact binary values of the doubles,
    // not the decimal literals written in the cases.
    EXPECT_EQ(got.substr(0, c.head.size()), c.head);
    // Both values are whole numbers, so every one of the 300 decimals must be present and be zero.
    EXPECT_EQ(got.substr(point + 1), std::string(300, '0'));
  }
}

TEST(Sprintf, MistakesShowMarkersNeverCrash) {
  struct Case {
    const char* name;
    std::string got;
    std::string want;
  };
  // Mistakes are written in place and formatting goes on: a mismatched or unknown verb becomes
  // %!verb(type=value), a missing argument %!verb(MISSING), leftovers are appended as %!(EXTRA
  // type=value, ...), and a lone trailing % becomes %!(NOVERB). An empty error is <nil> under %v
  // but a %!s(<nil>) marker under %s.
  const Case cases[] = {
      {"wrong verb for text", Sprintf("%d", "x"), "%!d(string=x)"},
      {"wrong verb for number", Sprintf("%s", 5), "%!s(int=5)"},
      {"missing argument", Sprintf("%s and %d", "a"), "a and %!d(MISSING)"},
      {"extra argument", Sprintf("a", 1, "b"), "a%!(EXTRA int=1, string=b)"},
      {"no verb at end", Sprintf("50%"), "50%!(NOVERB)"},
      {"unknown verb", Sprintf("%z", 1), "%!z(int=1)"},
      {"no error with s", Sprintf("%s", error::Error()), "%!s(<nil>)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(Errorf, KeepsTextAndWrapsTheW) {
  error::Error inner = errs::New("inner");
  // %w formats its argument like %s and also records it as the wrapped error.
  error::Error e = fmt::Errorf("invalid Plugins.%s.* options: %w", "TARNWICK", inner);
  EXPECT_EQ(e->Error(), "invalid Plugins.TARNWICK.* options: Inner.");
  // Unwrap yields the very error passed to %w, compared with ==.
  EXPECT_EQ(error::Unwrap(e), inner);
  // Without %w nothing is wrapped.
  EXPECT_EQ(error::Unwrap(fmt::Errorf("plain %s", "x")), nullptr);
}

}  // namespace
}  // namespace tarnwick::fmt
