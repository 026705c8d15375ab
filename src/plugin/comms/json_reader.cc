#include "plugin/comms/json_reader.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "fmt/format.h"
#include "plugin/comms/byte_scan.h"
#include "std/utf8.h"

namespace tarnwick::comms {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

inline bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// True when none of the eight bytes at `p` ends a run of plain string
// content: no quote, backslash, control byte or non-ASCII byte.
inline bool AllPlain8(const char* p) {
  const std::uint64_t w = internal::Load8(p);
  return !(internal::HasLess(w, 0x20) | internal::HasByte(w, '"') | internal::HasByte(w, '\\') |
           internal::HasHigh(w));
}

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

}  // namespace

void Reader::skipSpace() {
  while (pos_ < text_.size() && IsSpace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
}

errs::Error Reader::endOfInput() const { return errs::Plain("unexpected end of JSON input"); }

errs::Error Reader::unexpected(std::string_view context) const {
  if (pos_ >= text_.size()) return endOfInput();
  return fmt::Errorf("invalid character %q %s at offset %d", text_.substr(pos_, 1), context, pos_);
}

errs::Error Reader::Peek(Kind& kind) {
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

errs::Error Reader::expectLiteral(std::string_view word) {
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

errs::Error Reader::ReadNull() { return expectLiteral("null"); }

errs::Error Reader::ReadBool(bool& out) {
  out = text_[pos_] == 't';
  return expectLiteral(out ? "true" : "false");
}

errs::Error Reader::ReadNumber(std::string_view& literal) {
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

errs::Error Reader::ReadString(std::string& out) {
  out.clear();
  const char* p = text_.data();
  const std::size_t n = text_.size();
  ++pos_;                  // the opening quote
  std::size_t run = pos_;  // start of the bytes not yet copied
  for (;;) {
    while (pos_ + 8 <= n && AllPlain8(p + pos_)) pos_ += 8;
    while (pos_ < n) {
      const auto c = static_cast<unsigned char>(p[pos_]);
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
      ++pos_;
    }
    if (pos_ >= n) return endOfInput();
    const auto c = static_cast<unsigned char>(p[pos_]);
    if (c == '"') {
      out.append(p + run, pos_ - run);
      ++pos_;
      return nullptr;
    }
    if (c == '\\') {
      out.append(p + run, pos_ - run);
      if (errs::Error err = readEscape(out)) return err;
      run = pos_;
      continue;
    }
    if (c < 0x20) return unexpected("in string literal");
    const std_::DecodedRune r = std_::DecodeRune(text_, pos_);
    if (r.valid) {
      pos_ += r.size;  // stays part of the run
      continue;
    }
    out.append(p + run, pos_ - run);
    out += kReplacement;
    ++pos_;
    run = pos_;
  }
}

errs::Error Reader::readEscape(std::string& out) {
  // REQUIRES: text_[pos_] is the backslash.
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
      if (text_.size() - pos_ < 5) {
        pos_ = text_.size();
        return endOfInput();
      }
      const int r = Hex4(text_.data() + pos_ + 1);
      if (r < 0) return unexpected("in \\u hexadecimal character escape");
      pos_ += 5;
      if (r < 0xD800 || r > 0xDFFF) {
        std_::AppendRune(out, static_cast<char32_t>(r));
        return nullptr;
      }
      // A high surrogate joins with a low one in the escape right after it;
      // any other surrogate stands for U+FFFD, and what follows it is read
      // on its own.
      if (r < 0xDC00 && text_.size() - pos_ >= 6 && text_[pos_] == '\\' && text_[pos_ + 1] == 'u') {
        const int r2 = Hex4(text_.data() + pos_ + 2);
        if (r2 >= 0xDC00 && r2 <= 0xDFFF) {
          pos_ += 6;
          std_::AppendRune(out, 0x10000 + ((static_cast<char32_t>(r) - 0xD800) << 10) +
                                    (static_cast<char32_t>(r2) - 0xDC00));
          return nullptr;
        }
      }
      out += kReplacement;
      return nullptr;
    }
    default: return unexpected("in string escape code");
  }
  out.push_back(c);
  ++pos_;
  return nullptr;
}

errs::Error Reader::BeginObject() {
  ++pos_;
  afterOpen_ = true;
  if (++depth_ > kMaxDepth) return errs::Plain("exceeded max depth");
  return nullptr;
}

errs::Error Reader::BeginArray() {
  ++pos_;
  afterOpen_ = true;
  if (++depth_ > kMaxDepth) return errs::Plain("exceeded max depth");
  return nullptr;
}

errs::Error Reader::NextKey(bool& found, std::string& key) {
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
  if (errs::Error err = ReadString(key)) return err;
  skipSpace();
  if (pos_ >= text_.size() || text_[pos_] != ':') return unexpected("after object key");
  ++pos_;
  found = true;
  return nullptr;
}

errs::Error Reader::NextElement(bool& found) {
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

errs::Error Reader::End() {
  skipSpace();
  if (pos_ < text_.size()) return unexpected("after top-level value");
  return nullptr;
}

errs::Error Reader::ReadValue(std_::JsonValue& out) { return readAny(&out); }

errs::Error Reader::Skip() { return readAny(nullptr); }

errs::Error Reader::readAny(std_::JsonValue* out) {
  // Containers being read, innermost last. Each collects its members until
  // its closing bracket turns it into one value for its parent.
  struct Open {
    bool object;
    std_::JsonValue::Array elements;
    std_::JsonValue::Object members;
    std::string key;  // the member whose value is being read
  };
  std::vector<Open> open;
  const bool build = out != nullptr;
  std_::JsonValue value;  // the last value completed
  for (;;) {
    // Read one value; a container only opens here.
    Kind kind;
    if (errs::Error err = Peek(kind)) return err;
    bool opened = false;
    switch (kind) {
      case Kind::kObject:
      case Kind::kArray: {
        const bool object = kind == Kind::kObject;
        if (errs::Error err = object ? BeginObject() : BeginArray()) return err;
        open.push_back(Open{object, {}, {}, {}});
        opened = true;
        break;
      }
      case Kind::kString: {
        if (errs::Error err = ReadString(scratch_)) return err;
        if (build) value = std_::JsonValue(std::move(scratch_));
        break;
      }
      case Kind::kNumber: {
        std::string_view literal;
        if (errs::Error err = ReadNumber(literal)) return err;
        double d = 0;
        if (!ParseDouble(literal, d)) {
          return fmt::Errorf("json: cannot unmarshal number %s into a value of type float64",
                             Shown(literal));
        }
        if (build) value = std_::JsonValue(d);
        break;
      }
      case Kind::kBool: {
        bool b = false;
        if (errs::Error err = ReadBool(b)) return err;
        if (build) value = std_::JsonValue(b);
        break;
      }
      case Kind::kNull:
        if (errs::Error err = ReadNull()) return err;
        if (build) value = std_::JsonValue();
        break;
    }
    // Hand completed values to their containers; close those that end here.
    for (;;) {
      if (open.empty()) {
        if (build) *out = std::move(value);
        return nullptr;
      }
      Open& top = open.back();
      if (!opened && build) {
        if (top.object) {
          top.members.insert_or_assign(std::move(top.key), std::move(value));
        } else {
          top.elements.push_back(std::move(value));
        }
      }
      opened = false;
      bool found = false;
      if (errs::Error err = top.object ? NextKey(found, top.key) : NextElement(found)) return err;
      if (found) break;
      if (build) {
        value = top.object ? std_::JsonValue(std::move(top.members))
                           : std_::JsonValue(std::move(top.elements));
      }
      open.pop_back();
    }
  }
}

errs::Error ParseValue(std::string_view text, std_::JsonValue& out) {
  try {
    Reader reader(text);
    std_::JsonValue v;
    if (errs::Error err = reader.ReadValue(v)) return err;
    if (errs::Error err = reader.End()) return err;
    out = std::move(v);
    return nullptr;
  } catch (const std::bad_alloc&) {
    return errs::Plain("out of memory");
  } catch (const std::length_error&) {
    return errs::Plain("out of memory");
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
