/*
 * Checks Base64Decode against reference vectors from a data file, each with an input, a success
 * flag, and either the hex output or the exact error text. Also checks that Base64Encode output
 * decodes back unchanged.
 */
#include "conf/base64.h"

#include <gtest/gtest.h>

#include "support/vectors.h"

namespace tarnwick::conf {
namespace {

TEST(Base64Test, DecodesReferenceVectors) {
  for (const auto& v : tarnwick::testing::LoadVectors("base64_decode.jsonl")) {
    const std::string in = v["in"].get<std::string>();
    SCOPED_TRACE(v.dump());
    const DecodeResult r = Base64Decode(in);
    if (v["ok"].get<bool>()) {
      // The streamed message is evaluated only when the assertion fails, that is, when r.err is
      // non-null.
      ASSERT_EQ(r.err, nullptr) << r.err->Error();
      EXPECT_EQ(tarnwick::testing::ToHex(r.bytes), v["out_hex"].get<std::string>());
    } else {
      ASSERT_NE(r.err, nullptr);
      EXPECT_EQ(r.err->Error(), v["err"].get<std::string>());
    }
  }
}

TEST(Base64Test, EncodeRoundTripsEveryByteAndLength) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (std::size_t len = 0; len <= 7; ++len) {
    SCOPED_TRACE(len);
    // Lengths 0 to 7 cover every remainder modulo 3 and so every padding case; the encoded text
    // must still be a multiple of four long.
    const std::string bytes = all.substr(250 - len, len);
    const std::string text = Base64Encode(bytes);
    EXPECT_EQ(text.size() % 4, 0u);
    const DecodeResult r = Base64Decode(text);
    ASSERT_EQ(r.err, nullptr);
    EXPECT_EQ(r.bytes, bytes);
  }
  EXPECT_EQ(Base64Decode(Base64Encode(all)).bytes, all);
  EXPECT_EQ(Base64Encode("/usr/bin/azcmagent"), "L3Vzci9iaW4vYXpjbWFnZW50");
}

}  // namespace
}  // namespace tarnwick::conf
