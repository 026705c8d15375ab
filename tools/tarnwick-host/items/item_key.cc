#include "items/item_key.h"

namespace tarnwick::host {
namespace {

bool isKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// Reads the parameters after the opening bracket at `text[pos - 1]`, up to
// and including the closing bracket. Returns the error, or empty.
std::string parseParams(std::string_view text, std::size_t pos, std::vector<std::string>& out) {
  for (;;) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    std::string param;
    if (pos < text.size() && text[pos] == '"') {
      ++pos;
      bool closed = false;
      while (pos < text.size()) {
        const char c = text[pos++];
        if (c == '\\' && pos < text.size() && text[pos] == '"') {
          param += '"';
          ++pos;
        } else if (c == '"') {
          closed = true;
          break;
        } else {
          param += c;
        }
      }
      if (!closed) return "a quoted parameter is not closed";
      while (pos < text.size() && text[pos] == ' ') ++pos;
      if (pos >= text.size() || (text[pos] != ',' && text[pos] != ']')) {
        return "a quoted parameter must be followed by a comma or the closing bracket";
      }
    } else if (pos < text.size() && text[pos] == '[') {
      // A nested list is one parameter, kept with its brackets.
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
      while (pos < text.size() && text[pos] == ' ') ++pos;
      if (pos >= text.size() || (text[pos] != ',' && text[pos] != ']')) {
        return "a list parameter must be followed by a comma or the closing bracket";
      }
    } else {
      while (pos < text.size() && text[pos] != ',' && text[pos] != ']') param += text[pos++];
      if (pos >= text.size()) return "the closing bracket is missing";
    }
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
