/*
 * Tests parseConfig, which reads configuration text line by line into a Node tree, and parseLine,
 * which splits one line into name and value. Each line is trimmed, and blank lines and # comments
 * are skipped. Lines are counted by line feeds, and every parse error is prefixed with its line. A
 * trimmed line may hold at most 2048 bytes, and an Include line is refused once the root's level
 * reaches the include limit.
 */
#include "conf/parser.h"

#include <gtest/gtest.h>

#include "test_tree.h"

namespace tarnwick::conf {
namespace {

using testing::Dump;

// The limit applies to every line, comments included, so length is checked before a comment is
// skipped. Names accept only letters, digits, underscores and dots. Character positions count from
// 1. An offending byte above 127, here 0xC3, is shown as the Latin-1 character with that code,
// written as UTF-8.
TEST(ParserTest, ReadsLinesIntoTree) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;  // Dump of the tree, or the error text
  };
  // The two bytes of A= plus 2046 give 2048, exactly the limit.
  const std::string line2048 = "A=" + std::string(2046, 'x');
  const Case cases[] = {
      {"empty text", "", "@0{}"},
      {"name and value trimmed, comments and blank lines skipped",
       "# comment\n\n  \tA = x y \n   # indented comment\nB=2", "@0{A@3{\"x y\"@3} B@5{\"2\"@5}}"},
      {"carriage returns are trimmed; lines count line feeds", "A=1\r\n\r\nB=2\r\n",
       "@0{A@1{\"1\"@1} B@3{\"2\"@3}}"},
      {"Unicode white space is trimmed", "\u3000A=1\u00a0\n", "@0{A@1{\"1\"@1}}"},
      {"empty value", "A=", "@0{A@1{\"\"@1}}"},
      {"later equals signs belong to the value", "A=b=c", "@0{A@1{\"b=c\"@1}}"},
      {"dotted names and empty segments", "a.b=1\n.c=2\nd..=3",
       "@0{a@1{b@1{\"1\"@1}} @2{c@2{\"2\"@2}} d@3{@3{@3{\"3\"@3}}}}"},
      {"names of every allowed character", "aZ09_.x=1", "@0{aZ09_@1{x@1{\"1\"@1}}}"},
      {"a value may hold any UTF-8", "A=\xc3\xa9 \xe2\x82\xac",
       "@0{A@1{\"\xc3\xa9 \xe2\x82\xac\"@1}}"},
      {"invalid UTF-8 in a comment is skipped", "#\xff\xfe\nA=1", "@0{A@2{\"1\"@2}}"},
      {"a line of exactly the limit", line2048, "@0{A@1{\"" + std::string(2046, 'x') + "\"@1}}"},
      {"missing name", "A=1\n = 5", "cannot parse configuration at line 2: missing variable name"},
      {"missing operator", "A 5",
       "cannot parse configuration at line 1: missing assignment operator"},
      {"bad character", "\n\nA-b=1",
       "cannot parse configuration at line 3: invalid character '-' at position 2"},
      {"a byte above 127 prints as its Latin-1 character", "\xc3\xa9=1",
       "cannot parse configuration at line 1: invalid character '\xc3\x83' at position 1"},
      {"blank inside a name", "A b=1",
       "cannot parse configuration at line 1: invalid character ' ' at position 2"},
      {"invalid UTF-8 in a parameter", "A=1\nB=\xff",
       "cannot parse configuration at line 2: not a valid UTF-8 character found"},
      {"a comment longer than the limit", "A=1\n#" + std::string(2999, 'c'),
       "cannot parse configuration at line 2: limit of 2048 bytes is exceeded"},
      {"a line one byte over the limit", line2048 + "x",
       "cannot parse configuration at line 1: limit of 2048 bytes is exceeded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node root;
    const error::Error err = parseConfig(root, c.text);
    // A successful parse is compared through Dump and a failed one through its message, so one
    // want column covers both.
    EXPECT_EQ(err ? err->Error() : Dump(root), c.want);
    if (!err) {
      // Text without an Include line must leave root.level at 0.
      EXPECT_EQ(root.level, 0);
    }
  }
}

// Counting the blanks, this line has 2054 bytes. It is accepted, which shows trimming happens
// before the length check.
TEST(ParserTest, BlanksAroundTheLimitAreTrimmedFirst) {
  Node root;
  EXPECT_EQ(parseConfig(root, "   " + std::string(2048, '#') + "   \n"), nullptr);
}

// The depth error is raised for the Include line after A=1 was read, rather than any error about
// the named file.
TEST(ParserTest, IncludeAtTheDeepestLevelFails) {
  Node root;
  root.level = kMaxIncludeLevel - 1;  // the text is read at level 10
  EXPECT_EQ(error::Text(parseConfig(root, "A=1\nInclude=/x\n")), "include depth exceeded limits");
}

// parseLine trims name and value separately and keeps an empty value. It treats Include like any
// other name. On error, name and value stay empty, and the message carries no line prefix.
TEST(ParserTest, ParseLine) {
  struct Case {
    const char* line;
    const char* name;
    const char* value;
    const char* err;
  };
  const Case cases[] = {
      {"A=1", "A", "1", nullptr},
      {"A =  1 2 ", "A", "1 2", nullptr},
      {"A=", "A", "", nullptr},
      {"Include=", "Include", "", nullptr},
      {"= 5", "", "", "missing variable name"},
      {" \t=5", "", "", "missing variable name"},
      {"A 5", "", "", "missing assignment operator"},
      {"A:b=5", "", "", "invalid character ':' at position 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ParsedLine p = parseLine(c.line);
    EXPECT_EQ(error::Text(p.err), c.err ? c.err : "<nil>");
    EXPECT_EQ(p.name, c.name);
    EXPECT_EQ(p.value, c.value);
  }
}

}  // namespace
}  // namespace tarnwick::conf
