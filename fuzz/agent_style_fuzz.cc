// Brings the fuzz input to the agent's style, as every error text of the
// two own kinds is: the result is valid UTF-8, empty only for a text of
// white space alone, else ends with one full stop; applying the rule again
// changes nothing; and a wrapped chain reads as the whole chain brought to
// style once, whatever the inner message holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "check.h"
#include "errs/errors.h"
#include "types/utf8.h"

using tarnwick::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnwick;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string out = errs::agentErrorString(input);
  Check(types::ValidUTF8(out));
  if (!out.empty()) {
    Check(out.back() == '.');
    // Already in style: nothing left to trim, to capitalise or to add.
    Check(errs::agentErrorString(out) == out);
  }
  // Every invalid byte becomes three, the full stop may be added.
  Check(out.size() <= 3 * size + 1);

  // The plain kind renders its message through the rule; a wrap renders the
  // joined raw texts through it once, the inner message left as it was.
  const std::size_t cut = input.find('\0');
  const std::string_view outer = input.substr(0, cut);
  const std::string_view inner =
      cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
  Check(errs::New(std::string(input))->Error() == out);
  const error::Error chain = errs::Wrap(errs::New(std::string(inner)), std::string(outer));
  Check(chain->Error() == errs::agentErrorString(std::string(outer) + ": " + std::string(inner)));
  return 0;
}
