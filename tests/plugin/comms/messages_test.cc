/*
 * Tests Marshal and Unmarshal of the plugin protocol records. Exact-body cases pin which optional
 * fields are written or left out. An oracle built with nlohmann::ordered_json for each record type
 * is compared with our output in both directions. Decode tables fix which bodies Unmarshal accepts
 * and what record results: key letter case, duplicates, nulls, number ranges and nesting depth. A
 * final test runs reference vectors through four probe decoders to fix which field a folded key
 * fills.
 */
#include "plugin/comms/messages.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "plugin/comms/json_reader.h"
#include "support/vectors.h"

namespace tarnwick::comms {
namespace {

using types::JsonValue;
using OJ = nlohmann::ordered_json;

// Marshal failure is recorded as a non-fatal expectation with the error text. Whatever was written
// up to that point is still returned.
template <class R>
std::string Body(const R& m) {
  std::string out;
  const error::Error err = Marshal(m, out);
  EXPECT_EQ(err, nullptr) << error::Text(err);
  return out;
}

// Metrics is a flat list of alternating keys and descriptions, and the body writes it as one flat
// array. Interfaces 3 sets bits 1 and 2.
RegisterResponse PluginRegistration() {
  return RegisterResponse{{1, RegisterResponseType},
                          "TARNWICK",
                          {"tarnwick.check", "Return Azure Arc connectivity status as JSON.",
                           "tarnwick.show", "Return Azure Arc agent status/config as JSON."},
                          3,
                          ""};
}

// The source order of the keys is Binary, UseSudo, Limits. The marshalled body below writes
// Binary, Limits, UseSudo, so object members go out sorted rather than in input order.
JsonValue Options() {
  JsonValue v;
  EXPECT_EQ(ParseValue(R"({"Binary":"/opt/azcmagent/bin/azcmagent","UseSudo":"true",)"
                       R"("Limits":[1,2.5,null,false]})",
                       v),
            nullptr);
  return v;
}

TEST(MessagesTest, BodiesAreExact) {
  struct Case {
    std::string name;
    std::string body;
    std::string want;
  };
  // These cases fix the omission rules. Name, log message, export key and timeout are always
  // written, even when empty or -1. Metrics, parameters, errors and zero interfaces are left out
  // when empty. An export value is written whenever it is set, even to "". Private options are
  // left out only when null, and global options are written as null when absent.
  const Case cases[] = {
      {"register response of this plugin", Body(PluginRegistration()),
       R"({"id":1,"type":3,"name":"TARNWICK","metrics":["tarnwick.check",)"
       R"("Return Azure Arc connectivity status as JSON.","tarnwick.show",)"
       R"("Return Azure Arc agent status/config as JSON."],"interfaces":3})"},
      {"empty register response", Body(RegisterResponse{{1, RegisterResponseType}, "", {}, 0, ""}),
       R"({"id":1,"type":3,"name":""})"},
      {"failed registration",
       Body(RegisterResponse{{1, RegisterResponseType}, "", {}, 0, "Version mismatch."}),
       R"({"id":1,"type":3,"name":"","error":"Version mismatch."})"},
      {"export response with value",
       Body(ExportResponse{{7, ExportResponseType}, "{\"status\":\"Connected\"}\n", ""}),
       R"({"id":7,"type":7,"value":"{\"status\":\"Connected\"}\n"})"},
      {"export response with empty value", Body(ExportResponse{{7, ExportResponseType}, "", ""}),
       R"({"id":7,"type":7,"value":""})"},
      {"export response with error only",
       Body(ExportResponse{{7, ExportResponseType}, std::nullopt, "Unsupported item key."}),
       R"({"id":7,"type":7,"error":"Unsupported item key."})"},
      {"export response with value and error",
       Body(ExportResponse{{7, ExportResponseType}, "x", "partial"}),
       R"({"id":7,"type":7,"value":"x","error":"partial"})"},
      {"export response with neither",
       Body(ExportResponse{{7, ExportResponseType}, std::nullopt, ""}), R"({"id":7,"type":7})"},
      {"log request with empty message", Body(LogRequest{{0, LogRequestType}, 5, ""}),
       R"({"id":0,"type":1,"severity":5,"message":""})"},
      {"log request escapes", Body(LogRequest{{0, LogRequestType}, 0, "<a&b>\xff\n\x01/"}),
       R"({"id":0,"type":1,"severity":0,"message":"\u003ca\u0026b\u003e\ufffd\n\u0001/"})"},
      {"validate response", Body(ValidateResponse{{3, ValidateResponseType}, ""}),
       R"({"id":3,"type":10})"},
      {"validate response with error",
       Body(ValidateResponse{{3, ValidateResponseType}, "bad option"}),
       R"({"id":3,"type":10,"error":"bad option"})"},
      {"terminate request", Body(Common{4, TerminateRequestType}), R"({"id":4,"type":5})"},
      {"largest id", Body(Common{4294967295u, StartRequestType}), R"({"id":4294967295,"type":4})"},
      {"register request", Body(RegisterRequest{{1, RegisterRequestType}, "6.4.0"}),
       R"({"id":1,"type":2,"version":"6.4.0"})"},
      {"validate request without options", Body(ValidateRequest{{2, ValidateRequestType}, {}}),
       R"({"id":2,"type":9})"},
      {"validate request with options", Body(ValidateRequest{{2, ValidateRequestType}, Options()}),
       R"({"id":2,"type":9,"private_options":{"Binary":"/opt/azcmagent/bin/azcmagent",)"
       R"("Limits":[1,2.5,null,false],"UseSudo":"true"}})"},
      {"validate request with empty text as options",
       Body(ValidateRequest{{2, ValidateRequestType}, JsonValue("")}),
       R"({"id":2,"type":9,"private_options":""})"},
      {"configure request without global options",
       Body(ConfigureRequest{{3, ConfigureRequestType}, std::nullopt, {}}),
       R"({"id":3,"type":8,"global_options":null})"},
      {"configure request",
       Body(ConfigureRequest{{3, ConfigureRequestType},
                             plugin::GlobalOptions{0, ""},
                             JsonValue(JsonValue::Object{})}),
       R"({"id":3,"type":8,"global_options":{"Timeout":0,"SourceIP":""},"private_options":{}})"},
      {"export request",
       Body(ExportRequest{{5, ExportRequestType}, "tarnwick.check", {"a", ""}, 30}),
       R"({"id":5,"type":6,"key":"tarnwick.check","parameters":["a",""],"timeout":30})"},
      {"export request without parameters",
       Body(ExportRequest{{5, ExportRequestType}, "tarnwick.show", {}, -1}),
       R"({"id":5,"type":6,"key":"tarnwick.show","timeout":-1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.body, c.want);
    // accept checks only that the body is well-formed JSON, independent of the exact-text
    // comparison.
    EXPECT_TRUE(OJ::accept(c.body));
  }
}

TEST(MessagesTest, PrivateOptionsWithoutJsonFormFail) {
  // The infinity sits in the private options, so the writer's value error must pass through
  // Marshal unchanged.
  const ValidateRequest m{{2, ValidateRequestType},
                          JsonValue(std::numeric_limits<double>::infinity())};
  std::string out;
  EXPECT_EQ(error::Text(Marshal(m, out)), "json: unsupported value: +Inf");
}

// What an independent JSON library makes of each record, by the writer
// rules: keys in field order, optional ones only when not empty.
OJ Head(const Common& m) {
  // ordered_json keeps insertion order, so the oracle's keys come out id then type, followed by
  // each record's own fields in the order they are set.
  OJ j = OJ::object();
  j["id"] = m.Id;
  j["type"] = m.Type;
  return j;
}
// Copies a JsonValue into ordered_json kind by kind, recursing into arrays and objects. Object
// members are inserted in the order as_object iterates them.
OJ ToOJ(const JsonValue& v) {
  switch (v.kind()) {
    case JsonValue::Kind::kNull: return nullptr;
    case JsonValue::Kind::kBool: return v.as_bool();
    case JsonValue::Kind::kNumber: return v.as_number();
    case JsonValue::Kind::kString: return v.as_string();
    case JsonValue::Kind::kArray: {
      OJ a = OJ::array();
      for (const JsonValue& e : v.as_array()) a.push_back(ToOJ(e));
      return a;
    }
    case JsonValue::Kind::kObject: {
      OJ o = OJ::object();
      for (const auto& [k, e] : v.as_object()) o[k] = ToOJ(e);
      return o;
    }
  }
  // Reached only if kind() returns something other than the six cases above.
  return nullptr;
}
OJ Oracle(const Common& m) { return Head(m); }
OJ Oracle(const LogRequest& m) {
  OJ j = Head(m);
  j["severity"] = m.Severity;
  j["message"] = m.Message;
  return j;
}
OJ Oracle(const RegisterRequest& m) {
  OJ j = Head(m);
  j["version"] = m.ProtocolVersion;
  return j;
}
OJ Oracle(const RegisterResponse& m) {
  OJ j = Head(m);
  j["name"] = m.Name;
  if (!m.Metrics.empty()) j["metrics"] = m.Metrics;
  if (m.Interfaces != 0) j["interfaces"] = m.Interfaces;
  if (!m.Error.empty()) j["error"] = m.Error;
  return j;
}
OJ Oracle(const ValidateRequest& m) {
  OJ j = Head(m);
  if (!m.PrivateOptions.is_null()) j["private_options"] = ToOJ(m.PrivateOptions);
  return j;
}
OJ Oracle(const ValidateResponse& m) {
  OJ j = Head(m);
  if (!m.Error.empty()) j["error"] = m.Error;
  return j;
}
OJ Oracle(const ConfigureRequest& m) {
  OJ j = Head(m);
  // Global options are always set, first to null, and become an object with Timeout then SourceIP
  // only when present.
  j["global_options"] = nullptr;
  if (m.GlobalOptions) {
    j["global_options"]["Timeout"] = m.GlobalOptions->Timeout;
    j["global_options"]["SourceIP"] = m.GlobalOptions->SourceIP;
  }
  if (!m.PrivateOptions.is_null()) j["private_options"] = ToOJ(m.PrivateOptions);
  return j;
}
OJ Oracle(const ExportRequest& m) {
  OJ j = Head(m);
  j["key"] = m.Key;
  if (!m.Params.empty()) j["parameters"] = m.Params;
  j["timeout"] = m.Timeout;
  return j;
}
OJ Oracle(const ExportResponse& m) {
  OJ j = Head(m);
  // The value is written whenever it is engaged, so an empty string still produces "value":"".
  if (m.Value) j["value"] = *m.Value;
  if (!m.Error.empty()) j["error"] = m.Error;
  return j;
}

// Our body reads in the independent library as the record it encodes, and
// what the library writes for the record reads back in ours as the record.
template <class R>
void ExpectAgreesWithIndependentCodec(const std::string& name, const R& m) {
  SCOPED_TRACE(name);
  // Three checks follow. Our body parses to the oracle's document; the oracle's own dump decodes
  // to the record; and our body decodes to the record.
  const OJ want = Oracle(m);
  const std::string body = Body(m);
  EXPECT_EQ(OJ::parse(body), want) << body;
  R back;
  const std::string theirs = want.dump();
  ASSERT_EQ(Unmarshal(theirs, back), nullptr) << theirs;
  EXPECT_EQ(back, m) << theirs;
  // The record back is reused, so this second decode runs on a record that already holds the
  // expected values.
  ASSERT_EQ(Unmarshal(body, back), nullptr) << body;
  EXPECT_EQ(back, m) << body;
}

TEST(MessagesTest, AgreesWithIndependentCodec) {
  // The text covers the quote, backslash, slash, HTML-sensitive characters, U+2028 and U+2029,
  // two-byte and four-byte UTF-8, the short escapes, other control bytes and DEL. All of it is
  // valid UTF-8, so it must round-trip exactly.
  const std::string tricky =
      "quote \" backslash \\ slash / <tag> & amp \u2028\u2029 caf\u00e9 \U0001F600 "
      "\b\f\n\r\t\x01\x1f\x7f end";
  // Both header fields are at the uint32 maximum.
  ExpectAgreesWithIndependentCodec("common", Common{4294967295u, 4294967295u});
  ExpectAgreesWithIndependentCodec("log", LogRequest{{0, LogRequestType}, 4, tricky});
  ExpectAgreesWithIndependentCodec("register", RegisterRequest{{1, RegisterRequestType}, tricky});
  ExpectAgreesWithIndependentCodec("registered", PluginRegistration());
  ExpectAgreesWithIndependentCodec("registration failed",
                                   RegisterResponse{{1, RegisterResponseType}, "", {}, 0, tricky});
  ExpectAgreesWithIndependentCodec("validate",
                                   ValidateRequest{{2, ValidateRequestType}, Options()});
  ExpectAgreesWithIndependentCodec("validate, no options",
                                   ValidateRequest{{2, ValidateRequestType}, {}});
  ExpectAgreesWithIndependentCodec("validated",
                                   ValidateResponse{{2, ValidateResponseType}, tricky});
  // The global timeout is the int64 minimum, and the source address is the tricky text.
  ExpectAgreesWithIndependentCodec(
      "configure",
      ConfigureRequest{{3, ConfigureRequestType},
                       plugin::GlobalOptions{std::numeric_limits<std::int64_t>::min(), tricky},
                       Options()});
  ExpectAgreesWithIndependentCodec("configure, nothing",
                                   ConfigureRequest{{3, ConfigureRequestType}, std::nullopt, {}});
  ExpectAgreesWithIndependentCodec("export",
                                   ExportRequest{{5, ExportRequestType},
                                                 tricky,
                                                 {tricky, "", "b"},
                                                 std::numeric_limits<std::int64_t>::max()});
  ExpectAgreesWithIndependentCodec("exported", ExportResponse{{5, ExportResponseType}, tricky, ""});
  ExpectAgreesWithIndependentCodec("exported empty",
                                   ExportResponse{{5, ExportResponseType}, "", ""});
  ExpectAgreesWithIndependentCodec("export failed",
                                   ExportResponse{{5, ExportResponseType}, std::nullopt, tricky});
}

template <class R>
struct DecodeCase {
  std::string name;
  std::string body;
  bool ok;
  R want;
};

template <class R>
void RunDecodeCases(const std::vector<DecodeCase<R>>& cases) {
  for (const DecodeCase<R>& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case decodes into a fresh default record, so fields that the body leaves out must read
    // as defaults.
    R got;
    const error::Error err = Unmarshal(c.body, got);
    // ASSERT returns from RunDecodeCases, so the first case whose success differs from ok skips
    // the remaining cases.
    ASSERT_EQ(err == nullptr, c.ok) << error::Text(err);
    if (c.ok) {
      EXPECT_EQ(got, c.want);
    }
  }
}

TEST(MessagesTest, DecodeCommon) {
  // Keys match regardless of letter case, and a later duplicate wins even in a different case. A
  // null member leaves the field at zero. An id must be a plain integer from 0 to 4294967295, so
  // -0, 1.0 and 1e2 fail although they are whole numbers. The body must be an object or null with
  // nothing after it. Unknown members are skipped only after parsing, so a malformed one fails the
  // whole body.
  RunDecodeCases<Common>({
      {"exact keys", R"({"id":5,"type":6})", true, {5, 6}},
      {"keys in other letter case, unknown key", R"({"ID":5,"TYPE":6,"extra":true})", true, {5, 6}},
      {"unknown values of any shape",
       R"({"x":{"y":[1,{"z":null}],"w":"\u00e9"},"id":3,"v":[[],{}]})",
       true,
       {3, 0}},
      {"body null", "null", true, {}},
      {"body null with blanks", " \n null \t", true, {}},
      {"empty object", "{}", true, {}},
      {"null members", R"({"id":null,"type":null})", true, {}},
      {"later duplicate wins", R"({"id":1,"ID":2})", true, {2, 0}},
      {"later null wins", R"({"id":1,"id":null})", true, {0, 0}},
      {"largest id", R"({"id":4294967295})", true, {4294967295u, 0}},
      {"id beyond 32 bits", R"({"id":4294967296})", false, {}},
      {"negative id", R"({"id":-1})", false, {}},
      {"negative zero id", R"({"id":-0})", false, {}},
      {"fraction", R"({"id":1.5})", false, {}},
      {"integral fraction", R"({"id":1.0})", false, {}},
      {"exponent", R"({"id":1e2})", false, {}},
      {"text for number", R"({"id":"1"})", false, {}},
      {"bool for number", R"({"type":true})", false, {}},
      {"object for number", R"({"type":{}})", false, {}},
      {"array body", "[]", false, {}},
      {"text body", R"("x")", false, {}},
      {"number body", "5", false, {}},
      {"empty body", "", false, {}},
      {"text after object", "{}x", false, {}},
      {"broken unknown member", R"({"x":[1,],"id":1})", false, {}},
  });
}

TEST(MessagesTest, DecodeExportRequest) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  // Timeout spans the full int64 range and, unlike id, accepts -0. Null parameters give an empty
  // list, and a null element gives an empty string. A repeated parameters key replaces the earlier
  // list rather than appending to it.
  RunDecodeCases<ExportRequest>({
      {"full",
       R"({"id":5,"type":6,"key":"tarnwick.show","parameters":["a","b c"],"timeout":30})",
       true,
       {{5, 6}, "tarnwick.show", {"a", "b c"}, 30}},
      {"null parameters", R"({"key":"k","parameters":null})", true, {{0, 0}, "k", {}, 0}},
      {"null element is empty text",
       R"({"parameters":["a",null]})",
       true,
       {{0, 0}, "", {"a", ""}, 0}},
      {"later parameters replace earlier",
       R"({"parameters":["a","b"],"parameters":["c"]})",
       true,
       {{0, 0}, "", {"c"}, 0}},
      {"smallest timeout", R"({"timeout":-9223372036854775808})", true, {{0, 0}, "", {}, kMin}},
      {"largest timeout", R"({"timeout":9223372036854775807})", true, {{0, 0}, "", {}, kMax}},
      {"negative zero timeout", R"({"timeout":-0})", true, {{0, 0}, "", {}, 0}},
      {"timeout beyond 64 bits", R"({"timeout":9223372036854775808})", false, {}},
      {"timeout below 64 bits", R"({"timeout":-9223372036854775809})", false, {}},
      {"timeout as text", R"({"timeout":"30"})", false, {}},
      {"timeout with fraction", R"({"timeout":1.5})", false, {}},
      {"key as number", R"({"key":1})", false, {}},
      {"parameter not text", R"({"parameters":["a",1]})", false, {}},
      {"parameter list", R"({"parameters":[["a"]]})", false, {}},
      {"parameters as text", R"({"parameters":"a"})", false, {}},
  });
}

TEST(MessagesTest, DecodeConfigureRequest) {
  // An empty global options object still engages the optional with defaults, while null leaves it
  // unset. Keys inside it fold by letter case too. A repeated global options key replaces the
  // whole earlier object, so Timeout returns to 0 in that case. Private options accept any JSON
  // shape. A number beyond double range, such as 1e999, fails the body.
  RunDecodeCases<ConfigureRequest>({
      {"nothing", R"({"id":1,"type":8})", true, {{1, 8}, std::nullopt, {}}},
      {"null global options", R"({"global_options":null})", true, {{0, 0}, std::nullopt, {}}},
      {"empty global options",
       R"({"global_options":{}})",
       true,
       {{0, 0}, plugin::GlobalOptions{0, ""}, {}}},
      {"global option keys in any letter case",
       R"({"global_options":{"timeout":5,"sourceip":"10.1.1.1","other":[1]}})",
       true,
       {{0, 0}, plugin::GlobalOptions{5, "10.1.1.1"}, {}}},
      {"later global options replace earlier",
       R"({"global_options":{"Timeout":5},"global_options":{"SourceIP":"x"}})",
       true,
       {{0, 0}, plugin::GlobalOptions{0, "x"}, {}}},
      {"private options text",
       R"({"private_options":""})",
       true,
       {{0, 0}, std::nullopt, JsonValue("")}},
      {"private options number",
       R"({"private_options":1})",
       true,
       {{0, 0}, std::nullopt, JsonValue(1.0)}},
      {"private options bool",
       R"({"private_options":true})",
       true,
       {{0, 0}, std::nullopt, JsonValue(true)}},
      {"private options list",
       R"({"private_options":["a"]})",
       true,
       {{0, 0}, std::nullopt, JsonValue(JsonValue::Array{JsonValue("a")})}},
      {"private options null", R"({"private_options":null})", true, {{0, 0}, std::nullopt, {}}},
      {"global timeout with fraction", R"({"global_options":{"Timeout":1.5}})", false, {}},
      {"global options as list", R"({"global_options":[]})", false, {}},
      {"global options as text", R"({"global_options":"x"})", false, {}},
      {"private options beyond double", R"({"private_options":{"a":1e999}})", false, {}},
  });
}

TEST(MessagesTest, DecodeResponses) {
  // A null value decodes the same as no value, while a value that is not text fails.
  RunDecodeCases<ExportResponse>({
      {"value", R"({"id":1,"type":7,"value":"v"})", true, {{1, 7}, "v", ""}},
      {"empty value", R"({"value":""})", true, {{0, 0}, "", ""}},
      {"null value", R"({"value":null,"error":"e"})", true, {{0, 0}, std::nullopt, "e"}},
      {"no value", R"({"error":"e"})", true, {{0, 0}, std::nullopt, "e"}},
      {"value not text", R"({"value":5})", false, {}},
  });
  // A negative interfaces count fails to decode.
  RunDecodeCases<RegisterResponse>({
      {"registered",
       R"({"name":"N","metrics":["k","d"],"interfaces":3})",
       true,
       {{0, 0}, "N", {"k", "d"}, 3, ""}},
      {"negative interfaces", R"({"interfaces":-1})", false, {}},
  });
}

TEST(MessagesTest, NestingCountsFromTheBody) {
  // The body is one level; the options may add the rest up to the limit.
  auto body = [](int depth) {
    return R"({"private_options":)" + std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']') + "}";
  };
  ValidateRequest m;
  EXPECT_EQ(Unmarshal(body(Reader::kMaxDepth - 1), m), nullptr);
  EXPECT_NE(Unmarshal(body(Reader::kMaxDepth), m), nullptr);
}

// Which field a key fills when no key matches exactly: for each reference
// key, every candidate field is tried, and only the expected one is filled.
TEST(MessagesTest, KeysFoldLikeReferenceVectors) {
  struct Candidate {
    std::string field;
    // The filled function returns true only when the decode succeeds and the probed field holds
    // the value that was sent.
    bool (*filled)(const std::string& key);
  };
  const Candidate candidates[] = {
      {"id",
       [](const std::string& key) {
         Common m;
         // dump quotes and escapes the vector key, so any text can be placed as a JSON key.
         return Unmarshal("{" + OJ(key).dump() + ":7}", m) == nullptr && m.Id == 7;
       }},
      {"key",
       [](const std::string& key) {
         ExportRequest m;
         return Unmarshal("{" + OJ(key).dump() + ":\"v\"}", m) == nullptr && m.Key == "v";
       }},
      {"timeout",
       [](const std::string& key) {
         ExportRequest m;
         return Unmarshal("{" + OJ(key).dump() + ":7}", m) == nullptr && m.Timeout == 7;
       }},
      {"SourceIP",
       [](const std::string& key) {
         ConfigureRequest m;
         // SourceIP is probed inside global_options because it lives in the nested options record.
         return Unmarshal(R"({"global_options":{)" + OJ(key).dump() + ":\"v\"}}", m) == nullptr &&
                m.GlobalOptions && m.GlobalOptions->SourceIP == "v";
       }},
  };
  const auto vectors = testing::LoadVectors("key_fold.jsonl");
  ASSERT_FALSE(vectors.empty());
  for (const auto& v : vectors) {
    const std::string key = v["json_key"].get<std::string>();
    const std::string want = v["matches_field"].get<std::string>();
    // Every candidate is tried for each key. If matches_field names none of the four fields, all
    // four must stay unfilled.
    for (const Candidate& c : candidates) {
      SCOPED_TRACE("key " + key + ", field " + c.field);
      EXPECT_EQ(c.filled(key), c.field == want);
    }
  }
}

}  // namespace
}  // namespace tarnwick::comms
