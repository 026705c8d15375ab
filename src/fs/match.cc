#include "fs/match.h"

#include <vector>

#include "types/utf8.h"

namespace tarnwick::fs {
namespace {

struct Range {
  char32_t lo, hi;
};

struct Token {
  enum class Kind { kStar, kAny, kByte, kClass } kind;
  char byte = 0;  // kByte
  bool negated = false;
  std::vector<Range> ranges{};  // kClass
};

// One character of a class: an escaped character, or any other than the
// ones that structure the class. False when there is none.
bool ClassChar(std::string_view p, std::size_t& i, char32_t& out) {
  if (i >= p.size() || p[i] == '-' || p[i] == ']') return false;
  if (p[i] == '\\') {
    ++i;
    if (i >= p.size()) return false;
  }
  const types::DecodedRune d = types::DecodeRune(p, i);
  out = d.rune;
  i += d.size;
  return true;
}

// Splits `pattern` into tokens; false when it is malformed.
bool Compile(std::string_view p, std::vector<Token>& out) {
  std::size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    if (c == '*') {
      out.push_back({Token::Kind::kStar});
      ++i;
    } else if (c == '?') {
      out.push_back({Token::Kind::kAny});
      ++i;
    } else if (c == '\\') {
      if (i + 1 >= p.size()) return false;
      out.push_back({Token::Kind::kByte, p[i + 1]});
      i += 2;
    } else if (c == '[') {
      Token t{Token::Kind::kClass};
      ++i;
      if (i < p.size() && p[i] == '^') {
        t.negated = true;
        ++i;
      }
      for (;;) {
        if (i < p.size() && p[i] == ']' && !t.ranges.empty()) {
          ++i;
          break;
        }
        Range r{};
        if (!ClassChar(p, i, r.lo)) return false;
        r.hi = r.lo;
        if (i < p.size() && p[i] == '-') {
          ++i;
          if (!ClassChar(p, i, r.hi)) return false;
        }
        t.ranges.push_back(r);
      }
      out.push_back(std::move(t));
    } else {
      out.push_back({Token::Kind::kByte, c});
      ++i;
    }
  }
  return true;
}

// Matches one non-star token at name[n]; on success advances n.
bool MatchOne(const Token& t, std::string_view name, std::size_t& n) {
  if (n >= name.size()) return false;
  switch (t.kind) {
    case Token::Kind::kByte:
      if (name[n] != t.byte) return false;
      ++n;
      return true;
    case Token::Kind::kAny: {
      if (name[n] == '/') return false;
      n += types::DecodeRune(name, n).size;
      return true;
    }
    case Token::Kind::kClass: {
      const types::DecodedRune d = types::DecodeRune(name, n);
      bool in = false;
      for (const Range& r : t.ranges) {
        if (r.lo <= d.rune && d.rune <= r.hi) in = true;
      }
      if (in == t.negated) return false;
      n += d.size;
      return true;
    }
    case Token::Kind::kStar: break;
  }
  return false;
}

}  // namespace

const error::Error& ErrBadPattern() {
  static const error::Error err = error::Plain("syntax error in pattern");
  return err;
}

MatchResult Match(std::string_view pattern, std::string_view name) {
  std::vector<Token> tokens;
  if (!Compile(pattern, tokens)) return {false, ErrBadPattern()};

  // Greedy matching that returns to the latest star on a mismatch and lets
  // it take one more byte; a star never takes a '/'.
  std::size_t p = 0, n = 0;
  std::size_t starP = tokens.size(), starN = 0;  // starP == size: no star seen
  while (n < name.size()) {
    if (p < tokens.size() && tokens[p].kind == Token::Kind::kStar) {
      starP = p++;
      starN = n;
      continue;
    }
    std::size_t next = n;
    if (p < tokens.size() && MatchOne(tokens[p], name, next)) {
      ++p;
      n = next;
      continue;
    }
    if (starP == tokens.size() || name[starN] == '/') return {false, nullptr};
    n = ++starN;
    p = starP + 1;
  }
  while (p < tokens.size() && tokens[p].kind == Token::Kind::kStar) ++p;
  return {p == tokens.size(), nullptr};
}

}  // namespace tarnwick::fs
