/*
 * Tests Unmarshal, which fills a C++ record from a Node tree, configuration text, a JSON form of
 * the tree, or nothing. A record is described by a Describe overload whose Record lists field
 * entries: a name, a member pointer and an optional tag. Unmarshal walks those entries in order,
 * finds each parameter, and parses it by the field type and tag. In strict mode it then reports
 * the first parameter no field used. The helpers One, Tag, Tree and Fill build one-field records
 * and trees, so each case states only its input and the expected value or error.
 */
#include "conf/unmarshal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "conf/number.h"
#include "test_tree.h"

namespace tarnwick::conf {
namespace {

using testing::Json;
using testing::NodeJ;
using testing::Root;
using testing::ValueJ;

// A tag as a template argument, so that one-field records can vary it.
template <std::size_t N>
struct Tag {
  // The literal is copied, terminating zero included, so it can serve as a class template
  // argument. N is deduced from the literal, so Tag("range=1:2") has N of 10.
  constexpr Tag(const char (&t)[N]) { std::copy_n(t, N, s); }  // NOLINT: implicit by design
  char s[N];
};

// A record with one field V of type T and tag `tag`.
template <class T, Tag tag = "">
struct One {
  // Value-initialized, so a field Unmarshal leaves alone reads as 0, false or empty.
  T V{};
};
template <class T, Tag tag>
const Record<One<T, tag>>& Describe(const One<T, tag>*) {
  // The entry passes tag.s as the field's tag. An empty Tag leaves V mandatory and named V.
  static const Record<One<T, tag>> r{{"V", &One<T, tag>::V, tag.s}};
  return r;
}

// A tree holding the parameters (name, value), the i-th on line i+1.
std::shared_ptr<Node> Tree(const std::vector<std::pair<std::string, std::string>>& params) {
  // Built with Node::add, so dotted names become nested nodes and repeated names collect values
  // under one node.
  auto root = std::make_shared<Node>();
  for (std::size_t i = 0; i < params.size(); ++i) {
    root->add(params[i].first, params[i].second, static_cast<std::int64_t>(i + 1));
  }
  return root;
}

// Fills a fresh One<T, tag> from V=text; the field's value, or the error.
template <class T>
struct Filled {
  T value;
  std::string err;  // "" on success
};
template <class T, Tag tag = "">
Filled<T> Fill(const std::string& text) {
  One<T, tag> rec;
  const error::Error err = Unmarshal(Tree({{"V", text}}), &rec);
  // rec.V is moved out because rec ends with the call.
  return {std::move(rec.V), err ? err->Error() : ""};
}

constexpr const char* kAt = "Cannot assign configuration: invalid parameter V at line 1: ";

// Integers take one lowercase time suffix that multiplies the number: 5m is 5*60 = 300 and -2m is
// -120. The suffix is cut off before parsing, so 1h30m is quoted as 1h30. An empty value gives 0
// only when the value itself is empty: s leaves an empty rest that ParseInt refuses.
TEST(UnmarshalTest, SignedIntegers) {
  struct Case {
    const char* in;
    std::int64_t want;
    std::string err;
  };
  const Case cases[] = {
      {"45", 45, ""},
      {"", 0, ""},
      {"-5", -5, ""},
      {"90s", 90, ""},
      {"5m", 300, ""},
      {"-2m", -120, ""},
      {"1h", 3600, ""},
      {"1d", 86400, ""},
      {"1w", 604800, ""},
      {"5M", 0, "strconv.ParseInt: parsing \"5M\": invalid syntax"},
      {"1h30m", 0, "strconv.ParseInt: parsing \"1h30\": invalid syntax"},
      {"s", 0, "strconv.ParseInt: parsing \"\": invalid syntax"},
      {"1.5", 0, "strconv.ParseInt: parsing \"1.5\": invalid syntax"},
      {"9223372036854775808", 0,
       "strconv.ParseInt: parsing \"9223372036854775808\": value out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const auto r = Fill<std::int64_t>(c.in);
    EXPECT_EQ(r.err, c.err.empty() ? "" : kAt + c.err);
    EXPECT_EQ(r.value, c.want);
  }
}

// The value is parsed as 64 bits and multiplied, then cast to the narrower field, which keeps the
// low-order bits. 200 in int8 becomes 200-256 = -56, 70000 in int16 becomes 70000-65536 = 4464,
// and 300 in uint8 becomes 300-256 = 44.
TEST(UnmarshalTest, NarrowIntegersKeepLowOrderBits) {
  EXPECT_EQ(Fill<std::int8_t>("200").value, -56);
  EXPECT_EQ(Fill<std::int8_t>("1m").value, 60);
  EXPECT_EQ(Fill<std::int16_t>("70000").value, 4464);
  EXPECT_EQ(Fill<std::int32_t>("1w").value, 604800);
  EXPECT_EQ(Fill<int>("-1").value, -1);
  EXPECT_EQ(Fill<std::uint8_t>("300").value, 44);
  EXPECT_EQ(Fill<std::uint16_t>("65537").value, 1);
  EXPECT_EQ(Fill<std::uint32_t>("4294967297").value, 1u);
}

// Unsigned fields refuse any sign, a plus included, and accept the full uint64 range.
TEST(UnmarshalTest, UnsignedIntegers) {
  struct Case {
    const char* in;
    std::uint64_t want;
    std::string err;
  };
  const Case cases[] = {
      {"s", 0, ""},  // suffix first, then the empty rest counts as 0
      {"", 0, ""},
      {"2m", 120, ""},
      {"18446744073709551615", 18446744073709551615u, ""},
      {"-1", 0, "strconv.ParseUint: parsing \"-1\": invalid syntax"},
      {"+1", 0, "strconv.ParseUint: parsing \"+1\": invalid syntax"},
      {"1M", 0, "strconv.ParseUint: parsing \"1M\": invalid syntax"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const auto r = Fill<std::uint64_t>(c.in);
    EXPECT_EQ(r.err, c.err.empty() ? "" : kAt + c.err);
    EXPECT_EQ(r.value, c.want);
  }
}

// Booleans take exactly true or false: no other spelling, no trimming and no empty value. Floats
// read an empty value as 0 but accept no time suffix.
TEST(UnmarshalTest, BooleansFloatsAndText) {
  EXPECT_TRUE(Fill<bool>("true").value);
  EXPECT_EQ(Fill<bool>("false").err, "");
  for (const char* bad : {"True", "TRUE", "", "1", "yes", " true"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Fill<bool>(bad).err, std::string(kAt) + "invalid boolean value");
  }

  EXPECT_EQ(Fill<double>("-2.5e2").value, -250);
  EXPECT_EQ(Fill<double>("").value, 0);
  EXPECT_EQ(Fill<double>("1m").err,
            std::string(kAt) + "strconv.ParseFloat: parsing \"1m\": invalid syntax");
  EXPECT_EQ(Fill<float>("0.1").value, 0.1f);
  // A float field takes the double result narrowed to float, so 1e39 becomes infinity instead of a
  // range error.
  EXPECT_EQ(Fill<float>("1e39").value, INFINITY);
  EXPECT_EQ(Fill<float>("-3.4028235e38").value, -3.4028235e38f);

  // The blanks survive because Tree adds the value directly, without the trimming parseConfig
  // does.
  EXPECT_EQ(Fill<std::string>("  a=b  ").value, "  a=b  ");
  EXPECT_EQ(Fill<std::string>("").value, "");
}

// Bounds are inclusive and are compared with the final value after the suffix is applied, so 1m is
// 60 and falls outside 10:20.
TEST(UnmarshalTest, BoundsApplyAfterTheMultiplier) {
  EXPECT_EQ((Fill<int, "range=10:20">("10").err), "");
  EXPECT_EQ((Fill<int, "range=10:20">("20").err), "");
  for (const char* out : {"9", "21", "1m"}) {
    SCOPED_TRACE(out);
    EXPECT_EQ((Fill<int, "range=10:20">(out).err), std::string(kAt) + "value out of range");
  }
  EXPECT_EQ((Fill<int, "range=10:20">("15").value), 15);
  // Only an upper bound is set, so -100 passes.
  EXPECT_EQ((Fill<std::int64_t, "range=:10">("-100").value), -100);

  using Port = One<std::uint16_t, "optional,name=Port,range=1:65535">;
  Port p;
  EXPECT_EQ(error::Text(Unmarshal(Tree({{"Port", "0"}}), &p)),
            "Cannot assign configuration: invalid parameter Port at line 1: value out of range");
  EXPECT_EQ(Unmarshal(Tree({{"Port", "65535"}}), &p), nullptr);
  EXPECT_EQ(p.V, 65535);
  EXPECT_EQ(Unmarshal(Tree({}), &p), nullptr);  // optional

  // An unsigned field compares a negative bound as a huge unsigned number.
  EXPECT_EQ((Fill<unsigned, "range=-5:">("5").err), std::string(kAt) + "value out of range");
  // The same conversion makes an upper bound of -5 so large that 5 fits.
  EXPECT_EQ((Fill<unsigned, "range=:-5">("5").err), "");

  EXPECT_EQ((Fill<double, "range=1:2">("2.5").err), std::string(kAt) + "value out of range");
  // NaN compares false against both bounds, so it passes the range check and is stored.
  EXPECT_TRUE(std::isnan(Fill<double, "range=1:2">("nan").value));
}

// A default applies only when the node is missing. It is parsed like a value, so default=5m gives
// 300. A bad default fails without a location because there is no node to name.
TEST(UnmarshalTest, AbsentParameters) {
  EXPECT_EQ((Fill<int, "default=5">("").value), 0);  // present but empty: not the default
  One<int, "default=5m"> withDefault;
  ASSERT_EQ(Unmarshal(nullptr, &withDefault), nullptr);
  EXPECT_EQ(withDefault.V, 300);

  One<bool, "default=True"> badDefault;
  EXPECT_EQ(error::Text(Unmarshal(nullptr, &badDefault)),
            "Cannot assign configuration: invalid boolean value");

  // An optional field with no parameter keeps the 7 it held.
  One<int, "optional"> optional{7};
  ASSERT_EQ(Unmarshal(nullptr, &optional), nullptr);
  EXPECT_EQ(optional.V, 7);

  One<int> mandatory;
  EXPECT_EQ(error::Text(Unmarshal(nullptr, &mandatory)),
            "Cannot assign configuration: cannot find mandatory parameter V");
  // A JSON null input behaves like no tree at all.
  EXPECT_EQ(error::Text(Unmarshal(types::JsonValue(), &mandatory)),
            "Cannot assign configuration: cannot find mandatory parameter V");

  // A present node without children (JSON form only) leaves the field alone.
  One<int> untouched{9};
  ASSERT_EQ(Unmarshal(Root({NodeJ("V", 3)}), &untouched), nullptr);
  EXPECT_EQ(untouched.V, 9);

  // A bad tag is found when its field is reached, and its error is not located.
  One<int, "nmae=V"> badTag;
  EXPECT_EQ(error::Text(Unmarshal(Tree({{"V", "1"}}), &badTag)),
            "Cannot assign configuration: invalid conf tag 'nmae'");
}

// A scalar field gets the last of repeated values. No unknown-parameter error follows, so the
// earlier value counts as consumed too.
TEST(UnmarshalTest, RepeatedParameterGivesTheLastValue) {
  One<int> rec;
  ASSERT_EQ(Unmarshal(Tree({{"V", "1"}, {"V", "2"}}), &rec), nullptr);
  EXPECT_EQ(rec.V, 2);
}

struct Three {
  int A = -1, B = -1, C = -1;
};
const Record<Three>& Describe(const Three*) {
  static const Record<Three> r{{"A", &Three::A}, {"B", &Three::B}, {"C", &Three::C}};
  return r;
}

// Fields are taken in record order A, B, C, whatever the order of parameters in the tree.
TEST(UnmarshalTest, FillsInPlaceInFieldOrderAndStopsAtFirstFailure) {
  Three rec;
  EXPECT_EQ(error::Text(Unmarshal(Tree({{"C", "x"}, {"A", "1"}}), &rec)),
            "Cannot assign configuration: cannot find mandatory parameter B");
  EXPECT_EQ(rec.A, 1);
  EXPECT_EQ(rec.C, -1);  // never reached; the bad value is not reported

  // Assigning {} restores the member initializers, -1 each.
  rec = {};
  EXPECT_EQ(error::Text(Unmarshal(Tree({{"A", "1"}, {"B", "x"}, {"C", "3"}}), &rec)),
            "Cannot assign configuration: invalid parameter B at line 2: "
            "strconv.ParseInt: parsing \"x\": invalid syntax");
  EXPECT_EQ(rec.A, 1);
  EXPECT_EQ(rec.C, -1);
}

// The third argument selects the check for unused parameters: true, or leaving it out, reports the
// first unused one, and false skips the check. Names are matched by case, so a is unknown while A
// is filled.
TEST(UnmarshalTest, StrictAndLenientModes) {
  const auto tree = [] { return Tree({{"A", "1"}, {"B", "2"}, {"a", "x"}, {"C", "3"}}); };
  Three rec;
  const error::Error strict = Unmarshal(tree(), &rec);
  EXPECT_EQ(error::Text(strict),
            "Cannot assign configuration: invalid parameter a at line 3: unknown parameter");
  EXPECT_EQ(rec.C, 3);  // the fields were filled before the usage check
  EXPECT_EQ(error::Text(Unmarshal(tree(), &rec, true)), error::Text(strict));
  EXPECT_EQ(Unmarshal(tree(), &rec, false), nullptr);
  EXPECT_EQ(Unmarshal(tree(), &rec, false, "later mode values are not looked at"), nullptr);
}

// Each call runs once, when the array is built. The cases follow the order in which Unmarshal
// checks its arguments: output pointer, mode, input type, JSON form, text parse, and last whether
// the output is a record. An int mode is refused, while the bool modes used elsewhere are
// accepted.
TEST(UnmarshalTest, CallErrorsInOrderOfChecking) {
  const types::JsonValue array = Json("[1]");
  Three rec;
  // A typed null pointer is refused like nullptr.
  Three* none = nullptr;
  int notRecord = 0;
  struct Case {
    const char* name;
    error::Error err;
    const char* want;
  };
  const Case cases[] = {
      {"null output before mode", Unmarshal(array, nullptr, 1), "Invalid output parameter"},
      {"typed null output", Unmarshal(array, none), "Invalid output parameter"},
      {"mode before input", Unmarshal(array, &rec, 1), "Invalid mode parameter"},
      {"array input", Unmarshal(array, &rec), "Invalid input parameter of type []interface {}"},
      {"string input", Unmarshal(Json(R"("x")"), &rec), "Invalid input parameter of type string"},
      {"number input", Unmarshal(Json("1"), &rec), "Invalid input parameter of type float64"},
      {"bool input", Unmarshal(Json("true"), &rec), "Invalid input parameter of type bool"},
      {"bad JSON form", Unmarshal(Json(R"({"Line":1,"Name":""})"), &rec),
       "Cannot unmarshal JSON data: invalid node children type <nil>"},
      {"bad text", Unmarshal(Text("A=1\nB 2\n"), &rec),
       "Cannot read configuration: cannot parse configuration at line 2: missing assignment "
       "operator"},
      {"output not a record", Unmarshal(nullptr, &notRecord),
       "Cannot assign configuration: output variable must be a pointer to a structure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error::Text(c.err), c.want);
  }
}

// The assign and location prefixes wrap the parse error, so ErrSyntax is still found through them.
TEST(UnmarshalTest, ErrorsKeepTheirChain) {
  One<int> rec;
  const error::Error err = Unmarshal(Tree({{"V", "x"}}), &rec);
  ASSERT_NE(err, nullptr);
  EXPECT_TRUE(error::Is(err, ErrSyntax()));
}

// Text is parsed, a JsonValue is converted, and a pointer to a JsonValue is accepted as well; each
// fills the same record.
TEST(UnmarshalTest, ReadsEveryInputForm) {
  Three rec;
  ASSERT_EQ(Unmarshal(Text("A=1\nB = 2\n# c\nC=3"), &rec), nullptr);
  EXPECT_EQ(rec.C, 3);
  const types::JsonValue json =
      Root({NodeJ("A", 1, {ValueJ(1, "4")}), NodeJ("B", 2, {ValueJ(2, "5")}),
            NodeJ("C", 3, {ValueJ(3, "6")})});
  ASSERT_EQ(Unmarshal(json, &rec), nullptr);
  EXPECT_EQ(rec.A + rec.B + rec.C, 15);
  ASSERT_EQ(Unmarshal(&json, &rec), nullptr);
}

// One tree can be passed again. The lenient call marks every node used, yet the next strict call
// still reports V, so used flags do not carry over between calls.
TEST(UnmarshalTest, TreeIsReusableAndUsedFlagsAreCleared) {
  auto tree = Tree({{"A", "1"}, {"B", "2"}, {"C", "3"}, {"V", "4"}});
  One<int> v;
  ASSERT_EQ(Unmarshal(tree, &v, false), nullptr);  // lenient: marks everything used
  Three rec;
  EXPECT_EQ(error::Text(Unmarshal(tree, &rec)),
            "Cannot assign configuration: invalid parameter V at line 4: unknown parameter");
  // 1+2+3 = 6: the fields were filled before the usage error was raised.
  EXPECT_EQ(rec.A + rec.B + rec.C, 6);
  EXPECT_EQ(v.V, 4);
}

// Both fields are optional, so list and map elements may set either one.
struct Item {
  std::string Name;
  int Size = 0;
};
const Record<Item>& Describe(const Item*) {
  static const Record<Item> r{{"Name", &Item::Name, "optional"}, {"Size", &Item::Size, "optional"}};
  return r;
}

// A scalar list is filled from the node's values in order. A record list or nested list is filled
// from its child nodes in order, one element per child. A pointer element is made and then filled.
struct Lists {
  std::vector<int> Ints;
  std::vector<Item> Items;
  std::vector<std::unique_ptr<int>> Ptrs;
  std::vector<std::vector<std::string>> Nested;
};
const Record<Lists>& Describe(const Lists*) {
  static const Record<Lists> r{{"Ints", &Lists::Ints, "optional"},
                               {"Items", &Lists::Items, "optional"},
                               {"Ptrs", &Lists::Ptrs, "optional"},
                               {"Nested", &Lists::Nested, "optional"}};
  return r;
}

// Ints reads 3m as 180. Items gets one element per child a and b in order, with the child names
// dropped. Nested.p and Nested.q each become an inner list.
TEST(UnmarshalTest, Lists) {
  Lists l;
  ASSERT_EQ(Unmarshal(Tree({{"Ints", "1"},
                            {"Ints", "2"},
                            {"Ints", "3m"},
                            {"Items.a.Name", "x"},
                            {"Items.b.Size", "2"},
                            {"Ptrs", "7"},
                            {"Nested.p", "a"},
                            {"Nested.p", "b"},
                            {"Nested.q", "c"}}),
                      &l),
            nullptr);
  EXPECT_EQ(l.Ints, (std::vector<int>{1, 2, 180}));
  ASSERT_EQ(l.Items.size(), 2u);
  EXPECT_EQ(l.Items[0].Name, "x");
  EXPECT_EQ(l.Items[1].Size, 2);
  ASSERT_EQ(l.Ptrs.size(), 1u);
  EXPECT_EQ(*l.Ptrs[0], 7);
  EXPECT_EQ(l.Nested, (std::vector<std::vector<std::string>>{{"a", "b"}, {"c"}}));

  // Values win over child nodes, which then stay unconsumed.
  Lists mixed;
  EXPECT_EQ(error::Text(Unmarshal(Tree({{"Ints", "1"}, {"Ints.sub", "2"}}), &mixed)),
            "Cannot assign configuration: invalid parameter Ints.sub at line 2: unknown parameter");
  EXPECT_EQ(mixed.Ints, std::vector<int>{1});
  ASSERT_EQ(Unmarshal(Tree({{"Ints", "1"}, {"Ints.sub", "2"}}), &mixed, false), nullptr);

  // A failed element leaves the list as it was; its error has no location.
  Lists bad;
  // The preset 9 shows that elements are collected apart and assigned only when every one
  // succeeds.
  bad.Ints = {9};
  EXPECT_EQ(error::Text(Unmarshal(Tree({{"Ints", "1"}, {"Ints", "x"}}), &bad)),
            "Cannot assign configuration: strconv.ParseInt: parsing \"x\": invalid syntax");
  EXPECT_EQ(bad.Ints, std::vector<int>{9});
  // A record list given a value instead of child nodes is refused under the element's kind.
  EXPECT_EQ(error::Text(Unmarshal(Tree({{"Items", "1"}}), &bad)),
            "Cannot assign configuration: unsupported variable type struct");

  // A node with no children at all gives an empty list.
  Lists empty;
  empty.Ints = {1};
  ASSERT_EQ(Unmarshal(Root({NodeJ("Ints", 1)}), &empty), nullptr);
  EXPECT_TRUE(empty.Ints.empty());
}

// Maps are filled from child nodes only, each child's name parsed as a key of the key type. A
// value directly under the map node is skipped but still counts as consumed.
struct Maps {
  std::map<std::string, int> ByName;
  std::map<std::int64_t, std::string> BySeconds;
  std::map<std::string, Item> Records;
  // A key type that cannot be read from a name is refused once a child reaches it.
  std::map<std::vector<int>, int> BadKey;
};
const Record<Maps>& Describe(const Maps*) {
  static const Record<Maps> r{{"ByName", &Maps::ByName, "optional"},
                              {"BySeconds", &Maps::BySeconds, "optional"},
                              {"Records", &Maps::Records, "optional"},
                              {"BadKey", &Maps::BadKey, "optional"}};
  return r;
}

// Integer keys accept time suffixes, so BySeconds.1m and BySeconds.60 both give key 60, and the
// later one replaces the earlier.
TEST(UnmarshalTest, Maps) {
  Maps m;
  ASSERT_EQ(Unmarshal(Tree({{"ByName.x", "1"},
                            {"ByName.y", "2"},
                            {"ByName", "values are ignored"},
                            {"BySeconds.1m", "minute"},
                            {"BySeconds.60", "replaced"},
                            {"BySeconds.1h", "hour"},
                            {"Records.r.Size", "5"}}),
                      &m),
            nullptr);
  EXPECT_EQ(m.ByName, (std::map<std::string, int>{{"x", 1}, {"y", 2}}));
  EXPECT_EQ(m.BySeconds, (std::map<std::int64_t, std::string>{{60, "replaced"}, {3600, "hour"}}));
  EXPECT_EQ(m.Records["r"].Size, 5);

  // A key error leaves the whole map unchanged and carries no location, while a value error is
  // located at its child node.
  Maps bad;
  bad.BySeconds = {{1, "kept"}};
  EXPECT_EQ(error::Text(Unmarshal(Tree({{"BySeconds.1", "a"}, {"BySeconds.x", "b"}}), &bad)),
            "Cannot assign configuration: strconv.ParseInt: parsing \"x\": invalid syntax");
  EXPECT_EQ(bad.BySeconds, (std::map<std::int64_t, std::string>{{1, "kept"}}));
  EXPECT_EQ(error::Text(Unmarshal(Tree({{"ByName.x", "1"}, {"ByName.y", "z"}}), &bad)),
            "Cannot assign configuration: invalid parameter ByName.y at line 2: "
            "strconv.ParseInt: parsing \"z\": invalid syntax");
  EXPECT_EQ(error::Text(Unmarshal(Tree({{"BadKey.k", "1"}}), &bad)),
            "Cannot assign configuration: unsupported variable type slice");
}

// Pointer and optional fields get their target made before it is filled. Unique and Shared get a
// new object, Opt takes its default, and Empty gets a zero int though its node has no children.
struct Refs {
  std::unique_ptr<int> Unique;
  std::shared_ptr<Item> Shared;
  std::optional<std::string> Opt;
  std::unique_ptr<int> Empty;
};
const Record<Refs>& Describe(const Refs*) {
  static const Record<Refs> r{{"Unique", &Refs::Unique, "optional"},
                              {"Shared", &Refs::Shared, "optional"},
                              {"Opt", &Refs::Opt, "default=d"},
                              {"Empty", &Refs::Empty, "optional"}};
  return r;
}

TEST(UnmarshalTest, ReferencesMakeTheirTarget) {
  Refs r;
  ASSERT_EQ(
      Unmarshal(Root({NodeJ("Unique", 1, {ValueJ(1, "5m")}),
                      NodeJ("Shared", 2, {NodeJ("Name", 2, {ValueJ(2, "n")})}), NodeJ("Empty", 3)}),
                &r),
      nullptr);
  ASSERT_NE(r.Unique, nullptr);
  EXPECT_EQ(*r.Unique, 300);
  ASSERT_NE(r.Shared, nullptr);
  EXPECT_EQ(r.Shared->Name, "n");
  EXPECT_EQ(r.Opt, "d");        // from the default
  ASSERT_NE(r.Empty, nullptr);  // made even though nothing was filled in
  EXPECT_EQ(*r.Empty, 0);
}

// A shared_ptr<Node> field takes the parameter's subtree as it stands, without parsing. Every node
// in it counts as used.
struct Holder {
  std::shared_ptr<Node> Any;
  std::shared_ptr<Node> Defaulted;
  int After = 0;
};
const Record<Holder>& Describe(const Holder*) {
  static const Record<Holder> r{{"Any", &Holder::Any},
                                {"Defaulted", &Holder::Defaulted, "default=x"},
                                {"After", &Holder::After}};
  return r;
}

TEST(UnmarshalTest, GenericHolderKeepsTheSubtree) {
  Holder h;
  ASSERT_EQ(Unmarshal(Text("Any.x.y=1\nAny=2\nAfter=3\n"), &h), nullptr);  // nothing unknown
  ASSERT_NE(h.Any, nullptr);
  EXPECT_EQ(testing::Dump(*h.Any), "Any@1{x@1{y@1{\"1\"@1}} \"2\"@2}");
  // Defaulted had no parameter, and its default is not applied to a Node holder, so it stays null.
  EXPECT_EQ(h.Defaulted, nullptr);
  // The tree outlived the call: located errors still walk the parent links.
  EXPECT_EQ(newError(h.Any->get("x")->get("y").get(), "m")->Error(),
            "invalid parameter Any.x.y at line 1: m");
}

// Members of kinds Unmarshal does not fill. Their parameters are still consumed, so no
// unknown-parameter error follows. A list of complex numbers fails once its element is reached.
struct Odd {
  std::array<int, 2> Arr{1, 2};
  std::complex<double> Cplx{1, 1};
  std::function<void()> Fn;
  std::vector<std::complex<float>> Complexes;
};
const Record<Odd>& Describe(const Odd*) {
  static const Record<Odd> r{{"Arr", &Odd::Arr},
                             {"Cplx", &Odd::Cplx},
                             {"Fn", &Odd::Fn},
                             {"Complexes", &Odd::Complexes, "optional"}};
  return r;
}

TEST(UnmarshalTest, UnsupportedKindsAreLeftAloneButConsumed) {
  Odd o;
  ASSERT_EQ(Unmarshal(Tree({{"Arr", "5"}, {"Cplx", "5"}, {"Fn", "5"}}), &o), nullptr);
  EXPECT_EQ(o.Arr[0], 1);
  EXPECT_EQ(o.Cplx, std::complex<double>(1, 1));
  EXPECT_EQ(error::Text(Unmarshal(
                Tree({{"Arr", "5"}, {"Cplx", "5"}, {"Fn", "5"}, {"Complexes", "1"}}), &o)),
            "Cannot assign configuration: unsupported variable type complex64");
}

struct Inner {
  int A = 0;
};
const Record<Inner>& Describe(const Inner*) {
  static const Record<Inner> r{{"A", &Inner::A}};
  return r;
}
struct Base {
  Inner In;
};
struct Outer : Base {
  Inner Opt;
  std::vector<Outer> Kids;  // a record may hold a list of itself
};
// In is declared in Base and reached through a member pointer of Outer. A record field is filled
// from the child nodes of its parameter.
const Record<Outer>& Describe(const Outer*) {
  static const Record<Outer> r{{"In", &Outer::In},  // a member of the base
                               {"Opt", &Outer::Opt, "optional,default=ignored"},
                               {"Kids", &Outer::Kids, "optional"}};
  return r;
}

TEST(UnmarshalTest, NestedRecords) {
  Outer o;
  // Kids.k.In.A gives one element, built like the top-level record.
  ASSERT_EQ(Unmarshal(Text("In.A=1\nKids.k.In.A=2\n"), &o), nullptr);
  EXPECT_EQ(o.In.A, 1);
  EXPECT_EQ(o.Opt.A, 0);  // the default of a record field is not used
  ASSERT_EQ(o.Kids.size(), 1u);
  EXPECT_EQ(o.Kids[0].In.A, 2);

  // Unknown children inside a nested record are reported with their full path.
  EXPECT_EQ(error::Text(Unmarshal(Text("In.A=1\nIn.Z=2\n"), &o)),
            "Cannot assign configuration: invalid parameter In.Z at line 2: unknown parameter");
  // In is mandatory, and Opt.A alone does not supply it.
  EXPECT_EQ(error::Text(Unmarshal(Text("Opt.A=1\n"), &o)),
            "Cannot assign configuration: cannot find mandatory parameter In");
  EXPECT_EQ(error::Text(Unmarshal(Text("In.A=x\n"), &o)),
            "Cannot assign configuration: invalid parameter In.A at line 1: "
            "strconv.ParseInt: parsing \"x\": invalid syntax");
}

// getTimeSuffix removes one trailing lowercase suffix and returns its multiplier. An uppercase
// letter or no suffix gives multiplier 1 and the text unchanged, and mm loses only its last m.
TEST(UnmarshalTest, TimeSuffixes) {
  struct Case {
    const char* in;
    const char* text;
    std::int64_t multiplier;
  };
  const Case cases[] = {{"5s", "5", 1},     {"5m", "5", 60},     {"5h", "5", 3600},
                        {"5d", "5", 86400}, {"5w", "5", 604800}, {"5", "5", 1},
                        {"5W", "5W", 1},    {"mm", "m", 60},     {"", "", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const TimeSuffix s = getTimeSuffix(c.in);
    EXPECT_EQ(s.text, c.text);
    EXPECT_EQ(s.multiplier, c.multiplier);
  }
}

}  // namespace
}  // namespace tarnwick::conf
