// Formats a fuzzed format text with a fuzzed list of arguments of every
// kind the system passes (text, signed and unsigned integers, bytes,
// floating point, booleans, errors present and absent, lists of text,
// durations, JSON values present and absent). Checks that formatting ends
// without a fault, that the result is valid UTF-8 whenever the format and
// every text given are, that fixed-point numbers are never cut short, and
// that an error made by formatting carries exactly the formatted text.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "check.h"
#include "errs/errors.h"
#include "fmt/format.h"
#include "types/duration.h"
#include "types/json_value.h"
#include "types/utf8.h"

namespace {

using namespace tarnwick;

using fuzz::Check;

// Widths and precisions are honoured up to a million each; a format that
// asks for more than a few of those only measures the allocator.
bool AsksTooMuch(std::string_view format) {
  std::uint64_t total = 0;
  std::uint64_t run = 0;
  for (char c : format) {
    if (c >= '0' && c <= '9') {
      run = std::min<std::uint64_t>(run * 10 + static_cast<unsigned>(c - '0'), 1'000'000);
    } else {
      total += run;
      run = 0;
    }
  }
  return total + run > (1u << 20);
}

// Everything the arguments refer to, kept alive while they are used.
struct Store {
  std::deque<std::string> texts;
  std::deque<std::vector<std::string>> lists;
  std::deque<types::JsonValue> jsons;
  bool allValid = true;  // every text handed out is valid UTF-8

  const std::string& Text(FuzzedDataProvider& in) {
    texts.push_back(in.ConsumeRandomLengthString(64));
    allValid = allValid && types::ValidUTF8(texts.back());
    return texts.back();
  }

  types::JsonValue Json(FuzzedDataProvider& in, int depth) {
    switch (in.ConsumeIntegralInRange(0, depth > 3 ? 3 : 5)) {
      case 0: return types::JsonValue();
      case 1: return types::JsonValue(in.ConsumeBool());
      case 2: return types::JsonValue(in.ConsumeFloatingPoint<double>());
      case 3: return types::JsonValue(Text(in));
      case 4: {
        types::JsonValue::Array a;
        for (int n = in.ConsumeIntegralInRange(0, 3); n > 0; --n) a.push_back(Json(in, depth + 1));
        return types::JsonValue(std::move(a));
      }
      default: {
        types::JsonValue::Object o;
        for (int n = in.ConsumeIntegralInRange(0, 3); n > 0; --n) {
          const std::string key = Text(in);
          o.emplace(key, Json(in, depth + 1));
        }
        return types::JsonValue(std::move(o));
      }
    }
  }

  fmt::Arg Arg(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 13)) {
      case 0: return fmt::Arg(Text(in));
      case 1: return fmt::Arg(in.ConsumeIntegral<std::int64_t>());
      case 2: return fmt::Arg(in.ConsumeIntegral<std::uint64_t>());
      case 3: return fmt::Arg(in.ConsumeIntegral<std::uint32_t>());
      case 4: return fmt::Arg(static_cast<char>(in.ConsumeIntegral<std::uint8_t>()));
      case 5: {
        const double special[] = {NAN, INFINITY, -INFINITY, -0.0, 1e308, 5e-324};
        return in.ConsumeBool() ? fmt::Arg(special[in.ConsumeIntegralInRange(0, 5)])
                                : fmt::Arg(in.ConsumeFloatingPoint<double>());
      }
      case 6: return fmt::Arg(in.ConsumeBool());
      case 7: return fmt::Arg(error::Error());
      case 8: {
        // An own error (its text brought to style), perhaps wrapping
        // another, or one kept as formatted.
        const std::string& msg = Text(in);
        switch (in.ConsumeIntegralInRange(0, 2)) {
          case 0: return fmt::Arg(errs::New(msg));
          case 1: return fmt::Arg(errs::Wrap(errs::New(Text(in)), msg));
          default: return fmt::Arg(fmt::Errorf("%s", msg));
        }
      }
      case 9: {
        lists.emplace_back();
        for (int n = in.ConsumeIntegralInRange(0, 4); n > 0; --n) lists.back().push_back(Text(in));
        return fmt::Arg(lists.back());
      }
      case 10: return fmt::Arg(types::Duration{in.ConsumeIntegral<std::int64_t>()});
      case 11: return fmt::Arg(static_cast<const types::JsonValue*>(nullptr));
      case 12: jsons.push_back(Json(in, 0)); return fmt::Arg(jsons.back());
      default: return fmt::Arg(in.ConsumeIntegral<std::int32_t>());
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string format = in.ConsumeRandomLengthString(256);
  if (AsksTooMuch(format)) return 0;
  Store store;
  std::vector<fmt::Arg> args;
  for (int n = in.ConsumeIntegralInRange(0, 6); n > 0; --n) args.push_back(store.Arg(in));

  const std::string out = fmt::Format(format, args);
  if (store.allValid && types::ValidUTF8(format)) Check(types::ValidUTF8(out));
  Check(fmt::FormatError(format, args)->Error() == out);

  // One number in fixed point with the fuzzed precision comes out whole.
  const double d = in.ConsumeFloatingPoint<double>();
  const int prec = in.ConsumeIntegralInRange(0, 300);
  if (std::isfinite(d)) {
    const std::string fixed = fmt::Sprintf("%." + std::to_string(prec) + "f", d);
    Check(static_cast<int>(fixed.size()) == std::snprintf(nullptr, 0, "%.*f", prec, d));
  }
  return 0;
}
