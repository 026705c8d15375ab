/*
 * Implements the printf-style formatter. Run scans the format and reads each verb's flags, width
 * and precision into a Spec. It then hands the next argument to AppendValue, which dispatches on
 * the argument's kind to a per-kind appender. An appender returns false for a verb its kind lacks,
 * and AppendBadVerb then writes a %!verb(type=value) marker. Pad applies the width afterwards to
 * the text just appended. FormatError runs the same loop while recording the first non-nil %w
 * error, which its FormattedError returns from Unwrap.
 */
#include "fmt/format.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "fmt/quote.h"
#include "types/utf8.h"

namespace tarnwick::fmt {
namespace {

// width and prec stay -1 when the format gives none; a leading 0 is read as the zero flag, never
// as part of the width.
struct Spec {
  bool minus = false;
  bool plus = false;
  bool sharp = false;
  bool space = false;
  bool zero = false;
  int width = -1;
  int prec = -1;
};

// The names shown by %T, in bad-verb markers and in the EXTRA list; a nil error shows as <nil>
// rather than as error.
std::string_view TypeName(const Arg& a) {
  switch (a.kind()) {
    case Arg::Kind::kString: return "string";
    case Arg::Kind::kInt: return "int";
    case Arg::Kind::kUint: return "uint";
    case Arg::Kind::kFloat: return "float64";
    case Arg::Kind::kBool: return "bool";
    case Arg::Kind::kError: return a.error() ? "error" : "<nil>";
    case Arg::Kind::kStrings: return "[]string";
    case Arg::Kind::kDuration: return "time.Duration";
    case Arg::Kind::kJson: return types::JsonValue::TypeName(a.json());
  }
  return "?";
}

void AppendUnsigned(std::string& out, std::uint64_t v, int base, bool upper) {
  // 72 bytes exceed the 64 digits of the largest value in base 2; digits are written from the end
  // of buf towards its start.
  char buf[72];
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::size_t w = sizeof buf;
  // A do-while, so that zero still yields the single digit "0".
  do {
    buf[--w] = digits[v % static_cast<unsigned>(base)];
    v /= static_cast<unsigned>(base);
  } while (v != 0);
  out.append(buf + w, sizeof buf - w);
}

// Integer verbs: d v x X o b c q. Returns false for a verb integers lack.
bool AppendInteger(std::string& out, bool negative, std::uint64_t mag, char32_t verb,
                   const Spec& spec) {
  switch (verb) {
    case 'd':
    case 'v':
    case 'x':
    case 'X':
    case 'o':
    case 'b': {
      if (negative) {
        out.push_back('-');
      } else if (spec.plus) {
        out.push_back('+');
      } else if (spec.space) {
        out.push_back(' ');
      }
      const int base = (verb == 'x' || verb == 'X') ? 16 : verb == 'o' ? 8 : verb == 'b' ? 2 : 10;
      // The # flag adds a prefix only in base 16; %#o and %#b print bare digits.
      if (spec.sharp && base == 16) out += verb == 'X' ? "0X" : "0x";
      AppendUnsigned(out, mag, base, verb == 'X');
      return true;
    }
    case 'c': {
      // A negative value, or one above the largest code point, prints as U+FFFD.
      const char32_t r =
          (negative || mag > types::kMaxRune) ? types::kRuneError : static_cast<char32_t>(mag);
      types::AppendRune(out, r);
      return true;
    }
    case 'q': {
      const char32_t r =
          (negative || mag > types::kMaxRune) ? types::kRuneError : static_cast<char32_t>(mag);
      std::string s;
      types::AppendRune(s, r);
      // Quote's double-quoted form is reused between single quotes. The two quote characters need
      // their own forms: a single quote is escaped, and a double quote, which Quote escapes, is
      // printed bare. Code 10 gives '\n'.
      std::string q = Quote(s);
      if (r == '\'') {
        out += "'\\''";
      } else if (r == '"') {
        out += "'\"'";
      } else {
        out.push_back('\'');
        // Copies q without its surrounding double quotes.
        out.append(q, 1, q.size() - 2);
        out.push_back('\'');
      }
      return true;
    }
    default: return false;
  }
}

// Shortest text of a double in the %v form: the fewest digits that read back
// to the same value, in exponent form when the decimal exponent is below -4
// or at least 6 (1e+06, 0.0001, 123.5).
void AppendShortestFloat(std::string& out, double d) {
  // NaN is the only value not equal to itself.
  if (d != d) {
    out += "NaN";
    return;
  }
  if (d == __builtin_inf()) {
    out += "+Inf";
    return;
  }
  if (d == -__builtin_inf()) {
    out += "-Inf";
    return;
  }
  char buf[64];
  // Scientific to_chars without a precision gives the shortest digits that read back to d, e.g.
  // 1234.5 gives 1.2345e+03.
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  // sci: [-]D[.DDD]e(+|-)XX
  const std::size_t epos = sci.find('e');
  std::string_view mant = sci.substr(0, epos);
  int exp = 0;
  // from_chars does not accept a leading '+', so it is skipped before the exponent is parsed.
  std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exp);
  const bool neg = !mant.empty() && mant[0] == '-';
  if (neg) mant.remove_prefix(1);
  std::string digits;
  for (char c : mant) {
    if (c != '.') digits.push_back(c);
  }
  if (neg) out.push_back('-');
  // Exponent form keeps at least two exponent digits: 1e6 has digits "1" and exp 6, giving
  // "1e+06".
  if (exp < -4 || exp >= 6) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.push_back(exp < 0 ? '-' : '+');
    const int ax = exp < 0 ? -exp : exp;
    if (ax < 10) out.push_back('0');
    out += std::to_string(ax);
    return;
  }
  // A negative exponent puts -exp-1 zeros after "0.": 0.0001 has digits "1" and exp -4, giving
  // "0." followed by "000" and then "1".
  if (exp < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out += digits;
  } else if (static_cast<std::size_t>(exp) + 1 >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(exp) + 1 - digits.size(), '0');
  } else {
    // The point falls inside the digits: 123.5 has digits "1235" and exp 2, giving "123.5".
    out.append(digits, 0, static_cast<std::size_t>(exp) + 1);
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(exp) + 1);
  }
}

bool AppendFloat(std::string& out, double d, char32_t verb, const Spec& spec) {
  switch (verb) {
    case 'v':
      if (spec.plus && d >= 0) out.push_back('+');
      AppendShortestFloat(out, d);
      return true;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G': {
      // Precision is capped at 300 so the text fits buf. %g and %G without a precision get -1,
      // meaning shortest digits; the other verbs default to 6.
      const int prec = spec.prec >= 0                 ? (spec.prec > 300 ? 300 : spec.prec)
                       : (verb == 'g' || verb == 'G') ? -1
                                                      : 6;
      if (prec < 0) {
        AppendShortestFloat(out, d);  // %g without precision: shortest digits
        return true;
      }
      if (spec.plus && d >= 0) out.push_back('+');
      // Room for the longest: the largest double in fixed point (a sign,
      // 309 digits, the point) with 300 decimals, and the NUL.
      char buf[1 + 309 + 1 + 300 + 1];
      int n = 0;
      switch (verb) {
        case 'f':
        case 'F': n = std::snprintf(buf, sizeof buf, "%.*f", prec, d); break;
        case 'e': n = std::snprintf(buf, sizeof buf, "%.*e", prec, d); break;
        case 'E': n = std::snprintf(buf, sizeof buf, "%.*E", prec, d); break;
        case 'g': n = std::snprintf(buf, sizeof buf, "%.*g", prec, d); break;
        default: n = std::snprintf(buf, sizeof buf, "%.*G", prec, d); break;
      }
      // snprintf returns the length it wanted to write, so the append is clamped to what buf
      // holds.
      if (n > 0) out.append(buf, std::min(static_cast<std::size_t>(n), sizeof buf - 1));
      return true;
    }
    default: return false;
  }
}

void AppendJson(std::string& out, const types::JsonValue* j) {
  // A missing value and a JSON null both print <nil>.
  if (j == nullptr || j->is_null()) {
    out += "<nil>";
    return;
  }
  switch (j->kind()) {
    case types::JsonValue::Kind::kBool: out += j->as_bool() ? "true" : "false"; break;
    case types::JsonValue::Kind::kNumber: AppendShortestFloat(out, j->as_number()); break;
    case types::JsonValue::Kind::kString: out += j->as_string(); break;
    case types::JsonValue::Kind::kArray: {
      out.push_back('[');
      bool first = true;
      for (const auto& e : j->as_array()) {
        if (!first) out.push_back(' ');
        first = false;
        AppendJson(out, &e);
      }
      out.push_back(']');
      break;
    }
    case types::JsonValue::Kind::kObject: {
      // Objects print as map[key:value ...] in the order as_object() yields them, nested values
      // formatted the same way.
      out += "map[";
      bool first = true;
      for (const auto& [k, v] : j->as_object()) {
        if (!first) out.push_back(' ');
        first = false;
        out += k;
        out.push_back(':');
        AppendJson(out, &v);
      }
      out.push_back(']');
      break;
    }
    case types::JsonValue::Kind::kNull: break;
  }
}

// Text verbs: s v q x X. Precision limits the runes taken.
bool AppendText(std::string& out, std::string_view s, char32_t verb, const Spec& spec) {
  // Precision counts runes, not bytes: "%.2s" of "héllo" stops after the two-byte é and gives
  // "hé".
  if (spec.prec >= 0) {
    std::size_t i = 0;
    for (int n = 0; n < spec.prec && i < s.size(); ++n) {
      i += types::DecodeRune(s, i).size;
    }
    s = s.substr(0, i);
  }
  switch (verb) {
    case 's':
    case 'v': out += s; return true;
    case 'q': AppendQuoted(out, s); return true;
    case 'x':
    case 'X':
      // Each byte becomes two hex digits, so "hi" prints as 6869.
      for (unsigned char c : s) {
        const char* digits = verb == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0xF]);
      }
      return true;
    default: return false;
  }
}

// Declared ahead because AppendBadVerb re-prints the value through AppendValue.
void AppendValue(std::string& out, const Arg& a, char32_t verb, const Spec& spec);

void AppendBadVerb(std::string& out, const Arg& a, char32_t verb) {
  out += "%!";
  types::AppendRune(out, verb);
  out.push_back('(');
  // A nil error under a wrong verb shows only <nil>, as in %!d(<nil>).
  if (a.kind() == Arg::Kind::kError && !a.error()) {
    out += "<nil>";
  } else {
    out += TypeName(a);
    out.push_back('=');
    // Every kind accepts %v, so this nested call never comes back here; %d of "x" gives
    // %!d(string=x).
    AppendValue(out, a, 'v', Spec{});
  }
  out.push_back(')');
}

// A signed integer under an integer verb.
bool AppendSigned(std::string& out, std::int64_t v, char32_t verb, const Spec& spec) {
  // The magnitude is computed in unsigned arithmetic, so the smallest int64 gives
  // 9223372036854775808 without signed overflow.
  const std::uint64_t mag =
      v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  return AppendInteger(out, v < 0, mag, verb, spec);
}

bool AppendBool(std::string& out, bool b, char32_t verb) {
  if (verb != 't' && verb != 'v') return false;
  out += b ? "true" : "false";
  return true;
}

// An error's text; %w shows it as %s does, and a nil error only under %v.
bool AppendError(std::string& out, const error::Error& err, char32_t verb, const Spec& spec) {
  // A nil error prints only under %v; other verbs fall to the bad-verb marker.
  if (!err) {
    if (verb != 'v') return false;
    out += "<nil>";
    return true;
  }
  // %w prints the error's text as %s does, with the same precision.
  return AppendText(out, err->Error(), verb == 'w' ? 's' : verb, spec);
}

// A list of texts: [a b c], each under the verb.
bool AppendStrings(std::string& out, const std::vector<std::string>& list, char32_t verb,
                   const Spec& spec) {
  // Precision applies to each element on its own; the width is applied later by Pad to the whole
  // bracketed list.
  if (verb != 's' && verb != 'v' && verb != 'q') return false;
  out.push_back('[');
  bool first = true;
  for (const std::string& s : list) {
    if (!first) out.push_back(' ');
    first = false;
    AppendText(out, s, verb, spec);
  }
  out.push_back(']');
  return true;
}

// A duration: its nanoseconds under %d, else its text (1m30s).
bool AppendDuration(std::string& out, std::int64_t ns, char32_t verb, const Spec& spec) {
  // %d prints the raw nanosecond count, so 1.5 seconds gives 1500000000.
  if (verb == 'd') return AppendSigned(out, ns, 'd', spec);
  return AppendText(out, types::Duration{ns}.String(), verb, spec);
}

// A JSON value: its display form under %v; a string or a number also
// under the verbs of text and of floats.
bool AppendJsonArg(std::string& out, const types::JsonValue* j, char32_t verb, const Spec& spec) {
  if (verb == 'v') {
    AppendJson(out, j);
    return true;
  }
  // Besides %v, only a string or a number has further verbs; any other JSON value, or a missing
  // one, gets the bad-verb marker.
  if (j != nullptr && j->is_string()) return AppendText(out, j->as_string(), verb, spec);
  if (j != nullptr && j->is_number()) return AppendFloat(out, j->as_number(), verb, spec);
  return false;
}

void AppendValue(std::string& out, const Arg& a, char32_t verb, const Spec& spec) {
  // %T is handled before the kind dispatch, so it works for every kind, and the width and
  // precision apply to the type name.
  if (verb == 'T') {
    AppendText(out, TypeName(a), 's', spec);
    return;
  }
  bool ok = false;
  switch (a.kind()) {
    case Arg::Kind::kString: ok = AppendText(out, a.str(), verb, spec); break;
    case Arg::Kind::kInt: ok = AppendSigned(out, a.int_value(), verb, spec); break;
    case Arg::Kind::kUint: ok = AppendInteger(out, false, a.uint_value(), verb, spec); break;
    case Arg::Kind::kFloat: ok = AppendFloat(out, a.float_value(), verb, spec); break;
    case Arg::Kind::kBool: ok = AppendBool(out, a.int_value() != 0, verb); break;
    case Arg::Kind::kError: ok = AppendError(out, a.error(), verb, spec); break;
    case Arg::Kind::kStrings: ok = AppendStrings(out, a.strings(), verb, spec); break;
    case Arg::Kind::kDuration: ok = AppendDuration(out, a.int_value(), verb, spec); break;
    case Arg::Kind::kJson: ok = AppendJsonArg(out, a.json(), verb, spec); break;
  }
  if (!ok) AppendBadVerb(out, a, verb);
}

std::size_t CountRunes(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += types::DecodeRune(s, i).size) ++n;
  return n;
}

// Width counts runes of the text appended since start, so multi-byte characters count once.
void Pad(std::string& out, std::size_t start, const Spec& spec, bool numeric) {
  if (spec.width < 0) return;
  const std::size_t have = CountRunes(std::string_view(out).substr(start));
  if (have >= static_cast<std::size_t>(spec.width)) return;
  const std::size_t fill = static_cast<std::size_t>(spec.width) - have;
  // The minus flag pads on the right with spaces and overrides the zero flag.
  if (spec.minus) {
    out.append(fill, ' ');
  } else if (spec.zero && numeric) {
    // Zeros go after a leading sign: "%05d" of -42 has three runes, so two zeros are inserted
    // after the '-', giving -0042.
    std::size_t at = start;
    if (at < out.size() && (out[at] == '-' || out[at] == '+' || out[at] == ' ')) ++at;
    out.insert(at, fill, '0');
  } else {
    out.insert(start, fill, ' ');
  }
}

int ReadNumber(std::string_view f, std::size_t& i) {
  int n = 0;
  while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
    // The number stops growing once it reaches a million, so it stays below ten million and cannot
    // overflow int, though every digit is still consumed.
    if (n < 1'000'000) n = n * 10 + (f[i] - '0');
    ++i;
  }
  return n;
}

// The flags, width and precision of a verb, from f[i] on; moves `i` past them.
Spec ReadSpec(std::string_view f, std::size_t& i) {
  Spec spec;
  // Flags may come in any order and may repeat.
  for (; i < f.size(); ++i) {
    const char c = f[i];
    if (c == '-')
      spec.minus = true;
    else if (c == '+')
      spec.plus = true;
    else if (c == '#')
      spec.sharp = true;
    else if (c == ' ')
      spec.space = true;
    else if (c == '0')
      spec.zero = true;
    else
      break;
  }
  if (i < f.size() && f[i] >= '1' && f[i] <= '9') spec.width = ReadNumber(f, i);
  if (i < f.size() && f[i] == '.') {
    ++i;
    // A point with no digits gives precision 0, so "%.f" prints no decimals.
    spec.prec = ReadNumber(f, i);
  }
  return spec;
}

// The arguments no verb took: %!(EXTRA string=a, int=1).
void AppendExtra(std::string& out, std::span<const Arg> extra) {
  out += "%!(EXTRA ";
  for (std::size_t k = 0; k < extra.size(); ++k) {
    if (k > 0) out += ", ";
    out += TypeName(extra[k]);
    out.push_back('=');
    AppendValue(out, extra[k], 'v', Spec{});
  }
  out.push_back(')');
}

void Run(std::string& out, std::string_view f, std::span<const Arg> args,
         const error::Error** wrapped) {
  std::size_t argi = 0;
  std::size_t i = 0;
  while (i < f.size()) {
    const std::size_t pct = f.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(f.substr(i));
      break;
    }
    out.append(f.substr(i, pct - i));
    i = pct + 1;
    const Spec spec = ReadSpec(f, i);
    // The format ended after the '%' or its flags, leaving no verb to read.
    if (i >= f.size()) {
      out += "%!(NOVERB)";
      break;
    }
    // The verb is a whole rune, so a multi-byte verb shows whole in the markers.
    const types::DecodedRune vr = types::DecodeRune(f, i);
    const char32_t verb = vr.rune;
    i += vr.size;
    // "%%" consumes no argument; any flags read before it are dropped.
    if (verb == '%') {
      out.push_back('%');
      continue;
    }
    if (argi >= args.size()) {
      out += "%!";
      types::AppendRune(out, verb);
      out += "(MISSING)";
      continue;
    }
    const Arg& a = args[argi++];
    // Only the first non-nil error under %w is recorded; later %w errors are printed but not
    // reachable through Unwrap. The pointer refers into args, which FormatError keeps alive until
    // it copies the error.
    if (verb == 'w' && wrapped != nullptr && a.kind() == Arg::Kind::kError && a.error() &&
        *wrapped == nullptr) {
      *wrapped = &a.error();
    }
    const std::size_t start = out.size();
    AppendValue(out, a, verb, spec);
    const bool numeric = a.kind() == Arg::Kind::kInt || a.kind() == Arg::Kind::kUint ||
                         a.kind() == Arg::Kind::kFloat;
    // Character and quoted output of numbers is padded with spaces, never with zeros.
    Pad(out, start, spec, numeric && verb != 'c' && verb != 'q');
  }
  // Arguments no verb consumed are listed after the text instead of being dropped silently.
  if (argi < args.size()) AppendExtra(out, args.subspan(argi));
}

// The error fmt::Errorf makes: formatted text, kept as it is; the %w error
// stays reachable.
class FormattedError final : public error::ErrorValue {
 public:
  FormattedError(std::string text, error::Error inner)
      : text_(std::move(text)), inner_(std::move(inner)) {}
  std::string Error() const override { return text_; }
  error::Error Unwrap() const override { return inner_; }

 private:
  std::string text_;
  error::Error inner_;
};

}  // namespace

void Append(std::string& out, std::string_view format, std::span<const Arg> args) {
  // A null slot turns off %w recording for plain formatting.
  Run(out, format, args, nullptr);
}

error::Error FormatError(std::string_view format, std::span<const Arg> args) {
  std::string text;
  const error::Error* wrapped = nullptr;
  Run(text, format, args, &wrapped);
  // The recorded error is copied out here, before args and the pointer into them go away.
  return std::make_shared<FormattedError>(std::move(text), wrapped ? *wrapped : nullptr);
}

}  // namespace tarnwick::fmt
