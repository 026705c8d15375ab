// Item keys as the command line gives them: the key, its parameters with
// their quoting and lists, and the mistakes that are refused with a reason.
#include "items/item_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick::host {
namespace {

// Each case must parse with no error, keep the whole text, take the key before the first bracket
// and give the parameters in order. For example, "k[a, b ,  c]" yields "a", "b " and "c", because
// only the blanks before a parameter are dropped.
TEST(ItemKeyTest, KeysAndParameters) {
  struct Case {
    const char* name;
    std::string text;
    std::string key;
    std::vector<std::string> params;
  };
  // Empty brackets give one empty parameter, not none. Inside quotes only \" changes, becoming a
  // quote, and any other backslash stays. A list stays one raw parameter, brackets included.
  const Case cases[] = {
      {"no brackets", "tarnwick.show", "tarnwick.show", {}},
      {"every key character", "a.B_9-z", "a.B_9-z", {}},
      {"empty brackets: one empty parameter", "tarnwick.show[]", "tarnwick.show", {""}},
      {"blanks before a parameter dropped, after it kept", "k[a, b ,  c]", "k", {"a", "b ", "c"}},
      {"empty parameters", "k[,a,]", "k", {"", "a", ""}},
      {"quoted: commas and brackets kept", R"(k["a,b]",c])", "k", {"a,b]", "c"}},
      {"quoted: \\\" stands for a quote", R"(k["say \"hi\""])", "k", {R"(say "hi")"}},
      {"quoted: a backslash alone is kept", R"(k["a\b"])", "k", {R"(a\b)"}},
      {"quoted, with blanks around it", R"(k[ "a" , b])", "k", {"a", "b"}},
      {"list kept whole with its brackets", "k[[a,b],c]", "k", {"[a,b]", "c"}},
      {"list with a quoted bracket", R"(k[["x]",y]])", "k", {R"(["x]",y])"}},
      {"a quote inside an unquoted parameter is plain", R"(k[a"b])", "k", {R"(a"b)"}},
  };
  // SCOPED_TRACE names the failing case, since every iteration reports from the same lines.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedItemKey r = ParseItemKey(c.text);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.item.text, c.text);
    EXPECT_EQ(r.item.key, c.key);
    EXPECT_EQ(r.item.params, c.params);
  }
}

// Only the reason text is compared, so each case pins the first mistake the parser meets.
TEST(ItemKeyTest, MistakesAreRefusedWithTheirReason) {
  struct Case {
    std::string text;
    std::string error;
  };
  // In "k[\"a\\\"]" the backslash escapes the last quote, so the quoted parameter never closes. In
  // "k[[a,b" the input ends inside the list, so the outer bracket is reported as missing rather
  // than a list error.
  const Case cases[] = {
      {"", "the key is empty"},
      {"[a]", "the key is empty"},
      {" tarnwick.show", "the key starts with a blank"},
      {"tarnwick show", "the key holds a blank"},
      {"tarnwick\tshow", "the key holds a blank"},
      {"tarnwick/show", "the key holds a character other than letters, digits, '.', '_' and '-'"},
      {"k(a)", "the key holds a character other than letters, digits, '.', '_' and '-'"},
      {"k[", "the closing bracket is missing"},
      {"k[a", "the closing bracket is missing"},
      {"k[a,b", "the closing bracket is missing"},
      {"k[a]b", "text follows the closing bracket"},
      {"k[a][b]", "text follows the closing bracket"},
      {R"(k["a])", "a quoted parameter is not closed"},
      {R"(k["a\"])", "a quoted parameter is not closed"},
      {R"(k["a"b])", "a quoted parameter must be followed by a comma or the closing bracket"},
      {R"(k["a")", "a quoted parameter must be followed by a comma or the closing bracket"},
      {"k[[a,b]c]", "a list parameter must be followed by a comma or the closing bracket"},
      {"k[[a,[b]]]", "lists nest only one level deep"},
      {"k[[a,b", "the closing bracket is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseItemKey(c.text).error, c.error);
  }
}

}  // namespace
}  // namespace tarnwick::host
