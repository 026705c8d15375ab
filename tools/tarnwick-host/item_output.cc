/*
 * Turns the outcome of one item key into one record on standard output: PrintItem picks the value
 * or an error text, and writeRecord joins the parts and flushes them.
 */
#include "item_output.h"

#include <cstdio>
#include <string_view>

namespace tarnwick::host {
namespace {

void writeRecord(std::string_view key, std::string_view middle, std::string_view text) {
  std::string rec;
  rec.reserve(key.size() + middle.size() + text.size() + 3);
  rec.append(key).append(": ").append(middle).append(text);
  // A text already ending in a line feed gets no second one, so a value "ok\n" prints as "KEY: ok"
  // and a single line break.
  if (text.empty() || text.back() != '\n') rec += '\n';
  std::fwrite(rec.data(), 1, rec.size(), stdout);
  std::fflush(stdout);  // each record as soon as it is known
}

}  // namespace

bool ItemOutcome::Failed() const {
  // An answer with an empty error but no value still counts as failed.
  return !response || !response->Error.empty() || !response->Value.has_value();
}

void PrintItem(const ItemKey& key, const ItemOutcome& o) {
  if (!o.response) {
    writeRecord(key.text, "error: ", o.failure);
  } else if (!o.response->Error.empty()) {
    writeRecord(key.text, "error: ", o.response->Error);
  } else if (o.response->Value) {
    writeRecord(key.text, "", *o.response->Value);
  } else {
    writeRecord(key.text, "error: ", "the plugin answered with neither a value nor an error");
  }
}

}  // namespace tarnwick::host
