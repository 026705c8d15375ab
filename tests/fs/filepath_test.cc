/*
 * Table tests of the path helpers and the glob matcher: Clean, Dir, Join and Split are compared
 * with expected strings, Match is tried on names that must match or not, and each malformed
 * pattern must return the bad-pattern error and no match.
 */
#include "fs/filepath.h"

#include <gtest/gtest.h>

#include "fs/match.h"

namespace tarnwick::fs {
namespace {

TEST(FilepathTest, Clean) {
  struct Case {
    const char* in;
    const char* want;
  };
  // Clean collapses repeated slashes, drops '.' elements and resolves '..' lexically. '..' cannot
  // climb above a rooted path ('/..' gives '/') but piles up on a relative one ('a/../..' gives
  // '..'), and an empty result becomes '.'; names merely starting with dots, like '..a', are kept.
  const Case cases[] = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"//", "/"},
      {"a", "a"},
      {"a/", "a"},
      {"a//b", "a/b"},
      {"./a/./b/.", "a/b"},
      {"a/..", "."},
      {"a/../..", ".."},
      {"../a/../b", "../b"},
      {"/..", "/"},
      {"/../a", "/a"},
      {"/a/b/../../..", "/"},
      {"a/b/../c", "a/c"},
      {"..a/.b", "..a/.b"},
      {"/etc//x/./y/../a.conf", "/etc/x/a.conf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Clean(c.in), c.want);
  }
}

TEST(FilepathTest, DirJoinSplit) {
  EXPECT_EQ(Dir(""), ".");
  EXPECT_EQ(Dir("a"), ".");
  EXPECT_EQ(Dir("/a"), "/");
  EXPECT_EQ(Dir("/etc/x/*/a.conf"), "/etc/x/*");
  EXPECT_EQ(Dir("a/b/"), "a/b");

  EXPECT_EQ(Join({".", "*"}), "*");
  EXPECT_EQ(Join({".", "conf.d/*.conf"}), "conf.d/*.conf");
  EXPECT_EQ(Join({"/etc/x/", "a"}), "/etc/x/a");
  // Join skips empty elements, and all-empty input gives the empty string, not '.'.
  EXPECT_EQ(Join({"", ""}), "");
  EXPECT_EQ(Join({"", "a"}), "a");

  // Split keeps the trailing slash on dir, so dir followed by file reproduces the input.
  EXPECT_EQ(Split("/etc/a.conf").dir, "/etc/");
  EXPECT_EQ(Split("/etc/a.conf").file, "a.conf");
  EXPECT_EQ(Split("a.conf").dir, "");
}

TEST(MatchTest, Matches) {
  struct Case {
    const char* pattern;
    const char* name;
    bool want;
  };
  const Case cases[] = {
      {"*", "abc", true},        {"*", ".hidden", true},     {"*", "", true},
      {"a*", "a", true},         {"*.conf", "x.conf", true}, {"*.conf", "x.confx", false},
      {"*.conf", ".conf", true}, {"a*b*c", "axxbyyc", true}, {"a*b", "aXbXb", true},
      {"a*b", "aXbXc", false},   {"a?c", "abc", true},       {"a?c", "ac", false},
      {"?", "\xc3\xa9", true},   {"??", "\xc3\xa9", false},  {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},   {"[^a-c]x", "bx", false},   {"[^a-c]x", "dx", true},
      {"[\\-]", "-", true},      {"[\\]]", "]", true},       {"[é]", "\xc3\xa9", true},
      {"\\*", "*", true},        {"\\*", "a", false},        {"*", "a/b", false},
      {"a?b", "a/b", false},     {"[!a]", "!", true},        {"[z-a]", "m", false},
      {"abc", "abc", true},      {"abc", "abcd", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
    const MatchResult r = Match(c.pattern, c.name);
    ASSERT_EQ(r.err, nullptr);
    EXPECT_EQ(r.matched, c.want);
  }
}

TEST(MatchTest, RefusesMalformedPatternsWhateverTheName) {
  for (const char* p :
       {"[ab-]", "[", "[]", "[^]", "[a-]", "[-a]", "[a", "\\", "x*\\", "a[", "[a-\\"}) {
    SCOPED_TRACE(p);
    // The name is fixed and unrelated, so the error must come from checking the whole pattern,
    // even where matching could stop early, as in 'x*\\', whose 'x' already fails against 'zzz'.
    const MatchResult r = Match(p, "zzz");
    EXPECT_FALSE(r.matched);
    EXPECT_EQ(r.err, ErrBadPattern());
    EXPECT_EQ(error::Text(r.err), "syntax error in pattern");
  }
}

}  // namespace
}  // namespace tarnwick::fs
