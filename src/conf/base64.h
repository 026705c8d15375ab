// Base64 in the standard alphabet ("+" and "/"), padded with "=" to a
// multiple of four characters, as option values travel in the JSON form of
// a configuration tree. The decoder skips carriage returns and line feeds
// anywhere in the text; any other stray byte, a missing or misplaced pad or
// data after the padding fails with "illegal base64 data at input byte N",
// N counting from 0.
//
// Thread-safe: pure functions.
#ifndef TARNWICK_CONF_BASE64_H_
#define TARNWICK_CONF_BASE64_H_

#include <string>
#include <string_view>

#include "error/error.h"

namespace tarnwick::conf {

struct DecodeResult {
  std::string bytes;  // what was decoded before any error
  error::Error err;
};

DecodeResult Base64Decode(std::string_view text);

std::string Base64Encode(std::string_view bytes);

}  // namespace tarnwick::conf

#endif  // TARNWICK_CONF_BASE64_H_
