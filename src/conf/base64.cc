#include "conf/base64.h"

#include <array>
#include <cstdint>

namespace tarnwick::conf {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> MakeDecodeMap() {
  std::array<std::uint8_t, 256> m{};
  for (auto& v : m) v = kInvalid;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    m[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return m;
}

constexpr std::array<std::uint8_t, 256> kDecodeMap = MakeDecodeMap();

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

error::Error Corrupt(std::size_t pos) {
  return error::Plain("illegal base64 data at input byte " + std::to_string(pos));
}

// Decodes one quantum (up to four symbols) starting at `si`, appending its
// bytes to `out`. Returns the position after it, or sets `err`.
std::size_t DecodeQuantum(std::string_view src, std::size_t si, std::string& out,
                          error::Error& err) {
  std::uint8_t sym[4] = {0, 0, 0, 0};
  std::size_t have = 0;  // symbols of the quantum read so far
  while (have < 4) {
    if (si == src.size()) {
      // The text ended inside a quantum: the padding is missing. The
      // position reported is where the quantum began.
      if (have == 0) return si;
      err = Corrupt(si - have);
      return si;
    }
    const char in = src[si++];
    const std::uint8_t v = kDecodeMap[static_cast<unsigned char>(in)];
    if (v != kInvalid) {
      sym[have++] = v;
      continue;
    }
    if (IsLineEnd(in)) continue;
    if (in != '=') {
      err = Corrupt(si - 1);
      return si;
    }
    // Padding: only after two or three symbols.
    if (have < 2) {
      err = Corrupt(si - 1);
      return si;
    }
    if (have == 2) {
      // Two symbols need "==": find the second pad, skipping line ends.
      while (si < src.size() && IsLineEnd(src[si])) ++si;
      if (si == src.size()) {
        err = Corrupt(src.size());
        return si;
      }
      if (src[si] != '=') {
        err = Corrupt(si - 1);
        return si;
      }
      ++si;
    }
    // Nothing but line ends may follow the padding.
    while (si < src.size() && IsLineEnd(src[si])) ++si;
    if (si < src.size()) err = Corrupt(si);
    break;
  }
  const std::uint32_t val = std::uint32_t{sym[0]} << 18 | std::uint32_t{sym[1]} << 12 |
                            std::uint32_t{sym[2]} << 6 | sym[3];
  const char bytes[3] = {static_cast<char>(val >> 16), static_cast<char>(val >> 8),
                         static_cast<char>(val)};
  out.append(bytes, have - 1);
  return si;
}

}  // namespace

DecodeResult Base64Decode(std::string_view text) {
  DecodeResult r;
  r.bytes.reserve(text.size() / 4 * 3);
  std::size_t si = 0;
  while (si < text.size() && !r.err) si = DecodeQuantum(text, si, r.bytes, r.err);
  return r;
}

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16 |
                            std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8 |
                            static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(kAlphabet[v >> 18 & 0x3F]);
    out.push_back(kAlphabet[v >> 12 & 0x3F]);
    out.push_back(kAlphabet[v >> 6 & 0x3F]);
    out.push_back(kAlphabet[v & 0x3F]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t v = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
    if (rest == 2) v |= std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8;
    out.push_back(kAlphabet[v >> 18 & 0x3F]);
    out.push_back(kAlphabet[v >> 12 & 0x3F]);
    out.push_back(rest == 2 ? kAlphabet[v >> 6 & 0x3F] : '=');
    out.push_back('=');
  }
  return out;
}

}  // namespace tarnwick::conf
