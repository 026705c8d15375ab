#include "conf/meta.h"

#include "conf/number.h"
#include "conf/trim.h"
#include "fmt/format.h"

namespace tarnwick::conf {
namespace {

struct Cut {
  std::string_view before, after;
  bool found;
};

Cut CutAt(std::string_view s, char sep) {
  const std::size_t i = s.find(sep);
  if (i == std::string_view::npos) return {s, {}, false};
  return {s.substr(0, i), s.substr(i + 1), true};
}

// One bound of a range; an empty part leaves the bound as it is. A part
// that is not a decimal number is refused rather than read as 0, so that a
// mistyped tag shows up the first time the record is filled.
error::Error ReadBound(std::string_view part, std::int64_t& bound) {
  if (part.empty()) return nullptr;
  const IntResult r = ParseInt(part);
  if (r.err) return fmt::Errorf("invalid range format");
  bound = r.value;
  return nullptr;
}

}  // namespace

error::Error getMeta(std::string_view fieldName, std::string_view tag, Meta& out) {
  out = Meta{};
  while (!tag.empty()) {
    const Cut item = CutAt(tag, ',');
    const Cut kv = CutAt(item.before, '=');
    const std::string_view key = TrimSpace(kv.before);
    if (!kv.found) {
      if (key != "optional") return fmt::Errorf("invalid conf tag '%s'", key);
      out.optional = true;
    } else if (key == "name") {
      out.name = std::string(TrimSpace(kv.after));
    } else if (key == "range") {
      const Cut lo = CutAt(kv.after, ':');
      if (!lo.found || lo.after.find(':') != std::string_view::npos) {
        return fmt::Errorf("invalid range format");
      }
      if (error::Error err = ReadBound(lo.before, out.min)) return err;
      if (error::Error err = ReadBound(lo.after, out.max)) return err;
    } else if (key == "default") {
      std::string value(kv.after);
      if (item.found) {
        value.push_back(',');
        value.append(item.after);
      }
      out.defaultValue = std::move(value);
      break;
    } else {
      return fmt::Errorf("invalid conf tag '%s'", key);
    }
    tag = item.after;
  }
  if (out.name.empty()) out.name = std::string(fieldName);
  return nullptr;
}

}  // namespace tarnwick::conf
