// The JSON reader of the wire protocol: a cursor over one JSON text. The
// message records' field tables (messages.cc) drive it token by token; it
// also reads values of any shape into a generic JSON value.
//
// Syntax is strict JSON (RFC 8259): white space is blank, tab, line feed and
// carriage return; no trailing commas, comments or leading zeros. Strings
// have their escapes decoded, surrogate pairs included; every byte that is
// not part of well-formed UTF-8, and every unpaired surrogate escape, becomes
// U+FFFD. Containers may nest kMaxDepth deep; deeper input fails. Values of
// any shape are read without recursion, and the cap keeps what they become
// shallow enough for the code that destroys, compares and walks them
// recursively, on any thread and in sanitizer builds. The agent's bodies and
// option trees are a few levels deep.
//
// Errors are values; their texts name what was wrong and where it stood in
// the text. After an error the cursor's position is unspecified.
//
// Thread-compatible: one Reader per text and thread.
#ifndef TARNWICK_PLUGIN_COMMS_JSON_READER_H_
#define TARNWICK_PLUGIN_COMMS_JSON_READER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "error/error.h"
#include "types/json_value.h"

namespace tarnwick::comms {

class Reader {
 public:
  static constexpr int kMaxDepth = 1000;

  // The kind of a value, told by its first byte.
  enum class Kind { kObject, kArray, kString, kNumber, kBool, kNull };

  // `text` must outlive the reader.
  explicit Reader(std::string_view text) : text_(text) {}

  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Skips white space and tells the kind of the value that starts there,
  // without consuming it. Fails at the end of the text or on a byte that
  // starts no value.
  [[nodiscard]] error::Error Peek(Kind& kind);

  // Each of these consumes one value of its kind.
  // REQUIRES: Peek() has just reported that kind.
  [[nodiscard]] error::Error ReadNull();
  [[nodiscard]] error::Error ReadBool(bool& out);
  [[nodiscard]] error::Error ReadString(std::string& out);
  // `literal` views the number's text inside the input, checked against the
  // JSON number grammar.
  [[nodiscard]] error::Error ReadNumber(std::string_view& literal);

  // Objects: BeginObject consumes "{"; each NextKey then reads one member's
  // key and its colon (`found` true), or consumes the closing "}" (`found`
  // false). The member's value is read before the next NextKey.
  // REQUIRES for BeginObject: Peek() has just reported kObject.
  [[nodiscard]] error::Error BeginObject();
  [[nodiscard]] error::Error NextKey(bool& found, std::string& key);

  // Arrays, in the same manner: NextElement tells whether another element
  // follows (then read it) or consumes the closing "]".
  [[nodiscard]] error::Error BeginArray();
  [[nodiscard]] error::Error NextElement(bool& found);

  // Reads one value of any shape (Peek not needed). Numbers become doubles,
  // rounded correctly; a number beyond the double range fails.
  [[nodiscard]] error::Error ReadValue(types::JsonValue& out);

  // Consumes one value of any shape, checking its syntax only: a number
  // too large for a double is skipped like any other.
  [[nodiscard]] error::Error Skip();

  // Succeeds when only white space remains.
  [[nodiscard]] error::Error End();

  // Byte offset of the cursor in the text.
  std::size_t offset() const { return pos_; }

 private:
  // Reads a value of any shape into `out`, or only checks it when `out` is null.
  error::Error readAny(types::JsonValue* out);
  // Reads a string, number, boolean or null into `value`, or only checks
  // it when `value` is null.
  // REQUIRES: Peek() has just reported `kind`, which is none of the two
  // containers.
  error::Error readScalar(Kind kind, types::JsonValue* value);
  // Finds the quote that closes the string whose content starts at the
  // cursor: `close` is its offset. Fails at the end of the text.
  error::Error findClose(std::size_t& close);
  // Decodes the escape at the cursor to `d` and moves both past it.
  error::Error decodeEscape(char*& d);
  // Consumes a string, checking its syntax only.
  // REQUIRES: text_[pos_] is its opening quote.
  error::Error skipString();
  // Decodes the escape at the cursor into out[0..len), at most 4 bytes,
  // fewer than the escape takes in the text.
  error::Error readEscape(char* out, std::size_t& len);
  error::Error expectLiteral(std::string_view word);
  void skipSpace();
  error::Error unexpected(std::string_view context) const;
  error::Error endOfInput() const;

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;           // containers open at the cursor
  bool afterOpen_ = false;  // the last token was "{" or "[": no comma may follow
};

// Decodes `text`, which must hold exactly one JSON value, into `out`.
[[nodiscard]] error::Error ParseValue(std::string_view text, types::JsonValue& out);

// Convert a literal that ReadNumber accepted; false when it does not fit.
// Integers must be written without fraction or exponent and lie in range,
// unsigned ones also without sign ("-0" included). A double beyond the
// largest magnitude does not fit; one too small to represent reads as zero.
bool ParseUint32(std::string_view literal, std::uint32_t& out);
bool ParseInt64(std::string_view literal, std::int64_t& out);
bool ParseDouble(std::string_view literal, double& out);

}  // namespace tarnwick::comms

#endif  // TARNWICK_PLUGIN_COMMS_JSON_READER_H_
