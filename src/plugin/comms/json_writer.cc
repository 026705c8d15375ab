#include "plugin/comms/json_writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "fmt/format.h"
#include "plugin/comms/byte_scan.h"
#include "types/utf8.h"

namespace tarnwick::comms {
namespace {

// How an ASCII byte goes out inside a string: as itself (size 0) or as the
// escape held here.
struct Escape {
  char text[6];
  std::uint8_t size;
};

constexpr std::array<Escape, 128> kEscapes = [] {
  std::array<Escape, 128> t{};
  constexpr char kHex[] = "0123456789abcdef";
  auto set = [&t](unsigned char c, const char* text) {
    t[c].size = static_cast<std::uint8_t>(std::char_traits<char>::length(text));
    for (std::size_t i = 0; i < t[c].size; ++i) t[c].text[i] = text[i];
  };
  for (unsigned c = 0; c < 0x20; ++c) {
    t[c] = {{'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]}, 6};
  }
  set('\b', "\\b");
  set('\f', "\\f");
  set('\n', "\\n");
  set('\r', "\\r");
  set('\t', "\\t");
  set('"', "\\\"");
  set('\\', "\\\\");
  set('<', "\\u003c");
  set('>', "\\u003e");
  set('&', "\\u0026");
  return t;
}();

constexpr std::string_view kReplacementEscape = "\\ufffd";
constexpr std::string_view kLineSeparatorEscape = "\\u2028";
constexpr std::string_view kParagraphSeparatorEscape = "\\u2029";

// Flags the bytes among the eight at `p` that do not go out as they are
// (see byte_scan.h for how exact the flags are). '<' and '>' differ only in
// bit 1, '"' and '&' only in bit 2, so one test covers each pair.
inline std::uint64_t Special8(const char* p) {
  using internal::HasByte;
  const std::uint64_t w = internal::Load8(p);
  return internal::HasLess(w, 0x20) | HasByte(w, '\\') | HasByte(w | internal::kOnes * 0x02, '>') |
         HasByte(w | internal::kOnes * 0x04, '&') | internal::HasHigh(w);
}

// Writes the ASCII byte `c` to `d` as itself or as its escape; returns the
// end of what it wrote.
inline char* PutAscii(char* d, unsigned char c) {
  const Escape& e = kEscapes[c];
  if (e.size == 0) {
    *d = static_cast<char>(c);
    return d + 1;
  }
  std::memcpy(d, e.text, sizeof e.text);
  return d + e.size;
}

// Writes the UTF-8 sequence at text[i] to `d` as it is, or as an escape:
// U+FFFD for a bad byte, and the two separators that end a line in
// JavaScript. Moves `i` past it; returns the end of what it wrote.
inline char* PutRune(char* d, std::string_view text, std::size_t& i) {
  const types::DecodedRune r = types::DecodeRune(text, i);
  std::string_view put = text.substr(i, r.size);
  if (!r.valid) {
    put = kReplacementEscape;
  } else if (r.rune == 0x2028) {
    put = kLineSeparatorEscape;
  } else if (r.rune == 0x2029) {
    put = kParagraphSeparatorEscape;
  }
  std::memcpy(d, put.data(), put.size());
  i += r.size;
  return d + put.size();
}

}  // namespace

void AppendString(std::string& out, std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  // Bytes are copied through a pointer into room made ahead: the text, its
  // quotes and some escapes fit at once, and the room doubles when escapes
  // need more. Each step writes at most kStep bytes, so one check of the
  // room per step suffices.
  constexpr std::size_t kStep = 64;
  static_assert(StringRoom(0) >= kStep);
  const std::size_t start = out.size();
  out.resize(start + StringRoom(n));
  char* d = out.data() + start;
  char* end = out.data() + out.size();
  *d++ = '"';
  std::size_t i = 0;
  while (i < n) {
    if (static_cast<std::size_t>(end - d) < kStep) {
      const std::size_t used = static_cast<std::size_t>(d - out.data());
      out.resize(out.size() + (out.size() - start));
      d = out.data() + used;
      end = out.data() + out.size();
    }
    if (i + 8 <= n) {
      // Copy eight bytes, keep those before the first that needs attention.
      const std::uint64_t special = Special8(p + i);
      std::memcpy(d, p + i, 8);
      if (special == 0) {
        d += 8;
        i += 8;
        continue;
      }
      const std::size_t k = internal::FirstFlagged(special);
      d += k;
      i += k;
    }
    const auto c = static_cast<unsigned char>(p[i]);
    if (c < 0x80) {
      d = PutAscii(d, c);
      ++i;
    } else {
      d = PutRune(d, text, i);
    }
  }
  *d++ = '"';
  out.resize(static_cast<std::size_t>(d - out.data()));
}

void AppendUint(std::string& out, std::uint64_t v) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

void AppendInt(std::string& out, std::int64_t v) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

error::Error AppendNumber(std::string& out, double v) {
  if (std::isnan(v)) return error::Plain("json: unsupported value: NaN");
  if (std::isinf(v))
    return error::Plain(v > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf");
  // The shortest digits that read back to v, from the exponent form
  // ("-1.2345e+02"); plain notation is laid out from them by hand, because
  // the library's plain form of a large number prints its exact digits
  // rather than the shortest ones followed by zeros.
  char sci[40];
  const auto res = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  const std::string_view s(sci, static_cast<std::size_t>(res.ptr - sci));
  const double a = std::fabs(v);
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    out += s;
    // One-digit exponents go out without their leading zero (1e-7).
    const std::size_t n = out.size();
    if (n >= 4 && out[n - 4] == 'e' && out[n - 3] == '-' && out[n - 2] == '0') {
      out[n - 2] = out[n - 1];
      out.pop_back();
    }
    return nullptr;
  }
  const std::size_t e_pos = s.find('e');
  std::string_view mantissa = s.substr(0, e_pos);
  int exp = 0;
  std::from_chars(s.data() + e_pos + 1 + (s[e_pos + 1] == '+' ? 1 : 0), s.data() + s.size(), exp);
  if (!mantissa.empty() && mantissa.front() == '-') {
    out.push_back('-');
    mantissa.remove_prefix(1);
  }
  std::string digits;  // the significant digits without the point
  for (char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  const std::size_t count = digits.size();
  if (exp < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exp) - 1, '0');
    out += digits;
    return nullptr;
  }
  const std::size_t whole = static_cast<std::size_t>(exp) + 1;  // digits before the point
  if (count <= whole) {
    out += digits;
    out.append(whole - count, '0');
  } else {
    out.append(digits, 0, whole);
    out.push_back('.');
    out.append(digits, whole);
  }
  return nullptr;
}

error::Error AppendValue(std::string& out, const types::JsonValue& v) {
  using Kind = types::JsonValue::Kind;
  switch (v.kind()) {
    case Kind::kNull: out += "null"; return nullptr;
    case Kind::kBool: out += v.as_bool() ? "true" : "false"; return nullptr;
    case Kind::kNumber: return AppendNumber(out, v.as_number());
    case Kind::kString: AppendString(out, v.as_string()); return nullptr;
    case Kind::kArray: {
      out.push_back('[');
      bool first = true;
      for (const types::JsonValue& e : v.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        if (error::Error err = AppendValue(out, e)) return err;
      }
      out.push_back(']');
      return nullptr;
    }
    case Kind::kObject: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, e] : v.as_object()) {
        if (!first) out.push_back(',');
        first = false;
        AppendString(out, key);
        out.push_back(':');
        if (error::Error err = AppendValue(out, e)) return err;
      }
      out.push_back('}');
      return nullptr;
    }
  }
  return nullptr;
}

}  // namespace tarnwick::comms
