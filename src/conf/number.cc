/*
 * Parses decimal signed integers, unsigned integers and floating-point numbers from configuration
 * text, returning a value together with an error. ParseUint and ParseInt share ReadDigits, which
 * builds a uint64 and reports success, bad syntax or overflow as a small code. ParseInt then
 * applies the sign and the int64 bounds. ParseFloat checks the grammar itself, converts with
 * std::from_chars, and on an out-of-range result uses MagnitudeOf to choose between infinity with
 * an error and zero. Every failure wraps one of the shared ErrSyntax or ErrRange values through
 * NumError.
 */
#include "conf/number.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "fmt/format.h"

namespace tarnwick::conf {
namespace {

error::Error NumError(std::string_view fn, std::string_view s, const error::Error& reason) {
  // The %w verb keeps `reason` reachable through Unwrap, so callers can find ErrSyntax or ErrRange
  // by identity.
  return fmt::Errorf("strconv.%s: parsing %q: %w", fn, s, reason);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the digits of `s` as an unsigned number. 0: ok, 1: syntax, 2: range.
int ReadDigits(std::string_view s, std::uint64_t& out) {
  if (s.empty()) return 1;
  std::uint64_t n = 0;
  for (const char c : s) {
    if (!IsDigit(c)) return 1;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since n*10+d fits only while n <= (max-d)/10. For
    // "18446744073709551616", at the last digit d=6, (max-6)/10 is 1844674407370955160 and n is
    // 1844674407370955161, so the range code is returned.
    if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
      out = std::numeric_limits<std::uint64_t>::max();
      return 2;  // an overflow is reported before any later bad character
    }
    n = n * 10 + d;
  }
  out = n;
  return 0;
}

// Only A to Z in `a` are folded, so `lower` must already be lower case.
bool EqualFold(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// The decimal exponent of the first significant digit of a well-formed
// mantissa and exponent, to tell overflow from underflow. Saturates.
long long MagnitudeOf(std::string_view mantissa, std::string_view exponent) {
  long long exp10 = 0;
  if (!exponent.empty()) {
    const bool neg = exponent.front() == '-';
    if (exponent.front() == '+' || exponent.front() == '-') exponent.remove_prefix(1);
    for (const char c : exponent) {
      // Growth stops past a billion, so a long exponent cannot overflow; the value it keeps is
      // still far outside any double's range.
      if (exp10 < 1'000'000'000) exp10 = exp10 * 10 + (c - '0');
    }
    if (neg) exp10 = -exp10;
  }
  const std::size_t dot = mantissa.find('.');
  const std::string_view intPart = mantissa.substr(0, dot);
  const std::size_t firstInt = intPart.find_first_not_of('0');
  if (firstInt != std::string_view::npos) {
    // For mantissa "123.4" with exponent "5": firstInt is 0, giving 5+3-1 = 7, that is 1.234e7.
    return exp10 + static_cast<long long>(intPart.size() - firstInt) - 1;
  }
  const std::string_view frac =
      dot == std::string_view::npos ? std::string_view() : mantissa.substr(dot + 1);
  const std::size_t firstFrac = frac.find_first_not_of('0');
  if (firstFrac == std::string_view::npos) return 0;  // zero
  // For mantissa "0.004" with exponent "-300": firstFrac is 2, giving -300-2-1 = -303, that is
  // 4e-303.
  return exp10 - static_cast<long long>(firstFrac) - 1;
}

}  // namespace

// One static value per kind, so every wrapped error points at the same object and error::Is can
// match it.
const error::Error& ErrSyntax() {
  static const error::Error err = error::Plain("invalid syntax");
  return err;
}

const error::Error& ErrRange() {
  static const error::Error err = error::Plain("value out of range");
  return err;
}

UintResult ParseUint(std::string_view s) {
  std::uint64_t n = 0;
  switch (ReadDigits(s, n)) {
    case 0: return {n, nullptr};
    case 1: return {0, NumError("ParseUint", s, ErrSyntax())};
    // On overflow ReadDigits has already set n to the uint64 maximum.
    default: return {n, NumError("ParseUint", s, ErrRange())};
  }
}

IntResult ParseInt(std::string_view s) {
  std::string_view digits = s;
  bool neg = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    neg = digits.front() == '-';
    digits.remove_prefix(1);
  }
  std::uint64_t u = 0;
  const int rc = ReadDigits(digits, u);
  // Covers an empty string, a lone sign and a second sign such as "+-1", because ReadDigits
  // refuses empty or non-digit input.
  if (rc == 1) return {0, NumError("ParseInt", s, ErrSyntax())};
  // 2^63 is one past the int64 maximum but exactly the magnitude of the int64 minimum. That is why
  // a positive value needs u < 2^63, while "-9223372036854775808" passes.
  constexpr std::uint64_t kCutoff = std::uint64_t{1} << 63;
  if (!neg && (rc == 2 || u >= kCutoff)) {
    return {std::numeric_limits<std::int64_t>::max(), NumError("ParseInt", s, ErrRange())};
  }
  if (neg && (rc == 2 || u > kCutoff)) {
    return {std::numeric_limits<std::int64_t>::min(), NumError("ParseInt", s, ErrRange())};
  }
  // Two's complement negation of the magnitude; well defined for 2^63.
  return {neg ? static_cast<std::int64_t>(~u + 1) : static_cast<std::int64_t>(u), nullptr};
}

FloatResult ParseFloat(std::string_view s) {
  const auto syntax = [&] { return FloatResult{0, NumError("ParseFloat", s, ErrSyntax())}; };
  std::string_view body = s;
  bool neg = false;
  bool sign = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    neg = body.front() == '-';
    sign = true;
    body.remove_prefix(1);
  }
  constexpr double kInf = std::numeric_limits<double>::infinity();
  if (EqualFold(body, "inf") || EqualFold(body, "infinity")) return {neg ? -kInf : kInf, nullptr};
  // "nan" is accepted only without a sign. "+nan" falls through to the grammar check and fails
  // there as syntax.
  if (!sign && EqualFold(body, "nan")) return {std::numeric_limits<double>::quiet_NaN(), nullptr};

  // mantissa: digits [. digits], at least one digit; then [e|E [sign] digits]
  std::size_t i = 0;
  std::size_t mantDigits = 0;
  while (i < body.size() && IsDigit(body[i])) ++i, ++mantDigits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && IsDigit(body[i])) ++i, ++mantDigits;
  }
  // Refuses ".", "e5" and the empty string. At least one digit must appear before or after the
  // dot.
  if (mantDigits == 0) return syntax();
  const std::string_view mantissa = body.substr(0, i);
  std::string_view exponent;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    const std::size_t start = ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    const std::size_t digitsStart = i;
    while (i < body.size() && IsDigit(body[i])) ++i;
    // "1e" and "1e+" are refused rather than read as 1.
    if (i == digitsStart) return syntax();
    exponent = body.substr(start, i - start);
  }
  // Any trailing byte, such as in "1.5x" or "0x1p3", is a syntax error.
  if (i != body.size()) return syntax();

  double d = 0;
  // The body has no sign here, so the sign is applied after conversion; general format accepts
  // both fixed and exponent forms.
  const auto [ptr, ec] =
      std::from_chars(body.data(), body.data() + body.size(), d, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // from_chars reports overflow and underflow alike. A positive magnitude means overflow:
    // "1e400" gives infinity with ErrRange, while "1e-400" gives zero without an error.
    if (MagnitudeOf(mantissa, exponent) > 0) {
      return {neg ? -kInf : kInf, NumError("ParseFloat", s, ErrRange())};
    }
    d = 0;  // underflow reads as zero
  } else if (ec != std::errc() || ptr != body.data() + body.size()) {
    return syntax();
  }
  // Negating after conversion turns "-0" into negative zero.
  return {neg ? -d : d, nullptr};
}

}  // namespace tarnwick::conf
