// The protocol's fixed values, shared by the plugin's handler and by every
// program that plays the agent: the protocol version and the bits of a
// Register Response's "interfaces" field.
//
// Thread-safe: constants.
#ifndef TARNWICK_PLUGIN_COMMS_PROTOCOL_H_
#define TARNWICK_PLUGIN_COMMS_PROTOCOL_H_

#include <cstdint>

namespace tarnwick::comms {

// The plugin's protocol version; the agent's must equal it byte for byte.
inline constexpr const char* kProtocolVersion = "6.4.0";

// The bits of RegisterResponse::Interfaces, one for each plugin interface
// the plugin implements; no other bits are used.
inline constexpr std::uint32_t kInterfaceExporter = 1;
inline constexpr std::uint32_t kInterfaceConfigurator = 2;
inline constexpr std::uint32_t kInterfaceRunner = 4;

}  // namespace tarnwick::comms

#endif  // TARNWICK_PLUGIN_COMMS_PROTOCOL_H_
