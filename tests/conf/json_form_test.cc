/*
 * Tests setObjectNode, which builds a configuration tree from its JSON form, and ToJSON, which
 * writes that form. Node objects carry Line, Name and Nodes; value objects carry Line and a base64
 * Value. The error cases check the Go-style kind names, as given by JsonValue::TypeName, reported
 * for members of the wrong type, and check that errors from deep in the tree pass up unchanged.
 */
#include "conf/json_form.h"

#include <gtest/gtest.h>

#include "conf/parser.h"
#include "test_tree.h"

namespace tarnwick::conf {
namespace {

using testing::Dump;
using testing::Json;

struct Case {
  const char* name;
  const char* json;  // the root node object
  const char* want;  // Dump of the tree, or the error text
};

void Check(const Case& c) {
  SCOPED_TRACE(c.name);
  Node root;
  // root is filled in place, so on an error it may still hold what was built before the failure.
  const error::Error err = setObjectNode(root, Json(c.json));
  EXPECT_EQ(err ? err->Error() : Dump(root), c.want);
}

TEST(JsonFormTest, BuildsTree) {
  // Line is a JSON number read as a double and cut toward zero: 7.9 gives 7, -2.5 gives -2 and
  // 3.99 gives 3.
  const Case cases[] = {
      {"empty root", R"({"Line":0,"Name":"","Nodes":[]})", "@0{}"},
      {"root name and line are kept", R"({"Line":3,"Name":"TARNWICK","Nodes":[]})", "TARNWICK@3{}"},
      {"node with a base64 value",
       R"({"Line":0,"Name":"","Nodes":[{"Line":12,"Name":"Binary","Nodes":[
           {"Line":12,"Value":"L3Vzci9iaW4veA=="}]}]})",
       "@0{Binary@12{\"/usr/bin/x\"@12}}"},
      {"lines truncate toward zero",
       R"({"Line":7.9,"Name":"","Nodes":[{"Line":-2.5,"Name":"a","Nodes":[
           {"Line":3.99,"Value":""}]}]})",
       "@7{a@-2{\"\"@3}}"},
      {"duplicates stay, in order; other members are ignored",
       R"({"Line":0,"Name":"","Extra":true,"Nodes":[
           {"Line":1,"Name":"a","Nodes":[]},
           {"Line":2,"Name":"a","Nodes":[{"Line":2,"Value":"eA==","Name":"ignored"}]}]})",
       "@0{a@1{} a@2{\"x\"@2}}"},
      {"blanks in values are kept",
       R"({"Line":0,"Name":"","Nodes":[{"Line":1,"Name":"a","Nodes":[{"Line":1,"Value":"IHggIA=="}]}]})",
       "@0{a@1{\" x  \"@1}}"},
  };
  for (const Case& c : cases) Check(c);
}

TEST(JsonFormTest, NamesTheKindFound) {
  // Members are checked in the order Line, Name, Nodes, so a missing Line is reported even when
  // Name is wrong too. Going by these cases, an element with a Nodes member, even a null one, is
  // read as a node, and any other object as a value. Base64 errors pass up with no path or line
  // added.
  const Case cases[] = {
      {"root line missing (name not looked at)", R"({"Name":5,"Nodes":[]})",
       "invalid line attribute type <nil>"},
      {"root line a string", R"({"Line":"1","Name":"","Nodes":[]})",
       "invalid line attribute type string"},
      {"root name missing", R"({"Line":1,"Nodes":[]})", "invalid node name type <nil>"},
      {"root name a number", R"({"Line":1,"Name":2,"Nodes":[]})", "invalid node name type float64"},
      {"nodes missing", R"({"Line":1,"Name":""})", "invalid node children type <nil>"},
      {"nodes null", R"({"Line":1,"Name":"","Nodes":null})", "invalid node children type <nil>"},
      {"nodes a string", R"({"Line":1,"Name":"","Nodes":"x"})",
       "invalid node children type string"},
      {"nodes an object", R"({"Line":1,"Name":"","Nodes":{}})",
       "invalid node children type map[string]interface {}"},
      {"element a number", R"({"Line":1,"Name":"","Nodes":[1]})", "invalid object type float64"},
      {"element an array", R"({"Line":1,"Name":"","Nodes":[[]]})",
       "invalid object type []interface {}"},
      {"element a bool", R"({"Line":1,"Name":"","Nodes":[true]})", "invalid object type bool"},
      {"element null", R"({"Line":1,"Name":"","Nodes":[null]})", "invalid object type <nil>"},
      {"child node without name", R"({"Line":1,"Name":"","Nodes":[{"Line":1,"Nodes":[]}]})",
       "invalid node name type <nil>"},
      {"child with null Nodes is a node object",
       R"({"Line":1,"Name":"","Nodes":[{"Line":1,"Name":"a","Nodes":null}]})",
       "invalid node children type <nil>"},
      {"value line missing", R"({"Line":1,"Name":"","Nodes":[{"Value":""}]})",
       "invalid line attribute type <nil>"},
      {"value a number", R"({"Line":1,"Name":"","Nodes":[{"Line":1,"Value":5}]})",
       "invalid value type float64"},
      {"value missing", R"({"Line":1,"Name":"","Nodes":[{"Line":1}]})", "invalid value type <nil>"},
      {"value not base64", R"({"Line":1,"Name":"","Nodes":[{"Line":1,"Value":"QQ"}]})",
       "illegal base64 data at input byte 0"},
      {"deep failure passes up unchanged",
       R"({"Line":1,"Name":"","Nodes":[{"Line":1,"Name":"a","Nodes":[
           {"Line":1,"Name":"b","Nodes":[{"Line":1,"Value":"QUJD!A=="}]}]}]})",
       "illegal base64 data at input byte 4"},
  };
  for (const Case& c : cases) Check(c);
}

TEST(JsonFormTest, FailedChildIsNotAppended) {
  Node root;
  const error::Error err = setObjectNode(
      root,
      Json(R"({"Line":1,"Name":"","Nodes":[{"Line":1,"Value":"eA=="},{"Line":2,"Value":1}]})"));
  ASSERT_NE(err, nullptr);
  // The first child, a valid value, stays in the tree; the failing second child is not added.
  EXPECT_EQ(Dump(root), "@1{\"x\"@1}");
}

TEST(JsonFormTest, ToJSONReadsBackToTheSameTree) {
  Node root;
  root.add("a.b", "1", 1);
  // The explicit length keeps the embedded NUL and the "!" after it, which a plain literal would
  // cut off.
  root.add("a", std::string("two\nlines\0!", 11), 2);
  root.add("a.c", "", 3);
  // "x..y" makes a node named by the empty string between x and y; the value is not valid UTF-8
  // and must survive the round trip too.
  root.add("x..y", "\xff\xfe", 4);

  const types::JsonValue json = ToJSON(root);
  Node back;
  ASSERT_EQ(setObjectNode(back, json), nullptr);
  EXPECT_EQ(Dump(back), Dump(root));

  // Parent links are set, so messages name the full path.
  const Node* y = back.get("x")->get("")->get("y").get();
  EXPECT_EQ(newError(y, "m")->Error(), "invalid parameter x..y at line 4: m");
}

// The deepest tree the text form can build (a name of full stops as long as
// a line may be) goes to its JSON form and back, and both are destroyed,
// without exhausting the stack, sanitizer builds included.
TEST(JsonFormTest, DeepestTextTreeRoundTrips) {
  // Together with "b=1", the line is dots+3 bytes long, one short of kMaxLineBytes. Each full stop
  // opens one level named by the empty string, and b comes last.
  const std::size_t dots = kMaxLineBytes - 4;
  Node root;
  ASSERT_EQ(parseConfig(root, std::string(dots, '.') + "b=1"), nullptr);
  Node back;
  ASSERT_EQ(setObjectNode(back, ToJSON(root)), nullptr);

  const Node* at = &back;
  // Walks the dots levels of empty-named nodes one at a time; each must hold exactly one child.
  for (std::size_t i = 0; i < dots; ++i) {
    ASSERT_EQ(at->Nodes.size(), 1u) << "level " << i;
    at = at->get("").get();
    ASSERT_NE(at, nullptr) << "level " << i;
  }
  at = at->get("b").get();
  ASSERT_NE(at, nullptr);
  ASSERT_EQ(at->Nodes.size(), 1u);
  // The only child of b must be a value, not a node, holding the text "1".
  const auto* value = std::get_if<std::shared_ptr<Value>>(&at->Nodes.front());
  ASSERT_NE(value, nullptr);
  EXPECT_EQ((*value)->Value, "1");
}

}  // namespace
}  // namespace tarnwick::conf
