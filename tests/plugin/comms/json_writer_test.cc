/*
 * Tests the JSON writer's append functions, each appending to a caller's string: AppendString
 * against reference vectors and inside padded runs, AppendUint and AppendInt at the integer
 * limits, AppendNumber's formatting and its failure on values JSON cannot hold, and AppendValue on
 * nested objects and arrays. Most outputs are also parsed with nlohmann::json, so each check
 * covers both the exact bytes and whether an independent reader takes them as the intended value.
 */
#include "plugin/comms/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "support/vectors.h"
#include "types/utf8.h"

namespace tarnwick::comms {
namespace {

using testing::FromHex;
using testing::LoadVectors;
using types::JsonValue;

// Starts from an empty string, so the result is exactly what AppendString appends, surrounding
// quotes included.
std::string Encoded(std::string_view text) {
  std::string out;
  AppendString(out, text);
  return out;
}

// Every reference text encodes to exactly its reference form, which an
// independent decoder reads back as the text (bytes that are not UTF-8
// aside, which become U+FFFD).
TEST(JsonWriterTest, StringsMatchReferenceVectors) {
  const auto vectors = LoadVectors("json_encode_string.jsonl");
  ASSERT_FALSE(vectors.empty());
  for (const auto& v : vectors) {
    const std::string in = FromHex(v["in_hex"].get<std::string>());
    const std::string want = v["out"].get<std::string>();
    SCOPED_TRACE("in_hex " + v["in_hex"].get<std::string>());
    const std::string got = Encoded(in);
    EXPECT_EQ(got, want);
    const auto parsed = nlohmann::json::parse(got);
    ASSERT_TRUE(parsed.is_string());
    // The read-back check runs only for valid UTF-8 input, because invalid bytes are written as
    // U+FFFD and the parsed text then differs from the input.
    if (types::ValidUTF8(in)) {
      EXPECT_EQ(parsed.get<std::string>(), in);
    }
  }
}

// The same texts inside long plain runs, at every alignment, so that each
// special byte meets the eight-at-a-time scan at each of its positions.
TEST(JsonWriterTest, StringsMatchReferenceVectorsInsideLongRuns) {
  const auto vectors = LoadVectors("json_encode_string.jsonl");
  for (const auto& v : vectors) {
    const std::string in = FromHex(v["in_hex"].get<std::string>());
    std::string want = v["out"].get<std::string>();
    // Drops the first and last characters, the quotes, so the padding can be joined inside one
    // quoted string.
    want = want.substr(1, want.size() - 2);  // without its quotes
    // Pads 0 to 8 put the text at every offset within an eight-byte block and one past it. The
    // tail is 17 minus the pad, so the padding always totals 17; for example, pad 3 gives "aaa"
    // before the text and fourteen 'z' after it.
    for (std::size_t pad = 0; pad < 9; ++pad) {
      SCOPED_TRACE("in_hex " + v["in_hex"].get<std::string>() + " pad " + std::to_string(pad));
      const std::string head(pad, 'a');
      const std::string tail(17 - pad, 'z');
      EXPECT_EQ(Encoded(head + in + tail), "\"" + head + want + tail + "\"");
    }
  }
}

TEST(JsonWriterTest, Integers) {
  struct Case {
    std::string name;
    std::string got;
    std::string want;
  };
  auto uint = [](std::uint64_t v) {
    std::string s;
    AppendUint(s, v);
    return s;
  };
  auto sint = [](std::int64_t v) {
    std::string s;
    AppendInt(s, v);
    return s;
  };
  // The int64 minimum is included because its magnitude does not fit in int64, so it cannot be
  // printed by negating it first.
  const Case cases[] = {
      {"zero", uint(0), "0"},
      {"uint32 max", uint(4294967295u), "4294967295"},
      {"int64 min", sint(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {"int64 max", sint(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
      {"negative", sint(-30), "-30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

// Shortest digits that read back to the same double; plain notation from
// 1e-6 up to below 1e21, exponent notation outside.
TEST(JsonWriterTest, Numbers) {
  struct Case {
    std::string name;
    double in;
    std::string want;
  };
  const Case cases[] = {
      {"zero", 0.0, "0"},
      {"negative zero", -0.0, "-0"},
      {"integer", 30, "30"},
      {"fraction", 0.1, "0.1"},
      {"negative fraction", -2.5, "-2.5"},
      {"plain limit below", 1e-6, "0.000001"},
      {"small fraction", 1.25e-6, "0.00000125"},
      {"exponent below", 1e-7, "1e-7"},
      {"negative exponent below", -2.5e-10, "-2.5e-10"},
      {"smallest subnormal", 5e-324, "5e-324"},
      {"large integer", 1e20, "100000000000000000000"},
      {"large with shortest digits", 1.2345678901234568e20, "123456789012345680000"},
      {"exponent above", 1e21, "1e+21"},
      {"largest", std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {"2^53", 9007199254740992.0, "9007199254740992"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    // AppendNumber returns nullptr on success and an error otherwise.
    ASSERT_EQ(AppendNumber(out, c.in), nullptr);
    EXPECT_EQ(out, c.want);
    // Exact equality with the parsed double proves that the shortest digits still read back.
    // Because -0.0 == 0.0, only the expected text checks the sign of zero.
    EXPECT_EQ(nlohmann::json::parse(out).get<double>(), c.in);
  }
}

TEST(JsonWriterTest, NumbersWithoutJsonFormFail) {
  struct Case {
    std::string name;
    double in;
    std::string want;
  };
  const Case cases[] = {
      {"nan", std::nan(""), "json: unsupported value: NaN"},
      {"plus infinity", std::numeric_limits<double>::infinity(), "json: unsupported value: +Inf"},
      {"minus infinity", -std::numeric_limits<double>::infinity(), "json: unsupported value: -Inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    // error::Text turns the returned error into its message. For infinities, the message carries
    // the sign.
    EXPECT_EQ(error::Text(AppendNumber(out, c.in)), c.want);
  }
}

TEST(JsonWriterTest, ValuesOfEveryShape) {
  JsonValue::Object inner;
  inner.emplace("x", JsonValue(1.5));
  JsonValue::Object top;
  // Keys go out in byte order: upper case before lower case, then UTF-8.
  top.emplace("\xC3\xA9t\xC3\xA9", JsonValue("summer"));
  top.emplace("b", JsonValue(JsonValue::Array{JsonValue(true), JsonValue(), JsonValue("<&>")}));
  top.emplace("B", JsonValue(std::move(inner)));
  top.emplace("a", JsonValue(JsonValue::Object{}));
  top.emplace("c", JsonValue(JsonValue::Array{}));
  const JsonValue v{std::move(top)};

  std::string out;
  ASSERT_EQ(AppendValue(out, v), nullptr);
  EXPECT_EQ(out,
            "{\"B\":{\"x\":1.5},\"a\":{},\"b\":[true,null,\"\\u003c\\u0026\\u003e\"],\"c\":[],"
            "\"\xC3\xA9t\xC3\xA9\":\"summer\"}");
  // Parsing shows that the escaped "<&>" reads back as the original text and that the UTF-8 key
  // survives unchanged.
  const auto parsed = nlohmann::json::parse(out);
  EXPECT_EQ(parsed["B"]["x"], 1.5);
  EXPECT_EQ(parsed["b"][2], "<&>");
  EXPECT_EQ(parsed["\xC3\xA9t\xC3\xA9"], "summer");
}

// The NaN sits inside an array inside an object, so this checks that an element's error comes back
// out of AppendValue with the same message.
TEST(JsonWriterTest, ValueHoldingNaNFails) {
  const JsonValue v{JsonValue::Object{{"t", JsonValue(JsonValue::Array{JsonValue(std::nan(""))})}}};
  std::string out;
  EXPECT_EQ(error::Text(AppendValue(out, v)), "json: unsupported value: NaN");
}

}  // namespace
}  // namespace tarnwick::comms
