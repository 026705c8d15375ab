#include "items/item_key.h"

namespace tarnwick::host {
namespace {

bool isKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

void skipBlanks(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && text[pos] == ' ') ++pos;
}

// Whether a parameter ends at text[pos], after blanks: at a comma or the
// closing bracket.
bool atParamEnd(std::string_view text, std::size_t& pos) {
  skipBlanks(text, pos);
  return pos < text.size() && (text[pos] == ',' || text[pos] == ']');
}

// The readers of one parameter from text[pos] into `param`, leaving `pos`
// at the comma or bracket after it. Each returns the error, or empty.
//
// A quoted parameter, from its opening quote; \" stands for ".
std::string readQuoted(std::string_view text, std::size_t& pos, std::string& param) {
  for (++pos; pos < text.size();) {
    const char c = text[pos++];
    if (c == '\\' && pos < text.size() && text[pos] == '"') {
      param += '"';
      ++pos;
    } else if (c == '"') {
      if (atParamEnd(text, pos)) return {};
      return "a quoted parameter must be followed by a comma or the closing bracket";
    } else {
      param += c;
    }
  }
  return "a quoted parameter is not closed";
}

// A nested list, from its opening bracket: one parameter, kept with its
// brackets.
std::string readList(std::string_view text, std::size_t& pos, std::string& param) {
  const std::size_t start = pos;
  bool quoted = false;
  for (++pos; pos < text.size(); ++pos) {
    if (quoted) {
      if (text[pos] == '\\' && pos + 1 < text.size() && text[pos + 1] == '"') {
        ++pos;
      } else if (text[pos] == '"') {
        quoted = false;
      }
    } else if (text[pos] == '"') {
      quoted = true;
    } else if (text[pos] == '[') {
      return "lists nest only one level deep";
    } else if (text[pos] == ']') {
      break;
    }
  }
  if (pos >= text.size()) return "the closing bracket is missing";
  ++pos;
  param.assign(text.substr(start, pos - start));
  if (atParamEnd(text, pos)) return {};
  return "a list parameter must be followed by a comma or the closing bracket";
}

// A plain parameter: everything up to the next comma or closing bracket.
std::string readPlain(std::string_view text, std::size_t& pos, std::string& param) {
  while (pos < text.size() && text[pos] != ',' && text[pos] != ']') param += text[pos++];
  if (pos < text.size()) return {};
  return "the closing bracket is missing";
}

// Reads the parameters after the opening bracket at `text[pos - 1]`, up to
// and including the closing bracket. Returns the error, or empty.
std::string parseParams(std::string_view text, std::size_t pos, std::vector<std::string>& out) {
  for (;;) {
    skipBlanks(text, pos);
    std::string param;
    const char first = pos < text.size() ? text[pos] : '\0';
    std::string error = first == '"'   ? readQuoted(text, pos, param)
                        : first == '[' ? readList(text, pos, param)
                                       : readPlain(text, pos, param);
    if (!error.empty()) return error;
    out.push_back(std::move(param));
    if (text[pos] == ']') {
      if (pos + 1 != text.size()) return "text follows the closing bracket";
      return {};
    }
    ++pos;  // the comma
  }
}

}  // namespace

ParsedItemKey ParseItemKey(std::string_view text) {
  ParsedItemKey r;
  r.item.text.assign(text);
  std::size_t pos = 0;
  while (pos < text.size() && isKeyChar(text[pos])) ++pos;
  r.item.key.assign(text.substr(0, pos));
  // A blank is most often one that quoting in the shell kept; the agent
  // takes no key with one either, so it is named rather than trimmed away.
  if (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) {
    r.error = pos == 0 ? "the key starts with a blank" : "the key holds a blank";
    return r;
  }
  if (pos < text.size() && text[pos] != '[') {
    r.error = "the key holds a character other than letters, digits, '.', '_' and '-'";
    return r;
  }
  if (r.item.key.empty()) {
    r.error = "the key is empty";
    return r;
  }
  if (pos == text.size()) return r;
  r.error = parseParams(text, pos + 1, r.item.params);
  return r;
}

}  // namespace tarnwick::host
