// Loading of the reference vectors under tests/data/vectors: one JSON object
// per line, read with an independent JSON library.
#ifndef TARNWICK_TESTS_SUPPORT_VECTORS_H_
#define TARNWICK_TESTS_SUPPORT_VECTORS_H_

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tarnwick::testing {

// Every line of tests/data/vectors/<name> as a JSON object.
std::vector<nlohmann::json> LoadVectors(const std::string& name);

// Bytes from lower-case hexadecimal.
std::string FromHex(const std::string& hex);

// Lower-case hexadecimal of bytes.
std::string ToHex(const std::string& bytes);

}  // namespace tarnwick::testing

#endif  // TARNWICK_TESTS_SUPPORT_VECTORS_H_
