#include "plugin/comms/frame.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "fmt/format.h"

namespace tarnwick::comms {
namespace {

void putUint32(char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t getUint32(const char* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

}  // namespace

error::Error writeFrame(Connection& conn, std::string& frame) {
  // Lengths of 2^32 bytes and more are not representable; the agent cannot
  // take bodies that large anyway and nothing here produces them.
  putUint32(frame.data(), JSONDataType);
  putUint32(frame.data() + 4, static_cast<std::uint32_t>(frame.size() - kFrameHeaderSize));
  if (error::Error err = conn.Write(frame))
    return errs::Wrap(std::move(err), "failed to write data body");
  return nullptr;
}

error::Error readData(Connection& conn, std::span<char> buf) {
  std::size_t filled = 0;
  while (filled < buf.size()) {
    IOResult r = conn.Read(buf.subspan(filled));
    filled += r.n;
    if (r.err) return r.err;
  }
  return nullptr;
}

ReadResult Read(Connection& conn) {
  ReadResult res;
  char header[4];
  if (error::Error err = readData(conn, header)) {
    res.err = errs::Wrap(std::move(err), "failed to read type header");
    return res;
  }
  if (getUint32(header) != JSONDataType) {
    res.err = errs::Errorf("only json data type (%d) is supported", JSONDataType);
    return res;
  }
  if (error::Error err = readData(conn, header)) {
    res.err = errs::Wrap(std::move(err), "failed to read data header");
    return res;
  }
  const auto length = static_cast<std::int32_t>(getUint32(header));
  if (length < 0) {
    res.err = errs::Wrap(error::Plain(fmt::Sprintf("invalid data length %d", length)),
                         "failed to read data body");
    return res;
  }
  // The body is allocated once, at its announced length, but filled (and
  // so committed) only as its bytes arrive: a length announced and never
  // sent costs address space, not memory.
  const auto total = static_cast<std::size_t>(length);
  try {
    res.body.reserve(total);
  } catch (const std::bad_alloc&) {
    res.err = errs::Wrap(error::Plain("out of memory"), "failed to read data body");
    return res;
  }
  constexpr std::size_t kFillStep = std::size_t{1} << 20;
  while (res.body.size() < total) {
    const std::size_t have = res.body.size();
    res.body.resize(std::min(total, have + kFillStep));  // within the capacity reserved
    if (error::Error err = readData(conn, std::span<char>(res.body).subspan(have))) {
      res.body.clear();
      res.err = errs::Wrap(std::move(err), "failed to read data body");
      return res;
    }
  }
  Common common;
  if (error::Error err = Unmarshal(res.body, common)) {
    res.err = errs::Wrap(std::move(err), "failed to unmarshal data body");
    return res;
  }
  res.id = common.Id;
  res.type = common.Type;
  return res;
}

}  // namespace tarnwick::comms
