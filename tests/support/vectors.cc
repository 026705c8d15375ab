/*
 * Reads a JSON-lines vector file from the test data directory, giving one parsed value for each
 * non-empty line. It also converts between bytes and lower-case hex so that the bytes can be
 * compared.
 */
#include "support/vectors.h"

#include <fstream>
#include <stdexcept>

namespace tarnwick::testing {

std::vector<nlohmann::json> LoadVectors(const std::string& name) {
  const std::string path = std::string(TARNWICK_TEST_DATA_DIR) + "/vectors/" + name;
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<nlohmann::json> out;
  std::string line;
  while (std::getline(in, line)) {
    // A malformed line makes nlohmann::json::parse throw, which fails the test that loads the
    // file.
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

std::string FromHex(const std::string& hex) {
  std::string out;
  // A trailing odd digit is ignored: "abc" gives the single byte 0xab.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::string ToHex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 0xF]);
  }
  return out;
}

}  // namespace tarnwick::testing
