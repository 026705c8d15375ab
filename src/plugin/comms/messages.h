// The message records exchanged with the agent, their type codes and
// display names, and their JSON encoding.
//
// Every record starts with the fields of Common (id, type), whose keys stand
// first at the top level of the encoded object. Marshal writes a record by
// the writer rules: keys in field order, compact, optional fields left out
// when empty. Unmarshal reads one: keys matched exactly first and otherwise
// by simple case folding, unknown keys ignored, a later duplicate winning,
// strict number kinds and ranges, null leaving a field at its zero value. A
// body that is only null gives a zero record.
//
// Both directions exist for every record, so the plugin and a peer playing
// the agent share one codec.
//
// Thread-safe: records are plain values; the functions keep no state.
#ifndef TARNWICK_PLUGIN_COMMS_MESSAGES_H_
#define TARNWICK_PLUGIN_COMMS_MESSAGES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "plugin/records.h"
#include "types/json_value.h"

namespace tarnwick::comms {

// Message type codes, carried under "type".
inline constexpr std::uint32_t LogRequestType = 1;
inline constexpr std::uint32_t RegisterRequestType = 2;
inline constexpr std::uint32_t RegisterResponseType = 3;
inline constexpr std::uint32_t StartRequestType = 4;
inline constexpr std::uint32_t TerminateRequestType = 5;
inline constexpr std::uint32_t ExportRequestType = 6;
inline constexpr std::uint32_t ExportResponseType = 7;
inline constexpr std::uint32_t ConfigureRequestType = 8;
inline constexpr std::uint32_t ValidateRequestType = 9;
inline constexpr std::uint32_t ValidateResponseType = 10;
inline constexpr std::uint32_t PeriodRequestType = 11;
inline constexpr std::uint32_t PeriodResponseType = 12;

// Display names of the type codes, used in log texts.
struct RequestTypeName {
  std::uint32_t code;
  std::string_view name;
};
inline constexpr RequestTypeName requestTypeNames[] = {
    {LogRequestType, "Log Request"},
    {RegisterRequestType, "Register Request"},
    {RegisterResponseType, "Register Response"},
    {StartRequestType, "Start Request"},
    {TerminateRequestType, "Terminate Request"},
    {ExportRequestType, "Export Request"},
    {ExportResponseType, "Export Response"},
    {ConfigureRequestType, "Configure Request"},
    {ValidateRequestType, "Validate Request"},
    {ValidateResponseType, "Validate Response"},
    {PeriodRequestType, "Period Request"},
    {PeriodResponseType, "Period Response"},
};

// The display name of `code`; empty for a code not in requestTypeNames.
std::string_view GetRequestName(std::uint32_t code);

// The start of every body; alone, the body of Start and Terminate Requests.
struct Common {
  std::uint32_t Id = 0;    // "id": the request's id, echoed by its response
  std::uint32_t Type = 0;  // "type": one of the type codes above
  friend bool operator==(const Common&, const Common&) = default;
};

// Plugin to agent; Id 0, Type LogRequestType. Severity is a log::Level code.
struct LogRequest : Common {
  std::uint32_t Severity = 0;  // "severity"
  std::string Message;         // "message"
  friend bool operator==(const LogRequest&, const LogRequest&) = default;
};

// Agent to plugin.
struct RegisterRequest : Common {
  std::string ProtocolVersion;  // "version"
  friend bool operator==(const RegisterRequest&, const RegisterRequest&) = default;
};

// Plugin to agent, Type RegisterResponseType.
struct RegisterResponse : Common {
  std::string Name;                  // "name"
  std::vector<std::string> Metrics;  // "metrics", omitted when empty: key, description, ...
  std::uint32_t Interfaces =
      0;              // "interfaces", omitted when 0: 1 Exporter, 2 Configurator, 4 Runner
  std::string Error;  // "error", omitted when empty
  friend bool operator==(const RegisterResponse&, const RegisterResponse&) = default;
};

// Agent to plugin.
struct ValidateRequest : Common {
  types::JsonValue PrivateOptions;  // "private_options", omitted when null
  friend bool operator==(const ValidateRequest&, const ValidateRequest&) = default;
};

// Plugin to agent, Type ValidateResponseType.
struct ValidateResponse : Common {
  std::string Error;  // "error", omitted when empty
  friend bool operator==(const ValidateResponse&, const ValidateResponse&) = default;
};

// Agent to plugin; it has no response.
struct ConfigureRequest : Common {
  // "global_options", always written (null when absent); its own keys are
  // "Timeout" and "SourceIP".
  std::optional<plugin::GlobalOptions> GlobalOptions;
  types::JsonValue PrivateOptions;  // "private_options", omitted when null
  friend bool operator==(const ConfigureRequest& a, const ConfigureRequest& b);
};

// Agent to plugin.
struct ExportRequest : Common {
  std::string Key;                  // "key"
  std::vector<std::string> Params;  // "parameters", omitted when empty
  std::int64_t Timeout = 0;         // "timeout", seconds
  friend bool operator==(const ExportRequest&, const ExportRequest&) = default;
};

// Plugin to agent, Type ExportResponseType.
struct ExportResponse : Common {
  std::optional<std::string> Value;  // "value", omitted when absent; "" is written
  std::string Error;                 // "error", omitted when empty
  friend bool operator==(const ExportResponse&, const ExportResponse&) = default;
};

// Appends the JSON body of `m` to `out`. Fails only for a private options
// value holding a number without JSON form (NaN, infinities).
[[nodiscard]] error::Error Marshal(const Common& m, std::string& out);
[[nodiscard]] error::Error Marshal(const LogRequest& m, std::string& out);
[[nodiscard]] error::Error Marshal(const RegisterRequest& m, std::string& out);
[[nodiscard]] error::Error Marshal(const RegisterResponse& m, std::string& out);
[[nodiscard]] error::Error Marshal(const ValidateRequest& m, std::string& out);
[[nodiscard]] error::Error Marshal(const ValidateResponse& m, std::string& out);
[[nodiscard]] error::Error Marshal(const ConfigureRequest& m, std::string& out);
[[nodiscard]] error::Error Marshal(const ExportRequest& m, std::string& out);
[[nodiscard]] error::Error Marshal(const ExportResponse& m, std::string& out);

// Decodes `body` into a fresh record `out`. On failure `out` is unspecified.
[[nodiscard]] error::Error Unmarshal(std::string_view body, Common& out);
[[nodiscard]] error::Error Unmarshal(std::string_view body, LogRequest& out);
[[nodiscard]] error::Error Unmarshal(std::string_view body, RegisterRequest& out);
[[nodiscard]] error::Error Unmarshal(std::string_view body, RegisterResponse& out);
[[nodiscard]] error::Error Unmarshal(std::string_view body, ValidateRequest& out);
[[nodiscard]] error::Error Unmarshal(std::string_view body, ValidateResponse& out);
[[nodiscard]] error::Error Unmarshal(std::string_view body, ConfigureRequest& out);
[[nodiscard]] error::Error Unmarshal(std::string_view body, ExportRequest& out);
[[nodiscard]] error::Error Unmarshal(std::string_view body, ExportResponse& out);

}  // namespace tarnwick::comms

#endif  // TARNWICK_PLUGIN_COMMS_MESSAGES_H_
