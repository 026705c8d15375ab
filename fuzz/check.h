// Check: the assertion of the fuzz targets. A false condition aborts, which
// libFuzzer reports as a crash together with the input that caused it.
#ifndef TARNWICK_FUZZ_CHECK_H_
#define TARNWICK_FUZZ_CHECK_H_

#include <cstdlib>

namespace tarnwick::fuzz {

inline void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace tarnwick::fuzz

#endif  // TARNWICK_FUZZ_CHECK_H_
