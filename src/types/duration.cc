#include "types/duration.h"

#include <limits>

namespace tarnwick::types {

Duration Duration::Seconds(std::int64_t seconds) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  if (seconds > kMax / kSecond) return {kMax};
  if (seconds < kMin / kSecond) return {kMin};
  return {seconds * kSecond};
}

namespace {

// Writes v / 10^prec into the tail of buf[0..w) with the fraction's trailing
// zeros dropped (and the point with them); returns the new start and v / 10^prec.
std::size_t FormatFrac(char* buf, std::size_t w, std::uint64_t v, int prec, std::uint64_t* rest) {
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    const auto digit = static_cast<char>(v % 10);
    print = print || digit != 0;
    if (print) buf[--w] = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) buf[--w] = '.';
  *rest = v;
  return w;
}

std::size_t FormatInt(char* buf, std::size_t w, std::uint64_t v) {
  if (v == 0) {
    buf[--w] = '0';
    return w;
  }
  while (v > 0) {
    buf[--w] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return w;
}

}  // namespace

std::string Duration::String() const {
  char buf[32];
  std::size_t w = sizeof buf;
  const bool neg = ns < 0;
  std::uint64_t u =
      neg ? std::uint64_t{0} - static_cast<std::uint64_t>(ns) : static_cast<std::uint64_t>(ns);
  if (u < static_cast<std::uint64_t>(kSecond)) {
    // Below one second: a single unit with a fraction.
    int prec = 0;
    buf[--w] = 's';
    --w;
    if (u == 0) {
      return "0s";
    } else if (u < 1000) {
      prec = 0;
      buf[w] = 'n';
    } else if (u < 1'000'000) {
      prec = 3;
      // "µ" is two bytes in UTF-8; the 'n'/'m' slot holds its second byte.
      buf[w] = static_cast<char>(0xB5);
      buf[--w] = static_cast<char>(0xC2);
    } else {
      prec = 6;
      buf[w] = 'm';
    }
    w = FormatFrac(buf, w, u, prec, &u);
    w = FormatInt(buf, w, u);
  } else {
    buf[--w] = 's';
    w = FormatFrac(buf, w, u, 9, &u);
    w = FormatInt(buf, w, u % 60);  // whole seconds
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      w = FormatInt(buf, w, u % 60);
      u /= 60;
      if (u > 0) {
        buf[--w] = 'h';
        w = FormatInt(buf, w, u);
      }
    }
  }
  if (neg) buf[--w] = '-';
  return std::string(buf + w, sizeof buf - w);
}

}  // namespace tarnwick::types
