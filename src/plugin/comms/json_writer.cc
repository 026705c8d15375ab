#include "plugin/comms/json_writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "fmt/format.h"
#include "plugin/comms/byte_scan.h"
#include "std/utf8.h"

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

// True when the eight bytes at `p` are all plain ASCII that goes out as is.
// '<' and '>' differ only in bit 1, '"' and '&' only in bit 2, so one test
// covers each pair.
inline bool AllPlain8(const char* p) {
  using internal::HasByte;
  const std::uint64_t w = internal::Load8(p);
  return !(internal::HasLess(w, 0x20) | HasByte(w, '\\') |
           HasByte(w | internal::kOnes * 0x02, '>') | HasByte(w | internal::kOnes * 0x04, '&') |
           internal::HasHigh(w));
}

}  // namespace

void AppendString(std::string& out, std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  out.reserve(out.size() + n + 2);
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  while (i < n) {
    while (i + 8 <= n && AllPlain8(p + i)) i += 8;
    if (i >= n) break;
    const auto c = static_cast<unsigned char>(p[i]);
    if (c < 0x80) {
      const Escape& e = kEscapes[c];
      if (e.size != 0) {
        out.append(p + run, i - run);
        out.append(e.text, e.size);
        run = i + 1;
      }
      ++i;
      continue;
    }
    const std_::DecodedRune r = std_::DecodeRune(text, i);
    const char* replacement = nullptr;
    if (!r.valid) {
      replacement = "\\ufffd";
    } else if (r.rune == 0x2028) {
      replacement = "\\u2028";
    } else if (r.rune == 0x2029) {
      replacement = "\\u2029";
    }
    if (replacement != nullptr) {
      out.append(p + run, i - run);
      out.append(replacement, 6);
      run = i + r.size;
    }
    i += r.size;
  }
  out.append(p + run, n - run);
  out.push_back('"');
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

errs::Error AppendNumber(std::string& out, double v) {
  if (std::isnan(v)) return errs::Plain("json: unsupported value: NaN");
  if (std::isinf(v))
    return errs::Plain(v > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf");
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
  const int count = static_cast<int>(digits.size());
  if (exp < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out += digits;
  } else if (count <= exp + 1) {
    out += digits;
    out.append(static_cast<std::size_t>(exp + 1 - count), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(exp + 1));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(exp + 1));
  }
  return nullptr;
}

errs::Error AppendValue(std::string& out, const std_::JsonValue& v) {
  using Kind = std_::JsonValue::Kind;
  switch (v.kind()) {
    case Kind::kNull: out += "null"; return nullptr;
    case Kind::kBool: out += v.as_bool() ? "true" : "false"; return nullptr;
    case Kind::kNumber: return AppendNumber(out, v.as_number());
    case Kind::kString: AppendString(out, v.as_string()); return nullptr;
    case Kind::kArray: {
      out.push_back('[');
      bool first = true;
      for (const std_::JsonValue& e : v.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        if (errs::Error err = AppendValue(out, e)) return err;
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
        if (errs::Error err = AppendValue(out, e)) return err;
      }
      out.push_back('}');
      return nullptr;
    }
  }
  return nullptr;
}

}  // namespace tarnwick::comms
