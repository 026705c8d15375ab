#include "plugin/comms/json_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "fmt/format.h"
#include "plugin/comms/byte_scan.h"
#include "types/utf8.h"

namespace tarnwick::comms {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
constexpr char32_t kReplacementRune = 0xFFFD;

inline bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Flags the bytes among the eight at `p` that end a run of plain string
// content: quote, backslash, control and non-ASCII bytes (see byte_scan.h
// for how exact the flags are).
inline std::uint64_t Special8(const char* p) {
  const std::uint64_t w = internal::Load8(p);
  return internal::HasLess(w, 0x20) | internal::HasByte(w, '"') | internal::HasByte(w, '\\') |
         internal::HasHigh(w);
}

// Flags the quotes and backslashes among the eight bytes at `p`.
inline std::uint64_t QuoteOrBackslash8(const char* p) {
  const std::uint64_t w = internal::Load8(p);
  return internal::HasByte(w, '"') | internal::HasByte(w, '\\');
}

// Writes the UTF-8 form of `r` (no surrogate) to `out`; returns its length.
std::size_t EncodeRune(char* out, char32_t r) {
  if (r < 0x80) {
    out[0] = static_cast<char>(r);
    return 1;
  }
  if (r < 0x800) {
    out[0] = static_cast<char>(0xC0 | (r >> 6));
    out[1] = static_cast<char>(0x80 | (r & 0x3F));
    return 2;
  }
  if (r < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (r >> 12));
    out[1] = static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (r & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (r >> 18));
  out[1] = static_cast<char>(0x80 | ((r >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((r >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (r & 0x3F));
  return 4;
}

// The byte each short escape stands for, by the letter after the backslash;
// 0 for the others.
constexpr std::array<char, 256> kShortEscapes = [] {
  std::array<char, 256> t{};
  t['"'] = '"';
  t['\\'] = '\\';
  t['/'] = '/';
  t['b'] = '\b';
  t['f'] = '\f';
  t['n'] = '\n';
  t['r'] = '\r';
  t['t'] = '\t';
  return t;
}();

// The value of four hexadecimal digits at `p`, or -1.
int Hex4(const char* p) {
  int v = 0;
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return -1;
    }
    v = v * 16 + d;
  }
  return v;
}

// A number literal as it appears in messages, cut short when it is long.
std::string Shown(std::string_view literal) {
  constexpr std::size_t kMax = 40;
  if (literal.size() <= kMax) return std::string(literal);
  return std::string(literal.substr(0, kMax)) + "...";
}

// Doubles the room of `out`, into which `d` writes and `end` points past;
// returns where `d` now writes, and moves `end`.
char* Grow(std::string& out, char* d, char*& end) {
  const std::size_t used = static_cast<std::size_t>(d - out.data());
  out.resize(out.size() * 2 + 2);
  end = out.data() + out.size();
  return out.data() + used;
}

// The value of a container that has just closed: its members, the last
// ones on `values` from `firstValue` on (and for an object their keys, on
// `keys` from `firstKey`), which are taken off.
types::JsonValue Gather(bool object, std::vector<types::JsonValue>& values, std::size_t firstValue,
                        std::vector<std::string>& keys, std::size_t firstKey) {
  const auto first = values.begin() + static_cast<std::ptrdiff_t>(firstValue);
  types::JsonValue value;
  if (object) {
    types::JsonValue::Object members;
    for (std::size_t i = firstKey; i < keys.size(); ++i) {
      // A later duplicate key replaces the earlier member.
      members.insert_or_assign(std::move(keys[i]),
                               std::move(first[static_cast<std::ptrdiff_t>(i - firstKey)]));
    }
    keys.resize(firstKey);
    value = types::JsonValue(std::move(members));
  } else {
    value = types::JsonValue(types::JsonValue::Array(std::make_move_iterator(first),
                                                     std::make_move_iterator(values.end())));
  }
  values.erase(first, values.end());
  return value;
}

}  // namespace

void Reader::skipSpace() {
  while (pos_ < text_.size() && IsSpace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
}

error::Error Reader::endOfInput() const { return error::Plain("unexpected end of JSON input"); }

error::Error Reader::unexpected(std::string_view context) const {
  if (pos_ >= text_.size()) return endOfInput();
  return fmt::Errorf("invalid character %q %s at offset %d", text_.substr(pos_, 1), context, pos_);
}

error::Error Reader::Peek(Kind& kind) {
  skipSpace();
  if (pos_ >= text_.size()) return endOfInput();
  switch (text_[pos_]) {
    case '{': kind = Kind::kObject; return nullptr;
    case '[': kind = Kind::kArray; return nullptr;
    case '"': kind = Kind::kString; return nullptr;
    case 't':
    case 'f': kind = Kind::kBool; return nullptr;
    case 'n': kind = Kind::kNull; return nullptr;
    default:
      if (text_[pos_] == '-' || IsDigit(static_cast<unsigned char>(text_[pos_]))) {
        kind = Kind::kNumber;
        return nullptr;
      }
      return unexpected("looking for beginning of value");
  }
}

error::Error Reader::expectLiteral(std::string_view word) {
  if (text_.substr(pos_, word.size()) == word) {
    pos_ += word.size();
    return nullptr;
  }
  // Point at the first byte that differs.
  std::size_t i = 0;
  while (pos_ + i < text_.size() && i < word.size() && text_[pos_ + i] == word[i]) ++i;
  pos_ += i;
  return unexpected("in literal");
}

error::Error Reader::ReadNull() { return expectLiteral("null"); }

error::Error Reader::ReadBool(bool& out) {
  out = text_[pos_] == 't';
  return expectLiteral(out ? "true" : "false");
}

error::Error Reader::ReadNumber(std::string_view& literal) {
  const std::size_t start = pos_;
  const std::size_t n = text_.size();
  auto digit = [&] { return pos_ < n && IsDigit(static_cast<unsigned char>(text_[pos_])); };
  auto digits = [&] {
    while (digit()) ++pos_;
  };
  if (pos_ < n && text_[pos_] == '-') ++pos_;
  if (!digit()) return unexpected("in numeric literal");
  if (text_[pos_] == '0') {
    ++pos_;
  } else {
    digits();
  }
  if (pos_ < n && text_[pos_] == '.') {
    ++pos_;
    if (!digit()) return unexpected("after decimal point in numeric literal");
    digits();
  }
  if (pos_ < n && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < n && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (!digit()) return unexpected("in exponent of numeric literal");
    digits();
  }
  literal = text_.substr(start, pos_ - start);
  return nullptr;
}

error::Error Reader::ReadString(std::string& out) {
  const char* p = text_.data();
  ++pos_;  // the opening quote
  // The closing quote first: no decoded text outgrows the literal except
  // by replacing bad bytes, so the text is sized once.
  std::size_t close = 0;
  if (error::Error err = findClose(close)) return err;
  out.resize(close - pos_);
  char* d = out.data();
  char* end = out.data() + out.size();
  // Invariant: the room left holds at least the literal bytes left.
  while (pos_ < close) {
    if (pos_ + 8 <= close) {
      // Copy eight bytes, keep those before the first that needs attention.
      const std::uint64_t special = Special8(p + pos_);
      std::memcpy(d, p + pos_, 8);
      if (special == 0) {
        d += 8;
        pos_ += 8;
        continue;
      }
      const std::size_t k = internal::FirstFlagged(special);
      d += k;
      pos_ += k;
    }
    const auto c = static_cast<unsigned char>(p[pos_]);
    if (c == '\\') {
      // An escape takes two bytes or more and yields fewer, which keeps the
      // invariant.
      if (error::Error err = decodeEscape(d)) return err;
      continue;
    }
    if (c < 0x20) return unexpected("in string literal");
    if (c < 0x80) {
      *d++ = static_cast<char>(c);
      ++pos_;
      continue;
    }
    const types::DecodedRune r = types::DecodeRune(text_, pos_);
    if (r.valid) {
      std::memcpy(d, p + pos_, r.size);
      d += r.size;
      pos_ += r.size;
      continue;
    }
    // One bad byte becomes three: make room for the two extra.
    if (static_cast<std::size_t>(end - d) < close - pos_ + 2) d = Grow(out, d, end);
    std::memcpy(d, kReplacement.data(), kReplacement.size());
    d += kReplacement.size();
    ++pos_;
  }
  out.resize(static_cast<std::size_t>(d - out.data()));
  ++pos_;  // the closing quote
  return nullptr;
}

error::Error Reader::findClose(std::size_t& close) {
  const char* p = text_.data();
  const std::size_t n = text_.size();
  close = pos_;
  for (;;) {
    while (close + 8 <= n) {
      const std::uint64_t found = QuoteOrBackslash8(p + close);
      if (found != 0) {
        close += internal::FirstFlagged(found);
        break;
      }
      close += 8;
    }
    while (close < n && p[close] != '"' && p[close] != '\\') ++close;
    if (close >= n) {
      pos_ = n;
      return endOfInput();
    }
    if (p[close] == '"') return nullptr;
    close += 2;  // the backslash and the byte it escapes
  }
}

error::Error Reader::decodeEscape(char*& d) {
  // The short ones, nearly all in practice, are done here.
  const char shortForm = kShortEscapes[static_cast<unsigned char>(text_[pos_ + 1])];
  if (shortForm != 0) {
    *d++ = shortForm;
    pos_ += 2;
    return nullptr;
  }
  std::size_t len = 0;
  if (error::Error err = readEscape(d, len)) return err;
  d += len;
  return nullptr;
}

error::Error Reader::skipString() {
  const char* p = text_.data();
  const std::size_t n = text_.size();
  ++pos_;  // the opening quote
  for (;;) {
    while (pos_ + 8 <= n) {
      const std::uint64_t special = Special8(p + pos_);
      if (special != 0) {
        pos_ += internal::FirstFlagged(special);
        break;
      }
      pos_ += 8;
    }
    if (pos_ >= n) return endOfInput();
    const auto c = static_cast<unsigned char>(p[pos_]);
    if (c == '"') {
      ++pos_;
      return nullptr;
    }
    if (c == '\\') {
      char unused[4];
      std::size_t len = 0;
      if (error::Error err = readEscape(unused, len)) return err;
      continue;
    }
    if (c < 0x20) return unexpected("in string literal");
    ++pos_;  // plain, or part of UTF-8: bad bytes only become U+FFFD
  }
}

error::Error Reader::readEscape(char* out, std::size_t& len) {
  // REQUIRES: text_[pos_] is a backslash inside a string.
  ++pos_;
  if (pos_ >= text_.size()) return endOfInput();
  char c = text_[pos_];
  switch (c) {
    case '"':
    case '\\':
    case '/': break;
    case 'b': c = '\b'; break;
    case 'f': c = '\f'; break;
    case 'n': c = '\n'; break;
    case 'r': c = '\r'; break;
    case 't': c = '\t'; break;
    case 'u': {
      const int r = text_.size() - pos_ >= 5 ? Hex4(text_.data() + pos_ + 1) : -1;
      if (r < 0) return unexpected("in \\u hexadecimal character escape");
      pos_ += 5;
      char32_t rune = kReplacementRune;
      if (r < 0xD800 || r > 0xDFFF) {
        rune = static_cast<char32_t>(r);
      } else if (r < 0xDC00 && text_.size() - pos_ >= 6 && text_[pos_] == '\\' &&
                 text_[pos_ + 1] == 'u') {
        // A high surrogate joins with a low one in the escape right after
        // it; any other surrogate stands for U+FFFD, and what follows it is
        // read on its own.
        const int r2 = Hex4(text_.data() + pos_ + 2);
        if (r2 >= 0xDC00 && r2 <= 0xDFFF) {
          pos_ += 6;
          rune = 0x10000 + ((static_cast<char32_t>(r) - 0xD800) << 10) +
                 (static_cast<char32_t>(r2) - 0xDC00);
        }
      }
      len = EncodeRune(out, rune);
      return nullptr;
    }
    default: return unexpected("in string escape code");
  }
  out[0] = c;
  len = 1;
  ++pos_;
  return nullptr;
}

error::Error Reader::BeginObject() {
  ++pos_;
  afterOpen_ = true;
  if (++depth_ > kMaxDepth) return error::Plain("exceeded max depth");
  return nullptr;
}

error::Error Reader::BeginArray() {
  ++pos_;
  afterOpen_ = true;
  if (++depth_ > kMaxDepth) return error::Plain("exceeded max depth");
  return nullptr;
}

error::Error Reader::NextKey(bool& found, std::string& key) {
  skipSpace();
  const bool first = std::exchange(afterOpen_, false);
  if (pos_ < text_.size() && text_[pos_] == '}') {
    ++pos_;
    --depth_;
    found = false;
    return nullptr;
  }
  if (!first) {
    if (pos_ >= text_.size() || text_[pos_] != ',') {
      return unexpected("after object key:value pair");
    }
    ++pos_;
    skipSpace();
  }
  if (pos_ >= text_.size() || text_[pos_] != '"') {
    return unexpected("looking for beginning of object key string");
  }
  if (error::Error err = ReadString(key)) return err;
  skipSpace();
  if (pos_ >= text_.size() || text_[pos_] != ':') return unexpected("after object key");
  ++pos_;
  found = true;
  return nullptr;
}

error::Error Reader::NextElement(bool& found) {
  skipSpace();
  const bool first = std::exchange(afterOpen_, false);
  if (pos_ < text_.size() && text_[pos_] == ']') {
    ++pos_;
    --depth_;
    found = false;
    return nullptr;
  }
  if (!first) {
    if (pos_ >= text_.size() || text_[pos_] != ',') return unexpected("after array element");
    ++pos_;
  }
  found = true;
  return nullptr;
}

error::Error Reader::End() {
  skipSpace();
  if (pos_ < text_.size()) return unexpected("after top-level value");
  return nullptr;
}

error::Error Reader::ReadValue(types::JsonValue& out) { return readAny(&out); }

error::Error Reader::Skip() { return readAny(nullptr); }

error::Error Reader::readAny(types::JsonValue* out) {
  // Containers being read, innermost last. While a container is open, its
  // finished members wait on `values` (and, for an object, their keys on
  // `keys`) from the positions the container noted; its closing bracket
  // gathers them into one value for its parent. Only the kinds are kept
  // when nothing is built.
  struct Open {
    bool object;
    std::size_t firstValue;
    std::size_t firstKey;
  };
  std::vector<Open> open;
  std::vector<types::JsonValue> values;
  std::vector<std::string> keys;
  std::string key;
  const bool build = out != nullptr;
  types::JsonValue value;  // the last value finished
  for (;;) {
    // Read one value; a container only opens here.
    Kind kind;
    if (error::Error err = Peek(kind)) return err;
    bool opened = false;
    if (kind == Kind::kObject || kind == Kind::kArray) {
      const bool object = kind == Kind::kObject;
      if (error::Error err = object ? BeginObject() : BeginArray()) return err;
      open.push_back(Open{object, values.size(), keys.size()});
      opened = true;
    } else if (error::Error err = readScalar(kind, build ? &value : nullptr)) {
      return err;
    }
    // Hand finished values to their containers; close those that end here.
    for (;;) {
      if (open.empty()) {
        if (build) *out = std::move(value);
        return nullptr;
      }
      const Open top = open.back();
      if (!opened && build) values.push_back(std::exchange(value, {}));
      opened = false;
      bool found = false;
      if (error::Error err = top.object ? NextKey(found, key) : NextElement(found)) return err;
      if (found) {
        if (build && top.object) keys.push_back(std::exchange(key, {}));
        break;
      }
      open.pop_back();
      if (build) value = Gather(top.object, values, top.firstValue, keys, top.firstKey);
    }
  }
}

error::Error Reader::readScalar(Kind kind, types::JsonValue* value) {
  switch (kind) {
    case Kind::kString: {
      if (value == nullptr) return skipString();
      std::string text;
      if (error::Error err = ReadString(text)) return err;
      *value = types::JsonValue(std::move(text));
      return nullptr;
    }
    case Kind::kNumber: {
      std::string_view literal;
      if (error::Error err = ReadNumber(literal)) return err;
      // Only a number that becomes a value must fit a double; a skipped
      // member is checked for its syntax alone, whatever its magnitude.
      if (value == nullptr) return nullptr;
      double d = 0;
      if (!ParseDouble(literal, d)) {
        return fmt::Errorf("json: cannot unmarshal number %s into a value of type float64",
                           Shown(literal));
      }
      *value = types::JsonValue(d);
      return nullptr;
    }
    case Kind::kBool: {
      bool b = false;
      if (error::Error err = ReadBool(b)) return err;
      if (value != nullptr) *value = types::JsonValue(b);
      return nullptr;
    }
    case Kind::kNull:
      if (error::Error err = ReadNull()) return err;
      if (value != nullptr) *value = types::JsonValue();
      return nullptr;
    case Kind::kObject:
    case Kind::kArray: break;
  }
  return nullptr;
}

error::Error ParseValue(std::string_view text, types::JsonValue& out) {
  try {
    Reader reader(text);
    types::JsonValue v;
    if (error::Error err = reader.ReadValue(v)) return err;
    if (error::Error err = reader.End()) return err;
    out = std::move(v);
    return nullptr;
  } catch (const std::bad_alloc&) {
    return error::Plain("out of memory");
  } catch (const std::length_error&) {
    return error::Plain("out of memory");
  }
}

bool ParseUint32(std::string_view literal, std::uint32_t& out) {
  if (literal.empty()) return false;
  std::uint64_t v = 0;
  for (char c : literal) {
    if (!IsDigit(static_cast<unsigned char>(c))) return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > std::numeric_limits<std::uint32_t>::max()) return false;
  }
  out = static_cast<std::uint32_t>(v);
  return true;
}

bool ParseInt64(std::string_view literal, std::int64_t& out) {
  const char* end = literal.data() + literal.size();
  const auto res = std::from_chars(literal.data(), end, out);
  return res.ec == std::errc() && res.ptr == end;
}

bool ParseDouble(std::string_view literal, double& out) {
  const char* end = literal.data() + literal.size();
  double v = 0;
  const auto res = std::from_chars(literal.data(), end, v);
  if (res.ec == std::errc() && res.ptr == end) {
    out = v;
    return true;
  }
  if (res.ec != std::errc::result_out_of_range || literal.empty()) return false;
  // Out of range: a magnitude too small reads as zero, one too large fails.
  // The magnitude is the power of ten of the first significant digit.
  long long magnitude = 0;
  bool seen = false;  // a non-zero digit
  bool point = false;
  std::size_t i = literal[0] == '-' ? 1 : 0;
  for (; i < literal.size() && literal[i] != 'e' && literal[i] != 'E'; ++i) {
    if (literal[i] == '.') {
      point = true;
    } else if (!seen && literal[i] != '0') {
      seen = true;
      if (point) --magnitude;
    } else if (!seen && point) {
      --magnitude;
    } else if (seen && !point) {
      ++magnitude;
    }
  }
  if (i + 1 < literal.size()) {
    ++i;
    bool negative = false;
    if (literal[i] == '+' || literal[i] == '-') negative = literal[i++] == '-';
    long long exp = 0;
    for (; i < literal.size(); ++i) exp = std::min(exp * 10 + (literal[i] - '0'), 1'000'000'000LL);
    magnitude += negative ? -exp : exp;
  }
  if (magnitude >= 0) return false;
  out = literal[0] == '-' ? -0.0 : 0.0;
  return true;
}

}  // namespace tarnwick::comms
