// Decodes the input as every message record and as a generic JSON value.
// Whatever decodes must encode, decode again to an equal value, and encode
// again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "check.h"
#include "plugin/comms/json_reader.h"
#include "plugin/comms/json_writer.h"
#include "plugin/comms/messages.h"

namespace {

using namespace tarnwick;

using fuzz::Check;

// Input that does not decode is skipped; a success must encode, decode to an equal record and
// encode to the same bytes again, so encoding is stable after one pass though not bound to match
// the input.
template <class R>
void RoundTrip(std::string_view input) {
  R first;
  if (comms::Unmarshal(input, first)) return;
  std::string body;
  Check(comms::Marshal(first, body) == nullptr);
  R second;
  Check(comms::Unmarshal(body, second) == nullptr);
  Check(second == first);
  std::string again;
  Check(comms::Marshal(second, again) == nullptr);
  Check(again == body);
}

// The same round trip for a generic JSON value, through ParseValue and AppendValue.
void RoundTripValue(std::string_view input) {
  types::JsonValue first;
  if (comms::ParseValue(input, first)) return;
  std::string text;
  Check(comms::AppendValue(text, first) == nullptr);
  types::JsonValue second;
  Check(comms::ParseValue(text, second) == nullptr);
  Check(second == first);
  std::string again;
  Check(comms::AppendValue(again, second) == nullptr);
  Check(again == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Each record type tries the same input on its own; one failing to decode does not stop the
  // others.
  RoundTrip<comms::Common>(input);
  RoundTrip<comms::LogRequest>(input);
  RoundTrip<comms::RegisterRequest>(input);
  RoundTrip<comms::RegisterResponse>(input);
  RoundTrip<comms::ValidateRequest>(input);
  RoundTrip<comms::ValidateResponse>(input);
  RoundTrip<comms::ConfigureRequest>(input);
  RoundTrip<comms::ExportRequest>(input);
  RoundTrip<comms::ExportResponse>(input);
  RoundTripValue(input);
  return 0;
}
