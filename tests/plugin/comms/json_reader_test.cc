/*
 * Tests the JSON Reader and ParseValue against reference vectors loaded from a file, against
 * nlohmann::json as an independent parser, and against hand-written cases. DecodeString drives a
 * Reader by hand: Peek for the kind, ReadString, then End to refuse trailing text. The other tests
 * cover syntax acceptance, number rounding, and the difference between reading a number as a value
 * and only skipping it. They also cover duplicate keys and the nesting limit, which ParseValue and
 * Skip share.
 */
#include "plugin/comms/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/vectors.h"

namespace tarnwick::comms {
namespace {

using testing::FromHex;
using testing::LoadVectors;
using testing::ToHex;
using types::JsonValue;

// Decodes `literal`, which must be one JSON string and nothing else.
error::Error DecodeString(std::string_view literal, std::string& out) {
  // Peek comes first so that a non-string gets its own error rather than a ReadString failure; End
  // fails if anything remains after the one literal.
  Reader r(literal);
  Reader::Kind kind;
  if (error::Error err = r.Peek(kind)) return err;
  if (kind != Reader::Kind::kString) return error::Plain("not a string");
  if (error::Error err = r.ReadString(out)) return err;
  return r.End();
}

TEST(JsonReaderTest, StringsMatchReferenceVectors) {
  const auto vectors = LoadVectors("json_decode_string.jsonl");
  ASSERT_FALSE(vectors.empty());
  for (const auto& v : vectors) {
    // Vectors give the literal and the expected bytes as hex. A literal marked not ok must fail,
    // and one marked ok must decode to exactly out_hex.
    const std::string literal = FromHex(v["literal_hex"].get<std::string>());
    SCOPED_TRACE("literal " + literal);
    std::string out;
    const error::Error err = DecodeString(literal, out);
    ASSERT_EQ(err == nullptr, v["ok"].get<bool>()) << error::Text(err);
    if (!err) {
      EXPECT_EQ(ToHex(out), v["out_hex"].get<std::string>());
    }
  }
}

// The same literals with long plain runs inside the quotes, at every
// alignment of the eight-at-a-time scan.
TEST(JsonReaderTest, StringsMatchReferenceVectorsInsideLongRuns) {
  for (const auto& v : LoadVectors("json_decode_string.jsonl")) {
    if (!v["ok"].get<bool>()) continue;
    const std::string literal = FromHex(v["literal_hex"].get<std::string>());
    // Drops the surrounding quotes so that padding can go inside them.
    const std::string inner = literal.substr(1, literal.size() - 2);
    const std::string want = FromHex(v["out_hex"].get<std::string>());
    // Head and tail always total 17 plain bytes, and pad 0 to 8 moves the decoded text across
    // every offset of an eight-byte block. For example, pad 3 gives "aaa", the inner text, then
    // fourteen "z".
    for (std::size_t pad = 0; pad < 9; ++pad) {
      SCOPED_TRACE("literal " + literal + " pad " + std::to_string(pad));
      const std::string head(pad, 'a');
      const std::string tail(17 - pad, 'z');
      std::string out;
      ASSERT_EQ(DecodeString("\"" + head + inner + tail + "\"", out), nullptr);
      EXPECT_EQ(out, head + want + tail);
    }
  }
}

TEST(JsonReaderTest, Syntax) {
  struct Case {
    std::string name;
    std::string text;
    bool ok;
  };
  // JSON white space is only space, tab, CR and LF, so a form feed fails; only bytes below 0x20
  // must be escaped inside strings, so DEL and UTF-8 pass raw.
  const Case cases[] = {
      {"number with blanks around", " \t\r\n1 \n", true},
      {"empty containers", "[{},[],{\"a\":[]}]", true},
      {"negative zero", "-0", true},
      {"exponent forms", "[1E+2,1e-2,1.5e3,0.5]", true},
      {"escapes", "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\"", true},
      {"DEL and non-ASCII as they are", "\"\x7f\xC3\xA9\"", true},
      {"nothing", "", false},
      {"only blanks", "  ", false},
      {"other white space", "\f1", false},
      {"unclosed object", "{", false},
      {"unclosed array", "[1", false},
      {"trailing comma in array", "[1,]", false},
      {"trailing comma in object", "{\"a\":1,}", false},
      {"comma before first member", "{,\"a\":1}", false},
      {"missing comma", "[1 2]", false},
      {"missing colon", "{\"a\" 1}", false},
      {"key not text", "{1:2}", false},
      {"two values", "1 2", false},
      {"text after object", "{}x", false},
      {"leading zero", "01", false},
      {"bare minus", "-", false},
      {"point without digits", "1.", false},
      {"exponent without digits", "1e", false},
      {"plus sign", "+1", false},
      {"short literal", "tru", false},
      {"literal with tail", "nulll", false},
      {"unclosed string", "\"abc", false},
      {"unknown escape", "\"\\x\"", false},
      {"short unicode escape", "\"\\u12\"", false},
      {"bad hex", "\"\\u12g4\"", false},
      {"raw control byte", "\"a\x01z\"", false},
      {"raw line feed", "\"a\nz\"", false},
      {"single quotes", "'a'", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsonValue v;
    const error::Error err = ParseValue(c.text, v);
    EXPECT_EQ(err == nullptr, c.ok) << error::Text(err);
    // Whatever our reader accepts, an independent one accepts, and the other way round.
    EXPECT_EQ(nlohmann::json::accept(c.text), c.ok);
  }
}

TEST(JsonReaderTest, NumbersRoundCorrectly) {
  struct Case {
    std::string name;
    std::string text;
    double want;
  };
  // 9007199254740993 is 2^53+1, exactly halfway between two doubles, so it rounds to the even
  // 2^53. Any tail past halfway rounds up to 2^53+2. Values below the subnormal range read as zero
  // rather than failing.
  const Case cases[] = {
      {"tenth", "0.1", 0.1},
      {"2^53 + 1 rounds to even", "9007199254740993", 9007199254740992.0},
      {"just above the halfway point", "9007199254740993.0000000001", 9007199254740994.0},
      {"beyond uint64", "123456789012345678901234567890", 1.2345678901234568e29},
      {"smallest subnormal", "4.9406564584124654e-324", 5e-324},
      {"largest", "1.7976931348623157e308", 1.7976931348623157e308},
      {"too small reads as zero", "1e-400", 0.0},
      {"long fraction too small", "0." + std::string(400, '0') + "1", 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsonValue v;
    ASSERT_EQ(ParseValue(c.text, v), nullptr);
    ASSERT_TRUE(v.is_number());
    EXPECT_EQ(v.as_number(), c.want);
  }
  // Negative underflow keeps its sign, so -1e-400 reads as negative zero.
  JsonValue negative;
  ASSERT_EQ(ParseValue("-1e-400", negative), nullptr);
  EXPECT_TRUE(std::signbit(negative.as_number()));
}

// A number beyond the double range fails where it becomes a value; where
// it is only skipped (a member no field takes) its syntax alone counts.
TEST(JsonReaderTest, NumbersBeyondDoubleFailOnlyWhenRead) {
  // Each of these is valid syntax but beyond double range: ParseValue must fail, while Skip
  // accepts it and End finds nothing left.
  for (const std::string& text : std::vector<std::string>{
           "1e400", "-1e400", "1" + std::string(400, '0'), R"({"y":[0,{"z":1e999}]})"}) {
    SCOPED_TRACE(text);
    JsonValue v;
    EXPECT_NE(ParseValue(text, v), nullptr);
    Reader skipper(text);
    EXPECT_EQ(skipper.Skip(), nullptr);
    EXPECT_EQ(skipper.End(), nullptr);
  }
  // Syntax faults fail even when only skipping: exponent without digits, bare minus, leading zero,
  // and a fraction after the exponent.
  for (const std::string& text : std::vector<std::string>{"1e", "-", "01e999", "1e999.5"}) {
    SCOPED_TRACE(text);
    Reader skipper(text);
    const bool skipped = skipper.Skip() == nullptr && skipper.End() == nullptr;
    EXPECT_FALSE(skipped);
  }
}

// Turns an independent decoder's result into our value kind.
JsonValue FromNlohmann(const nlohmann::json& j) {
  if (j.is_null()) return JsonValue();
  if (j.is_boolean()) return JsonValue(j.get<bool>());
  // Every number becomes a double, as in our reader, so 12345678901234567890 compares as the same
  // nearest double on both sides.
  if (j.is_number()) return JsonValue(j.get<double>());
  if (j.is_string()) return JsonValue(j.get<std::string>());
  if (j.is_array()) {
    JsonValue::Array a;
    for (const auto& e : j) a.push_back(FromNlohmann(e));
    return JsonValue(std::move(a));
  }
  JsonValue::Object o;
  for (const auto& [k, e] : j.items()) o.emplace(k, FromNlohmann(e));
  return JsonValue(std::move(o));
}

TEST(JsonReaderTest, ValuesAgreeWithIndependentDecoder) {
  const std::string docs[] = {
      R"({"Binary":"/opt/azcmagent/bin/azcmagent","UseSudo":"true","Timeout":"10"})",
      R"({"Plugins":{"TARNWICK":{"Timeout":"5","Extra":[1,-2.5,3e10,true,false,null]}}})",
      R"(["\u00e9\ud83d\ude00","tab\there",{"":{}},[[[]]],-0.0,1E-7])",
      R"("just text")",
      R"(12345678901234567890)",
      R"(null)",
  };
  for (const std::string& doc : docs) {
    SCOPED_TRACE(doc);
    JsonValue v;
    ASSERT_EQ(ParseValue(doc, v), nullptr);
    EXPECT_EQ(v, FromNlohmann(nlohmann::json::parse(doc)));
  }
}

TEST(JsonReaderTest, LaterDuplicateKeyWins) {
  JsonValue v;
  ASSERT_EQ(ParseValue(R"({"a":1,"b":2,"a":{"c":3}})", v), nullptr);
  // Only the later value of "a" is kept, so "a" is the object and the earlier 1 is gone.
  const JsonValue* a = v.Find("a");
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(a->is_object());
  EXPECT_EQ(a->Find("c")->as_number(), 3);
}

TEST(JsonReaderTest, NestingIsLimited) {
  // nested gives depth opening brackets then depth closing ones; objects wraps 1 in depth levels
  // of {"a": ... }.
  auto nested = [](int depth, char open, char close) {
    return std::string(static_cast<std::size_t>(depth), open) +
           std::string(static_cast<std::size_t>(depth), close);
  };
  auto objects = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "{\"a\":";
    s += "1";
    s += std::string(static_cast<std::size_t>(depth), '}');
    return s;
  };
  struct Case {
    std::string name;
    std::string text;
    bool ok;
  };
  // Exactly kMaxDepth levels pass and one more fails, for arrays and objects alike; a million
  // unclosed brackets must also fail. ParseValue and Skip must agree on every case.
  const Case cases[] = {
      {"arrays at the limit", nested(Reader::kMaxDepth, '[', ']'), true},
      {"arrays beyond the limit", nested(Reader::kMaxDepth + 1, '[', ']'), false},
      {"objects at the limit", objects(Reader::kMaxDepth), true},
      {"objects beyond the limit", objects(Reader::kMaxDepth + 1), false},
      {"far beyond, unclosed", std::string(1'000'000, '['), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsonValue v;
    EXPECT_EQ(ParseValue(c.text, v) == nullptr, c.ok);
    Reader skipper(c.text);
    EXPECT_EQ(skipper.Skip() == nullptr, c.ok);
  }
}

}  // namespace
}  // namespace tarnwick::comms
