/*
 * Exercises the configuration tree. add splits a dotted parameter name into a chain of child nodes
 * and hangs the value under the last one. getValue picks the text a field should get from a node
 * and its Meta. checkUsage looks for a node nothing consumed. newError and locateError prefix a
 * message with the node's dotted path and line. Trees are compared through Dump, which prints
 * name@line{children} and values as "text"@line.
 */
#include "conf/node.h"

#include <gtest/gtest.h>

#include "test_tree.h"

namespace tarnwick::conf {
namespace {

using testing::Dump;

TEST(NodeTest, AddBuildsPathsAndCollectsRepeatedParameters) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> params;  // name, value; line = index + 1
    const char* want;
  };
  const Case cases[] = {
      {"dotted names share their first node, which keeps its first line",
       {{"a.b", "1"}, {"a", "2"}, {"a.c", "3"}},
       "@0{a@1{b@1{\"1\"@1} \"2\"@2 c@3{\"3\"@3}}}"},
      {"a repeated parameter collects values in order",
       {{"A", "1"}, {"B", "x"}, {"A", "2"}},
       "@0{A@1{\"1\"@1 \"2\"@3} B@2{\"x\"@2}}"},
      {"empty segments make nodes with empty names",
       {{".a", "1"}, {"b..c", "2"}, {"d.", "3"}},
       "@0{@1{a@1{\"1\"@1}} b@2{@2{c@2{\"2\"@2}}} d@3{@3{\"3\"@3}}}"},
      {"an empty value is kept", {{"A", ""}}, "@0{A@1{\"\"@1}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node root;
    for (std::size_t i = 0; i < c.params.size(); ++i) {
      root.add(c.params[i].first, c.params[i].second, static_cast<std::int64_t>(i + 1));
    }
    EXPECT_EQ(Dump(root), c.want);
  }
}

// getValue takes the last value under the node and ignores child nodes. It turns to the Meta only
// when the node is absent or has no children at all. Then a default wins, an optional or missing
// Meta gives no value, and a mandatory one gives an error naming Meta::name.
TEST(NodeTest, GetValue) {
  Node twice;
  twice.add("v", "10", 1);
  twice.add("v", "20", 2);
  twice.add("v.sub", "x", 3);  // a child node after the values does not hide them
  Node onlyNodes;
  onlyNodes.add("v.sub", "x", 1);
  Node childless;

  Meta withDefault{.name = "P", .defaultValue = "5"};
  Meta optional{.name = "P", .optional = true};
  Meta mandatory{.name = "Port"};

  struct Case {
    const char* name;
    const Node* node;
    const Meta* meta;
    std::optional<std::string> want;
    const char* err;
  };
  const Case cases[] = {
      {"last value wins", twice.get("v").get(), &mandatory, "20", nullptr},
      {"only child nodes give empty text", onlyNodes.get("v").get(), &mandatory, "", nullptr},
      {"childless node takes the default", &childless, &withDefault, "5", nullptr},
      {"absent node takes the default", nullptr, &withDefault, "5", nullptr},
      {"absent node without meta gives nothing", nullptr, nullptr, std::nullopt, nullptr},
      {"absent optional gives nothing", nullptr, &optional, std::nullopt, nullptr},
      {"absent mandatory fails", nullptr, &mandatory, std::nullopt,
       "cannot find mandatory parameter Port"},
      {"childless mandatory fails", &childless, &mandatory, std::nullopt,
       "cannot find mandatory parameter Port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GetValueResult r = getValue(c.node, c.meta);
    EXPECT_EQ(r.value, c.want);
    EXPECT_EQ(error::Text(r.err), c.err ? c.err : "<nil>");
  }
}

TEST(NodeTest, CheckUsageReportsFirstUnusedDepthFirst) {
  Node root;
  root.add("first.x", "1", 4);  // first@4 used, x@4 not
  root.add("first.y", "1", 5);  // used
  root.add("second", "1", 7);   // not used either, but comes later
  root.get("first")->used = true;
  root.get("first")->get("y")->used = true;

  const error::Error err = root.checkUsage();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Error(), "invalid parameter first.x at line 4: unknown parameter");

  // markUsed sets or clears the flag over the whole subtree. After clearing, first is once again
  // the earliest unused node.
  root.markUsed(true);
  EXPECT_EQ(root.checkUsage(), nullptr);
  root.markUsed(false);
  EXPECT_EQ(error::Text(root.checkUsage()), "invalid parameter first at line 4: unknown parameter");
  // Values carry no flag, and the node asked is not itself tested.
  Node leaf;
  leaf.Nodes.emplace_back(std::make_shared<Value>(Value{"v", 1}));
  EXPECT_EQ(leaf.checkUsage(), nullptr);
}

// The path joins the names of the node's ancestors below the root with its own, so the root's name
// never appears. A null node gives the bare formatted message.
TEST(NodeTest, NewErrorNamesDottedPathAndLine) {
  Node root;
  root.Name = "ignored";
  root.add("a.b.c", "1", 9);
  const Node* c = root.get("a")->get("b")->get("c").get();

  const error::Error located = newError(c, "bad %s", "thing");
  EXPECT_EQ(located->Error(), "invalid parameter a.b.c at line 9: bad thing");
  EXPECT_EQ(newError(nullptr, "bad %s", "thing")->Error(), "bad thing");

  // The message stays reachable from the located error.
  const error::Error inner = fmt::Errorf("inner");
  // The location prefix wraps the error rather than replacing it, so error::Is still finds the
  // inner error.
  EXPECT_TRUE(error::Is(locateError(c, inner), inner));
}

}  // namespace
}  // namespace tarnwick::conf
