// The JSON writer of the wire protocol. It appends compact JSON to a
// caller's buffer, so that a frame's body is encoded in one pass straight
// behind its header.
//
// Text is written with the agent's escaping: \" and \\; \b \f \n \r \t;
// every other byte below 0x20 as \u00XX (lower-case hex); <, > and & as
// \u003c, \u003e and \u0026; U+2028 and U+2029 as \u2028 and \u2029; every
// byte that is not part of well-formed UTF-8 as \ufffd. Everything else, /
// and DEL among it, goes out as it is.
//
// Thread-safe: pure functions.
#ifndef TARNWICK_PLUGIN_COMMS_JSON_WRITER_H_
#define TARNWICK_PLUGIN_COMMS_JSON_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "error/error.h"
#include "types/json_value.h"

namespace tarnwick::comms {

// Appends `text` as a JSON string, quotes included.
void AppendString(std::string& out, std::string_view text);

// Room AppendString takes for a text of `n` bytes while it works; with that
// much capacity free it allocates nothing unless escapes add more than a
// quarter to the text's length (JSON text, with its quotes and line breaks,
// typically adds a sixth).
constexpr std::size_t StringRoom(std::size_t n) { return n + n / 4 + 64; }

// Appends `v` in decimal.
void AppendUint(std::string& out, std::uint64_t v);
void AppendInt(std::string& out, std::int64_t v);

// Appends `v` in its shortest form that reads back to the same double:
// plain decimal notation, or exponent notation below 1e-6 and from 1e21 on
// (1e-7, 1e+21). NaN and the infinities have no JSON form and fail.
[[nodiscard]] error::Error AppendNumber(std::string& out, double v);

// Appends `v`: objects with their keys in byte order, null for the null
// kind. Fails only on a number without JSON form; `out` then holds a partial
// text.
[[nodiscard]] error::Error AppendValue(std::string& out, const types::JsonValue& v);

}  // namespace tarnwick::comms

#endif  // TARNWICK_PLUGIN_COMMS_JSON_WRITER_H_
