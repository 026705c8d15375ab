// The two words the plugin answers by itself, for an operator who runs it
// by hand: "tarnwick --help" prints a usage summary and "tarnwick --version"
// the version, on standard output. The caller then exits 0 without writing
// the start marker and without connecting anywhere.
//
// The agent starts the plugin with its socket path and an optional flag,
// and the socket path is taken as it is, whatever its first character. So a
// word is recognised only as the one and only argument, spelt exactly:
// no abbreviation, no "=value", no short form. Every other command line,
// each the agent can give, goes to the normal start unchanged.
//
// Thread-safe: a pure function.
#ifndef TARNWICK_TARNWICK_PROGRAM_INFO_H_
#define TARNWICK_TARNWICK_PROGRAM_INFO_H_

#include <optional>
#include <string>

namespace tarnwick {

// The version of this build, shared with tarnwick-host and the package.
extern const char* const kVersion;

// The text to print for `argv` (argc entries, the program path first), or
// nullopt when the command line is not one of the two words.
std::optional<std::string> ProgramInfo(int argc, const char* const* argv);

}  // namespace tarnwick

#endif  // TARNWICK_TARNWICK_PROGRAM_INFO_H_
