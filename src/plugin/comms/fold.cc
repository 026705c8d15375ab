#include "plugin/comms/fold.h"

#include <unicode/uchar.h>

#include "types/utf8.h"

namespace tarnwick::comms {
namespace {

inline unsigned char LowerASCII(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

}  // namespace

bool EqualFold(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[j]);
    if (ca < 0x80 && cb < 0x80) {
      // ASCII folds to its lower case and nothing else folds to ASCII
      // from ASCII, so this is the whole rule for two ASCII bytes.
      if (LowerASCII(ca) != LowerASCII(cb)) return false;
      ++i;
      ++j;
      continue;
    }
    const types::DecodedRune ra = types::DecodeRune(a, i);
    const types::DecodedRune rb = types::DecodeRune(b, j);
    if (u_foldCase(static_cast<UChar32>(ra.rune), U_FOLD_CASE_DEFAULT) !=
        u_foldCase(static_cast<UChar32>(rb.rune), U_FOLD_CASE_DEFAULT)) {
      return false;
    }
    i += ra.size;
    j += rb.size;
  }
  return i == a.size() && j == b.size();
}

}  // namespace tarnwick::comms
