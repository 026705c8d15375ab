/*
 * Encodes message records to JSON objects and decodes them back, driven by one field table per
 * record that pairs each key with a member pointer. marshal sums a size hint, reserves it once,
 * and encodeObject then writes the fields in table order, dispatching on the member's type to an
 * encodeMember overload. unmarshal resets the record and accepts a top-level object or null;
 * readObject takes keys from the Reader, matches them with findField, and passes each value to the
 * readMember overload for the member's type. Keys with no field are skipped. In both directions,
 * allocation failure comes back as an "out of memory" error.
 */
#include "plugin/comms/messages.h"

#include <new>
#include <span>
#include <stdexcept>
#include <variant>

#include "fmt/format.h"
#include "plugin/comms/fold.h"
#include "plugin/comms/json_reader.h"
#include "plugin/comms/json_writer.h"

namespace tarnwick::comms {
namespace {

using plugin::GlobalOptions;
using Kind = Reader::Kind;

// One field of record R as the codec sees it: its key, whether it is left
// out of the encoding when empty, and where it lives. The kind of the member
// decides how its value is written and read.
template <class R>
struct Field {
  // The key written on output. On input, a key also matches it under case folding.
  std::string_view key;
  // When true, encodeObject drops the member entirely if isEmpty reports it empty; when false an
  // empty value is still written, as 0, "" or null.
  bool omitEmpty;
  // std::visit on this pointer picks the isEmpty, encodeMember and readMember overloads for the
  // member's type, so each alternative needs all three; sizeHint falls back to 24 bytes.
  std::variant<std::uint32_t R::*, std::int64_t R::*, std::string R::*,
               std::vector<std::string> R::*, std::optional<std::string> R::*,
               types::JsonValue R::*, std::optional<GlobalOptions> R::*>
      member;
};

// The field tables, in key order. The keys of Common come first in each.
const Field<Common> kCommonFields[] = {
    {"id", false, &Common::Id},
    {"type", false, &Common::Type},
};
// encodeObject writes the members in the order of this table.
const Field<LogRequest> kLogRequestFields[] = {
    {"id", false, &LogRequest::Id},
    {"type", false, &LogRequest::Type},
    {"severity", false, &LogRequest::Severity},
    {"message", false, &LogRequest::Message},
};
const Field<RegisterRequest> kRegisterRequestFields[] = {
    {"id", false, &RegisterRequest::Id},
    {"type", false, &RegisterRequest::Type},
    {"version", false, &RegisterRequest::ProtocolVersion},
};
// name is always written; metrics, interfaces and error are left out when empty, so an empty
// Metrics list is absent rather than null.
const Field<RegisterResponse> kRegisterResponseFields[] = {
    {"id", false, &RegisterResponse::Id},
    {"type", false, &RegisterResponse::Type},
    {"name", false, &RegisterResponse::Name},
    {"metrics", true, &RegisterResponse::Metrics},
    {"interfaces", true, &RegisterResponse::Interfaces},
    {"error", true, &RegisterResponse::Error},
};
const Field<ValidateRequest> kValidateRequestFields[] = {
    {"id", false, &ValidateRequest::Id},
    {"type", false, &ValidateRequest::Type},
    {"private_options", true, &ValidateRequest::PrivateOptions},
};
const Field<ValidateResponse> kValidateResponseFields[] = {
    {"id", false, &ValidateResponse::Id},
    {"type", false, &ValidateResponse::Type},
    {"error", true, &ValidateResponse::Error},
};
// global_options is not omitted: absent options go out as null, and present ones are written
// through kGlobalOptionsFields.
const Field<ConfigureRequest> kConfigureRequestFields[] = {
    {"id", false, &ConfigureRequest::Id},
    {"type", false, &ConfigureRequest::Type},
    {"global_options", false, &ConfigureRequest::GlobalOptions},
    {"private_options", true, &ConfigureRequest::PrivateOptions},
};
// timeout is written even when zero; parameters only when the list has elements.
const Field<ExportRequest> kExportRequestFields[] = {
    {"id", false, &ExportRequest::Id},           {"type", false, &ExportRequest::Type},
    {"key", false, &ExportRequest::Key},         {"parameters", true, &ExportRequest::Params},
    {"timeout", false, &ExportRequest::Timeout},
};
const Field<ExportResponse> kExportResponseFields[] = {
    {"id", false, &ExportResponse::Id},
    {"type", false, &ExportResponse::Type},
    {"value", true, &ExportResponse::Value},
    {"error", true, &ExportResponse::Error},
};
// The agent's global options, nested in a Configure Request.
const Field<GlobalOptions> kGlobalOptionsFields[] = {
    {"Timeout", false, &GlobalOptions::Timeout},
    {"SourceIP", false, &GlobalOptions::SourceIP},
};

// --- Writing ---

bool isEmpty(std::uint32_t v) { return v == 0; }
bool isEmpty(std::int64_t v) { return v == 0; }
bool isEmpty(const std::string& v) { return v.empty(); }
bool isEmpty(const std::vector<std::string>& v) { return v.empty(); }
bool isEmpty(const std::optional<std::string>& v) { return !v.has_value(); }
// A JsonValue counts as empty only when it is null; an empty object or array is still written.
bool isEmpty(const types::JsonValue& v) { return v.is_null(); }
bool isEmpty(const std::optional<GlobalOptions>& v) { return !v.has_value(); }

// Room a member takes while it is written, so that a body needs one
// allocation.
std::size_t sizeHint(const std::string& v) { return StringRoom(v.size()); }
// An absent text goes out as null, four bytes.
std::size_t sizeHint(const std::optional<std::string>& v) { return v ? StringRoom(v->size()) : 4; }
std::size_t sizeHint(const std::vector<std::string>& v) {
  // Two bytes for the brackets plus each element's room; the commas fit within the 64 spare bytes
  // StringRoom adds per element.
  std::size_t n = 2;
  for (const std::string& s : v) n += StringRoom(s.size());
  return n;
}
// A flat 24 bytes covers any 64-bit integer's decimal form (at most 20 characters); a large
// JsonValue just grows the string past the reservation.
template <class T>
std::size_t sizeHint(const T&) {
  return 24;
}

// Declared ahead because encodeMember for the nested options calls back into it.
template <class R>
error::Error encodeObject(std::string& out, const R& r, std::span<const Field<R>> fields);

error::Error encodeMember(std::string& out, std::uint32_t v) {
  AppendUint(out, v);
  return nullptr;
}
error::Error encodeMember(std::string& out, std::int64_t v) {
  AppendInt(out, v);
  return nullptr;
}
error::Error encodeMember(std::string& out, const std::string& v) {
  AppendString(out, v);
  return nullptr;
}
error::Error encodeMember(std::string& out, const std::vector<std::string>& v) {
  if (v.empty()) {
    // An empty list goes out as null rather than []; readMember reads null back as an empty list.
    out += "null";  // no list
    return nullptr;
  }
  out.push_back('[');
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i > 0) out.push_back(',');
    AppendString(out, v[i]);
  }
  out.push_back(']');
  return nullptr;
}
error::Error encodeMember(std::string& out, const std::optional<std::string>& v) {
  if (!v) {
    out += "null";
    return nullptr;
  }
  AppendString(out, *v);
  return nullptr;
}
error::Error encodeMember(std::string& out, const types::JsonValue& v) {
  // Fails only on a number without JSON form, such as NaN or an infinity; the error ends the whole
  // encoding.
  return AppendValue(out, v);
}
error::Error encodeMember(std::string& out, const std::optional<GlobalOptions>& v) {
  if (!v) {
    out += "null";
    return nullptr;
  }
  return encodeObject<GlobalOptions>(out, *v, kGlobalOptionsFields);
}

template <class R>
error::Error encodeObject(std::string& out, const R& r, std::span<const Field<R>> fields) {
  out.push_back('{');
  bool first = true;
  for (const Field<R>& f : fields) {
    // Omitted fields are skipped before the comma is decided, so no stray comma is left behind.
    if (f.omitEmpty && std::visit([&](auto m) { return isEmpty(r.*m); }, f.member)) continue;
    if (!first) out.push_back(',');
    first = false;
    // Keys pass through AppendString and get the same escaping as values.
    AppendString(out, f.key);
    out.push_back(':');
    // On failure, out keeps the partial text written so far.
    if (error::Error err = std::visit([&](auto m) { return encodeMember(out, r.*m); }, f.member)) {
      return err;
    }
  }
  out.push_back('}');
  return nullptr;
}

template <class R>
error::Error marshal(const R& r, std::span<const Field<R>> fields, std::string& out) {
  try {
    // Starts at 2 for the braces, then adds each key's quoted room and each member's sizeHint.
    std::size_t hint = 2;
    for (const Field<R>& f : fields) {
      hint +=
          StringRoom(f.key.size()) + std::visit([&](auto m) { return sizeHint(r.*m); }, f.member);
    }
    // The reservation counts from out.size(), since the body is appended behind whatever the
    // caller already holds.
    out.reserve(out.size() + hint);
    return encodeObject(out, r, fields);
  } catch (const std::bad_alloc&) {
    return error::Plain("out of memory");
  } catch (const std::length_error&) {
    return error::Plain("out of memory");
  }
}

// --- Reading ---

std::string_view kindName(Kind k) {
  switch (k) {
    case Kind::kObject: return "object";
    case Kind::kArray: return "array";
    case Kind::kString: return "string";
    case Kind::kNumber: return "number";
    case Kind::kBool: return "bool";
    case Kind::kNull: return "null";
  }
  // Returned only for a value outside the six enumerators.
  return "value";
}

error::Error typeError(std::string_view what, std::string_view key, std::string_view type) {
  // The text names what was found (a JSON kind or a number), the table's key and the target type.
  return fmt::Errorf("json: cannot unmarshal %s into field %q of type %s", what, key, type);
}

// A number literal as it appears in messages, cut short when it is long.
std::string numberText(std::string_view literal) {
  // Example: a 50-character literal is shown as its first 40 characters followed by "...".
  constexpr std::size_t kMax = 40;
  std::string out = "number ";
  out += literal.substr(0, kMax);
  if (literal.size() > kMax) out += "...";
  return out;
}

// Each readMember reads one member's value into its field. `kind` is what
// Peek reported for the value.
error::Error readMember(Reader& rd, Kind kind, std::string_view key, std::uint32_t& v) {
  if (kind == Kind::kNull) {
    // Null resets the field to zero instead of failing.
    v = 0;
    return rd.ReadNull();
  }
  if (kind != Kind::kNumber) return typeError(kindName(kind), key, "uint32");
  std::string_view literal;
  if (error::Error err = rd.ReadNumber(literal)) return err;
  // A fraction, an exponent, any sign or a value above 4294967295 fails here: 1.0, -0 and
  // 4294967296 all give a type error.
  if (!ParseUint32(literal, v)) return typeError(numberText(literal), key, "uint32");
  return nullptr;
}

error::Error readMember(Reader& rd, Kind kind, std::string_view key, std::int64_t& v) {
  if (kind == Kind::kNull) {
    v = 0;
    return rd.ReadNull();
  }
  if (kind != Kind::kNumber) return typeError(kindName(kind), key, "int64");
  std::string_view literal;
  if (error::Error err = rd.ReadNumber(literal)) return err;
  // 2.5 and 1e3 fail like values beyond the int64 range.
  if (!ParseInt64(literal, v)) return typeError(numberText(literal), key, "int64");
  return nullptr;
}

error::Error readMember(Reader& rd, Kind kind, std::string_view key, std::string& v) {
  if (kind == Kind::kNull) {
    v.clear();
    return rd.ReadNull();
  }
  if (kind != Kind::kString) return typeError(kindName(kind), key, "string");
  return rd.ReadString(v);
}

error::Error readMember(Reader& rd, Kind kind, std::string_view key, std::vector<std::string>& v) {
  // Cleared first, so a null or a repeated key does not keep elements from an earlier value.
  v.clear();
  if (kind == Kind::kNull) return rd.ReadNull();
  if (kind != Kind::kArray) return typeError(kindName(kind), key, "[]string");
  if (error::Error err = rd.BeginArray()) return err;
  for (;;) {
    bool found = false;
    if (error::Error err = rd.NextElement(found)) return err;
    if (!found) return nullptr;
    Kind element;
    if (error::Error err = rd.Peek(element)) return err;
    // A null element is the empty text, as null is for any text field.
    if (error::Error err = readMember(rd, element, key, v.emplace_back())) return err;
  }
}

error::Error readMember(Reader& rd, Kind kind, std::string_view key,
                        std::optional<std::string>& v) {
  // Null leaves the field absent, which differs from an empty text.
  v.reset();
  if (kind == Kind::kNull) return rd.ReadNull();
  if (kind != Kind::kString) return typeError(kindName(kind), key, "string");
  return rd.ReadString(v.emplace());
}

error::Error readMember(Reader& rd, Kind /*kind*/, std::string_view /*key*/, types::JsonValue& v) {
  // Any JSON shape is taken as it stands, so kind and key go unused.
  return rd.ReadValue(v);
}

template <class R>
error::Error readObject(Reader& rd, R& r, std::span<const Field<R>> fields);

error::Error readMember(Reader& rd, Kind kind, std::string_view key,
                        std::optional<GlobalOptions>& v) {
  v.reset();
  if (kind == Kind::kNull) return rd.ReadNull();
  if (kind != Kind::kObject) return typeError(kindName(kind), key, "object");
  // Read with the same table-driven loop as a whole record.
  return readObject<GlobalOptions>(rd, v.emplace(), kGlobalOptionsFields);
}

// The field that `key` fills: an exact match first, otherwise the first one
// equal under case folding; null when none does.
template <class R>
const Field<R>* findField(std::span<const Field<R>> fields, std::string_view key) {
  // Exact matches are sought across the whole table before any folded one, so a field spelled
  // exactly like the key always wins.
  for (const Field<R>& f : fields) {
    if (f.key == key) return &f;
  }
  for (const Field<R>& f : fields) {
    if (EqualFold(f.key, key)) return &f;
  }
  return nullptr;
}

// Reads an object into `r`, member by member; a later duplicate overwrites
// an earlier one.
// REQUIRES: Peek() has just reported kObject.
template <class R>
error::Error readObject(Reader& rd, R& r, std::span<const Field<R>> fields) {
  if (error::Error err = rd.BeginObject()) return err;
  std::string key;
  for (;;) {
    bool found = false;
    if (error::Error err = rd.NextKey(found, key)) return err;
    if (!found) return nullptr;
    // Example: "Type" finds no exact field in the first loop, then matches "type" by folding.
    const Field<R>* f = findField(fields, key);
    if (f == nullptr) {
      // Unknown keys are consumed without being stored, so extra members do not fail the decode.
      if (error::Error err = rd.Skip()) return err;
      continue;
    }
    Kind kind;
    if (error::Error err = rd.Peek(kind)) return err;
    if (error::Error err =
            std::visit([&](auto m) { return readMember(rd, kind, f->key, r.*m); }, f->member)) {
      return err;
    }
  }
}

template <class R>
error::Error unmarshal(std::string_view body, R& out, std::span<const Field<R>> fields) {
  try {
    // Reset first, so fields the body does not mention keep their defaults rather than values from
    // an earlier call.
    out = R{};
    Reader rd(body);
    Kind kind;
    if (error::Error err = rd.Peek(kind)) return err;
    // A body of null decodes to a default record with no error.
    if (kind == Kind::kNull) {
      if (error::Error err = rd.ReadNull()) return err;
    } else if (kind == Kind::kObject) {
      if (error::Error err = readObject(rd, out, fields)) return err;
    } else {
      return fmt::Errorf("json: cannot unmarshal %s into a message record", kindName(kind));
    }
    // Any non-space text after the value fails the whole decode.
    return rd.End();
  } catch (const std::bad_alloc&) {
    return error::Plain("out of memory");
  } catch (const std::length_error&) {
    return error::Plain("out of memory");
  }
}

}  // namespace

std::string_view GetRequestName(std::uint32_t code) {
  // Linear scan; an unknown code gives an empty view.
  for (const RequestTypeName& t : requestTypeNames) {
    if (t.code == code) return t.name;
  }
  return {};
}

bool operator==(const ConfigureRequest& a, const ConfigureRequest& b) {
  // The Common part is compared first, then GlobalOptions through its two members Timeout and
  // SourceIP.
  if (static_cast<const Common&>(a) != static_cast<const Common&>(b)) return false;
  if (a.GlobalOptions.has_value() != b.GlobalOptions.has_value()) return false;
  // At this point a and b both hold options or neither does, so b is dereferenced only when a
  // holds a value.
  if (a.GlobalOptions && (a.GlobalOptions->Timeout != b.GlobalOptions->Timeout ||
                          a.GlobalOptions->SourceIP != b.GlobalOptions->SourceIP)) {
    return false;
  }
  return a.PrivateOptions == b.PrivateOptions;
}

// Each Marshal appends one record's object to out using its table, failing on a number without
// JSON form or when memory runs out.
error::Error Marshal(const Common& m, std::string& out) {
  return marshal<Common>(m, kCommonFields, out);
}
error::Error Marshal(const LogRequest& m, std::string& out) {
  return marshal<LogRequest>(m, kLogRequestFields, out);
}
error::Error Marshal(const RegisterRequest& m, std::string& out) {
  return marshal<RegisterRequest>(m, kRegisterRequestFields, out);
}
error::Error Marshal(const RegisterResponse& m, std::string& out) {
  return marshal<RegisterResponse>(m, kRegisterResponseFields, out);
}
error::Error Marshal(const ValidateRequest& m, std::string& out) {
  return marshal<ValidateRequest>(m, kValidateRequestFields, out);
}
error::Error Marshal(const ValidateResponse& m, std::string& out) {
  return marshal<ValidateResponse>(m, kValidateResponseFields, out);
}
error::Error Marshal(const ConfigureRequest& m, std::string& out) {
  return marshal<ConfigureRequest>(m, kConfigureRequestFields, out);
}
error::Error Marshal(const ExportRequest& m, std::string& out) {
  return marshal<ExportRequest>(m, kExportRequestFields, out);
}
error::Error Marshal(const ExportResponse& m, std::string& out) {
  return marshal<ExportResponse>(m, kExportResponseFields, out);
}

// Each Unmarshal replaces out with the record decoded from body; after an error out may hold a
// partly filled record.
error::Error Unmarshal(std::string_view body, Common& out) {
  return unmarshal<Common>(body, out, kCommonFields);
}
error::Error Unmarshal(std::string_view body, LogRequest& out) {
  return unmarshal<LogRequest>(body, out, kLogRequestFields);
}
error::Error Unmarshal(std::string_view body, RegisterRequest& out) {
  return unmarshal<RegisterRequest>(body, out, kRegisterRequestFields);
}
error::Error Unmarshal(std::string_view body, RegisterResponse& out) {
  return unmarshal<RegisterResponse>(body, out, kRegisterResponseFields);
}
error::Error Unmarshal(std::string_view body, ValidateRequest& out) {
  return unmarshal<ValidateRequest>(body, out, kValidateRequestFields);
}
error::Error Unmarshal(std::string_view body, ValidateResponse& out) {
  return unmarshal<ValidateResponse>(body, out, kValidateResponseFields);
}
error::Error Unmarshal(std::string_view body, ConfigureRequest& out) {
  return unmarshal<ConfigureRequest>(body, out, kConfigureRequestFields);
}
error::Error Unmarshal(std::string_view body, ExportRequest& out) {
  return unmarshal<ExportRequest>(body, out, kExportRequestFields);
}
error::Error Unmarshal(std::string_view body, ExportResponse& out) {
  return unmarshal<ExportResponse>(body, out, kExportResponseFields);
}

}  // namespace tarnwick::comms
