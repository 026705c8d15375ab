/*
 * Checks the plugin's error helpers. agentErrorString tidies a message for the agent. Errors built
 * with New, Errorf, Wrap and Wrapf keep their raw text, which RawText returns, while Error()
 * returns it tidied once, at the top of the chain. Shared error kinds are single objects, matched
 * by identity through error::Is, and error::Unwrap walks the chain one link at a time.
 */
#include "errs/errors.h"

#include <gtest/gtest.h>

namespace tarnwick::errs {
namespace {

// Leading and trailing white space is trimmed, including the Unicode kinds named in the cases. The
// first character is upper-cased by its simple mapping, and a full stop is added unless the text
// already ends in one. Empty or all-white input gives an empty string with no stop.
TEST(AgentErrorString, Normalises) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"capital and stop", "unsupported item key", "Unsupported item key."},
      {"existing stop kept", "done.", "Done."},
      {"other final punctuation gets a stop", "what?", "What?."},
      {"ellipsis gets a stop", "wait\xE2\x80\xA6", "Wait\xE2\x80\xA6."},
      {"ideographic full stop gets a stop", "x\xE3\x80\x82", "X\xE3\x80\x82."},
      {"only white space", " \n\t ", ""},
      {"empty", "", ""},
      {"trimmed before capital", "\teof\n", "Eof."},
      {"U+0085 and U+3000 trimmed",
       "\xC2\x85"
       "abc\xE3\x80\x80",
       "Abc."},
      {"U+00A0 and U+2028 trimmed",
       "\xC2\xA0"
       "abc\xE2\x80\xA8",
       "Abc."},
      {"inner white space kept", "a  b", "A  b."},
      {"digit first unchanged", "3 apples", "3 apples."},
      {"quote first unchanged", "\"x\"", "\"x\"."},
      {"dz digraph to upper not title", "\xC7\x86x", "\xC7\x84x."},
      {"already upper", "Error Here", "Error Here."},
      {"rest keeps its case", "eRROR", "ERROR."},
      {"sharp s has no simple upper", "\xC3\x9F", "\xC3\x9F."},
      {"e acute", "\xC3\xA9t\xC3\xA9", "\xC3\x89t\xC3\xA9."},
      {"invalid byte far from start", "abcdefghij\xFFz", "Abcdefghij\xEF\xBF\xBDz."},
      {"invalid first byte",
       "\xFF"
       "abc",
       "\xEF\xBF\xBD"
       "abc."},
      {"encoded surrogate is two invalid... three bytes", "a\xED\xA0\x80",
       "A\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD."},
      {"over-long form", "a\xC0\xAF", "A\xEF\xBF\xBD\xEF\xBF\xBD."},
      {"truncated sequence", "a\xE2\x82", "A\xEF\xBF\xBD\xEF\xBF\xBD."},
  };
  // Malformed UTF-8 is repaired before capitalising, and each byte of an over-long, truncated or
  // surrogate sequence becomes its own replacement: a two-byte truncated tail gives two, a
  // three-byte surrogate gives three.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(agentErrorString(c.in), c.want);
  }
}

TEST(ErrorKinds, SharedValues) {
  EXPECT_EQ(errUnsupportedItemKey->Error(), "Unsupported item key.");
  // RawText gives the text exactly as created, with no capital and no stop.
  EXPECT_EQ(RawText(errUnsupportedItemKey), "unsupported item key");
  EXPECT_EQ(errTimeoutOccurred->Error(), "Timeout occurred.");
  // The same object every time: found by identity inside a chain.
  error::Error chain = Wrap(Wrapf(errTimeoutOccurred, "after %.2f seconds", 3.0), "outer");
  EXPECT_TRUE(error::Is(chain, errTimeoutOccurred));
  EXPECT_FALSE(error::Is(chain, errUnsupportedItemKey));
  // A new error with the same text is a different object, so Is does not match it even though the
  // words agree.
  EXPECT_FALSE(error::Is(Wrap(New("timeout occurred"), "x"), errTimeoutOccurred));
}

TEST(ErrorKinds, ChainIsNormalisedOnceAtTheTop) {
  error::Error inner = Wrap(error::ErrEOF(), "failed to read type header");
  error::Error outer = Wrap(inner, "failed to read request data");
  // Only the outermost text is capitalised and stopped, and the inner messages stay lower case; an
  // inner link's Error() is tidied on its own when asked directly.
  EXPECT_EQ(outer->Error(), "Failed to read request data: failed to read type header: EOF.");
  EXPECT_EQ(inner->Error(), "Failed to read type header: EOF.");
  EXPECT_EQ(RawText(outer), "failed to read request data: failed to read type header: EOF");
  EXPECT_EQ(error::Unwrap(outer), inner);
  EXPECT_EQ(error::Unwrap(inner), error::ErrEOF());
  // The end of a chain unwraps to null.
  EXPECT_EQ(error::Unwrap(error::ErrEOF()), nullptr);
}

TEST(ErrorKinds, ForeignInnerErrorKeepsItsText) {
  // An error of another kind ends the raw recursion with its own text.
  error::Error foreign = fmt::Errorf("Already Styled.");
  error::Error outer = Wrap(Wrap(foreign, "middle"), "outer");
  // The foreign text is kept as is, capitals included, and since it already ends in a stop no
  // second one is added.
  EXPECT_EQ(outer->Error(), "Outer: middle: Already Styled.");
  error::Error formatted = fmt::Errorf("wrapped: %w", Wrap(New("x"), "y"));
  // fmt::Errorf embeds the %w error's tidied Error() text and is not tidied itself, so "wrapped"
  // stays lower case.
  EXPECT_EQ(formatted->Error(), "wrapped: Y: x.");
  EXPECT_EQ(Wrap(formatted, "top")->Error(), "Top: wrapped: Y: x.");
}

TEST(ErrorKinds, WrapOfNoError) {
  // Wrapping null still gives an error: its text reads "nil error" and it unwraps to null.
  error::Error e = Wrap(nullptr, "x");
  EXPECT_EQ(RawText(e), "x: nil error");
  EXPECT_EQ(e->Error(), "X: nil error.");
  EXPECT_EQ(error::Unwrap(e), nullptr);
}

TEST(ErrorKinds, ConstructorsFormat) {
  // %q quotes and escapes, so the newline inside the argument becomes a backslash and n instead of
  // being trimmed.
  EXPECT_EQ(Errorf("unknown plugin %q", "x\n")->Error(), "Unknown plugin \"x\\n\".");
  EXPECT_EQ(RawText(Wrapf(New("b"), "step %d", 2)), "step 2: b");
  EXPECT_EQ(New("  ")->Error(), "");
}

}  // namespace
}  // namespace tarnwick::errs
