/*
 * Tests frame encoding and decoding against MemoryConnection, which records written bytes and
 * serves given input with options for short reads and injected errors. A frame is a 32-bit data
 * type sent low byte first, a 32-bit body length, then a JSON body. The hand-built Frame and
 * Header helpers give expected bytes without going through Write. The tests cover Write's exact
 * output and failure messages, a round trip through Read, and Read's handling of split input and
 * bad headers, lengths and bodies. They also check how many input bytes each case leaves unread,
 * and readData filling a buffer across short reads.
 */
#include "plugin/comms/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "plugin/comms/memory_connection.h"

namespace tarnwick::comms {
namespace {

// A frame with `type` and `body`, built by hand.
std::string Frame(std::uint32_t type, std::string_view body) {
  // Each value goes out as four bytes, low byte first, so a body length of 18 becomes 12 00 00 00
  // in hex.
  std::string out;
  for (std::uint32_t v : {type, static_cast<std::uint32_t>(body.size())}) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  out += body;
  return out;
}

std::string Header(std::uint32_t type, std::uint32_t length) {
  // Frame(v, "") begins with v's four bytes, so joining two such prefixes gives a header whose
  // length field need not match the body that follows.
  return Frame(type, "").substr(0, 4) + Frame(length, "").substr(0, 4);
}

// Encodes m into a fresh MemoryConnection and returns the bytes written; a failing Write is
// reported, but the test still compares whatever was written.
template <class R>
std::string Written(const R& m) {
  MemoryConnection conn;
  const error::Error err = Write(conn, m);
  EXPECT_EQ(err, nullptr) << error::Text(err);
  return conn.Written();
}

TEST(FrameTest, WriteSendsHeaderAndBodyAsOneFrame) {
  struct Case {
    std::string name;
    std::string got;
    std::string want;
  };
  const std::string registered =
      R"({"id":1,"type":3,"name":"TARNWICK","metrics":["tarnwick.check",)"
      R"("Return Azure Arc connectivity status as JSON.","tarnwick.show",)"
      R"("Return Azure Arc agent status/config as JSON."],"interfaces":3})";
  // In the first case the header is data type 1 and length 0x12, which is 18, the size of
  // {"id":3,"type":10}; that body has no error member even though the response was given an empty
  // one.
  const Case cases[] = {
      {"validate response", Written(ValidateResponse{{3, ValidateResponseType}, ""}),
       std::string("\x01\x00\x00\x00\x12\x00\x00\x00", 8) + R"({"id":3,"type":10})"},
      {"register response",
       Written(RegisterResponse{{1, RegisterResponseType},
                                "TARNWICK",
                                {"tarnwick.check", "Return Azure Arc connectivity status as JSON.",
                                 "tarnwick.show", "Return Azure Arc agent status/config as JSON."},
                                3,
                                ""}),
       Frame(JSONDataType, registered)},
      {"log request", Written(LogRequest{{0, LogRequestType}, 5, ""}),
       Frame(JSONDataType, R"({"id":0,"type":1,"severity":5,"message":""})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
    // Past the eight header bytes, each body must also be JSON that an independent parser accepts.
    EXPECT_TRUE(nlohmann::json::accept(c.got.substr(kFrameHeaderSize)));
  }
}

TEST(FrameTest, WriteFailures) {
  // RawText gives the lower-case chain text, while Text gives the capitalised form ending in a
  // full stop, as the kinds test below shows.
  MemoryConnection closed("", MemoryOptions{.writeError = error::Plain("write: broken pipe")});
  EXPECT_EQ(errs::RawText(Write(closed, Common{1, StartRequestType})),
            "failed to write data body: write: broken pipe");

  MemoryConnection conn;
  // NaN has no JSON form, so marshalling fails before anything is sent; the empty Written() proves
  // no partial frame went out.
  const ValidateRequest unencodable{{2, ValidateRequestType}, types::JsonValue(std::nan(""))};
  EXPECT_EQ(errs::RawText(Write(conn, unencodable)),
            "failed to marshal request: json: unsupported value: NaN");
  EXPECT_EQ(conn.Written(), "");
}

TEST(FrameTest, ReadsWhatWriteSends) {
  MemoryConnection out;
  ASSERT_EQ(Write(out, ExportRequest{{9, ExportRequestType}, "tarnwick.check", {}, 3}), nullptr);
  // Feeds the encoded bytes back in, so Read must recover the id, type and body that Write
  // produced.
  MemoryConnection in(out.Written());
  ReadResult r = Read(in);
  ASSERT_EQ(r.err, nullptr) << error::Text(r.err);
  EXPECT_EQ(r.id, 9u);
  EXPECT_EQ(r.type, ExportRequestType);
  ExportRequest back;
  ASSERT_EQ(Unmarshal(r.body, back), nullptr);
  EXPECT_EQ(back.Key, "tarnwick.check");
}

TEST(FrameTest, ReadFrames) {
  // Member names in upper case plus an unknown member still yield id 5 and type 6, so id and type
  // match names regardless of case and extra members are ignored.
  const std::string body = R"({"ID":5,"TYPE":6,"extra":true})";
  const std::string frame = Frame(JSONDataType, body);
  const std::string next = Frame(JSONDataType, R"({"id":7,"type":5})");
  struct Case {
    std::string name;
    std::string input;
    MemoryOptions options;
    std::uint32_t wantId;
    std::uint32_t wantType;
    std::string wantBody;
    std::size_t wantLeft;  // input bytes left unread
  };
  // The second case shows Read consumes exactly one frame; maxRead 1 makes every read return a
  // single byte; a null body yields id and type zero.
  const Case cases[] = {
      {"one frame", frame, {}, 5, 6, body, 0},
      {"no further than its frame", frame + next, {}, 5, 6, body, next.size()},
      {"byte by byte", frame, {.maxRead = 1}, 5, 6, body, 0},
      {"body null", Frame(JSONDataType, "null"), {}, 0, 0, "null", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryConnection conn(c.input, c.options);
    ReadResult r = Read(conn);
    ASSERT_EQ(r.err, nullptr) << error::Text(r.err);
    EXPECT_EQ(r.id, c.wantId);
    EXPECT_EQ(r.type, c.wantType);
    EXPECT_EQ(r.body, c.wantBody);
    EXPECT_EQ(conn.Remaining(), c.wantLeft);
  }
}

TEST(FrameTest, ReadFailures) {
  const std::string body = R"({"id":5,"type":6})";
  const std::string frame = Frame(JSONDataType, body);
  struct Case {
    std::string name;
    std::string input;
    MemoryOptions options;
    std::string wantErr;   // raw text of the chain
    std::size_t wantLeft;  // input bytes left unread
  };
  // A wrong data type is refused right after the four type bytes, leaving length and body,
  // body.size()+4 bytes, unread. The length is taken as a signed 32-bit value: 0x80000000 reads as
  // -2147483648 and 0xFFFFFFFF as -1. Both are refused after the eight header bytes, before any
  // body byte is taken.
  const Case cases[] = {
      {"end between frames", "", {}, "failed to read type header: EOF", 0},
      {"end in type header", frame.substr(0, 3), {}, "failed to read type header: EOF", 0},
      {"other failure in type header",
       "",
       {.endError = error::Plain("read: connection reset by peer")},
       "failed to read type header: read: connection reset by peer",
       0},
      {"data type 2", Frame(2, body), {}, "only json data type (1) is supported", body.size() + 4},
      {"data type 0", Frame(0, body), {}, "only json data type (1) is supported", body.size() + 4},
      {"end in length header", frame.substr(0, 6), {}, "failed to read data header: EOF", 0},
      {"end in body", frame.substr(0, frame.size() - 1), {}, "failed to read data body: EOF", 0},
      {"end delivered with the last bytes",
       frame,
       {.errorWithLastBytes = true},
       "failed to read data body: EOF",
       0},
      {"length with top bit set",
       Header(JSONDataType, 0x80000000u) + body,
       {},
       "failed to read data body: invalid data length -2147483648",
       body.size()},
      {"length of all ones",
       Header(JSONDataType, 0xFFFFFFFFu),
       {},
       "failed to read data body: invalid data length -1",
       0},
      {"empty body",
       Frame(JSONDataType, ""),
       {},
       "failed to unmarshal data body: unexpected end of JSON input",
       0},
      {"negative id",
       Frame(JSONDataType, R"({"id":-1})"),
       {},
       R"(failed to unmarshal data body: json: cannot unmarshal number -1 into field "id" of type uint32)",
       0},
      {"fractional id",
       Frame(JSONDataType, R"({"id":1.5})"),
       {},
       R"(failed to unmarshal data body: json: cannot unmarshal number 1.5 into field "id" of type uint32)",
       0},
      {"type as text",
       Frame(JSONDataType, R"({"type":"6"})"),
       {},
       R"(failed to unmarshal data body: json: cannot unmarshal string into field "type" of type uint32)",
       0},
      {"body not an object",
       Frame(JSONDataType, "[]"),
       {},
       "failed to unmarshal data body: json: cannot unmarshal array into a message record",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryConnection conn(c.input, c.options);
    ReadResult r = Read(conn);
    EXPECT_EQ(errs::RawText(r.err), c.wantErr);
    EXPECT_EQ(conn.Remaining(), c.wantLeft);
  }
}

TEST(FrameTest, ReadErrorsKeepTheirKindsAndCauses) {
  MemoryConnection empty;
  // EOF keeps its identity through the wrapping, so error::Is finds it in the chain.
  const error::Error eof = Read(empty).err;
  EXPECT_TRUE(error::Is(eof, error::ErrEOF()));
  EXPECT_EQ(error::Text(eof), "Failed to read type header: EOF.");

  MemoryConnection wrongType(Frame(2, "{}"));
  const error::Error plain = Read(wrongType).err;
  // The wrong-data-type error is plain and has no cause to unwrap.
  EXPECT_EQ(error::Unwrap(plain), nullptr);
  EXPECT_EQ(error::Text(plain), "Only json data type (1) is supported.");
}

TEST(FrameTest, ReadDataStopsAtTheFirstError) {
  // With at most two bytes per read, readData loops until the four-byte buffer is full. The second
  // call gets only "ef" and then end of input, and returns an error that is EOF.
  MemoryConnection conn("abcdef", {.maxRead = 2});
  char buf[4];
  ASSERT_EQ(readData(conn, buf), nullptr);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  EXPECT_TRUE(error::Is(readData(conn, buf), error::ErrEOF()));
}

}  // namespace
}  // namespace tarnwick::comms
