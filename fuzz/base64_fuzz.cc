// Decodes the fuzz input as base64 the way option values arrive, and
// encodes it too: decoding never reads past the text, what it decodes is
// never longer than three bytes per four symbols, a success re-encodes and
// decodes to the same bytes, a failure names a position inside the text,
// and every encoding decodes back to its input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "check.h"
#include "conf/base64.h"

using tarnwick::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnwick;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const conf::DecodeResult d = conf::Base64Decode(input);
  std::size_t symbols = 0;  // what is left once line ends are skipped
  for (char c : input) symbols += (c != '\r' && c != '\n') ? 1 : 0;
  Check(d.bytes.size() <= symbols / 4 * 3 + 2);
  if (d.err) {
    const std::string text = d.err->Error();
    constexpr std::string_view kPrefix = "illegal base64 data at input byte ";
    Check(text.compare(0, kPrefix.size(), kPrefix) == 0);
    const std::string pos = text.substr(kPrefix.size());
    Check(!pos.empty() && pos.find_first_not_of("0123456789") == std::string::npos);
    Check(std::stoull(pos) <= size);
  } else {
    Check(symbols % 4 == 0);
    const conf::DecodeResult again = conf::Base64Decode(conf::Base64Encode(d.bytes));
    Check(!again.err && again.bytes == d.bytes);
  }

  const std::string encoded = conf::Base64Encode(input);
  Check(encoded.size() == (size + 2) / 3 * 4);
  const conf::DecodeResult back = conf::Base64Decode(encoded);
  Check(!back.err && back.bytes == input);
  return 0;
}
