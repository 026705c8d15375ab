// Reads frames from an in-memory stream until the first error: every frame
// read consumes exactly its own bytes and carries the id and type of its
// body, every request record decodes from it or fails with a text, and
// every failure is an error value. frame_read_fuzz.dict brings numbers at
// and beyond the double range and nested members no record takes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "check.h"
#include "plugin/comms/frame.h"
#include "plugin/comms/memory_connection.h"
#include "plugin/comms/messages.h"

namespace {

using namespace tarnwick;

std::uint32_t LittleEndian32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

using fuzz::Check;

template <class Record>
void DecodesOrFails(const std::string& body) {
  Record record;
  if (error::Error err = comms::Unmarshal(body, record)) Check(!err->Error().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // Reads of varying sizes exercise the filling of partial reads.
  comms::MemoryConnection conn(input, {.maxRead = 1 + size % 13});
  for (;;) {
    const std::size_t left = conn.Remaining();
    // A length far beyond the input would only make Read allocate that much
    // before failing at the end of the stream; stop short of it.
    if (left >= 8) {
      const std::size_t at = size - left;
      const auto length = static_cast<std::int32_t>(LittleEndian32(input, at + 4));
      if (LittleEndian32(input, at) == comms::JSONDataType && length > 0 &&
          static_cast<std::size_t>(length) > left - 8 + 64) {
        break;
      }
    }
    comms::ReadResult r = comms::Read(conn);
    if (r.err) {
      Check(!r.err->Error().empty());
      break;
    }
    Check(left - conn.Remaining() == comms::kFrameHeaderSize + r.body.size());
    comms::Common common;
    Check(comms::Unmarshal(r.body, common) == nullptr);
    Check(common.Id == r.id && common.Type == r.type);
    // The request records skip every member they do not take; whatever
    // those hold, decoding succeeds or fails with a text.
    DecodesOrFails<comms::RegisterRequest>(r.body);
    DecodesOrFails<comms::ValidateRequest>(r.body);
    DecodesOrFails<comms::ConfigureRequest>(r.body);
    DecodesOrFails<comms::ExportRequest>(r.body);
  }
  return 0;
}
