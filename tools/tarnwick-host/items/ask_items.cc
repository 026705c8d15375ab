/*
 * Sends one Export Request per key before reading any answer, then matches each reply to its key
 * by request id and prints records in key order. sendAll fills the Waiting map, AskItems reads
 * replies from the Conversation until every sent request is answered or the connection fails, and
 * a last pass prints the rest with the reason answers stopped.
 */
#include "items/ask_items.h"

#include <cstdio>
#include <map>
#include <string>
#include <string_view>

#include "agent/exit_codes.h"
#include "error/error.h"
#include "plugin/comms/messages.h"

namespace tarnwick::host {
namespace {

void writeRecord(std::string_view key, std::string_view middle, std::string_view text) {
  std::string rec;
  rec.reserve(key.size() + middle.size() + text.size() + 3);
  rec.append(key).append(": ").append(middle).append(text);
  if (text.empty() || text.back() != '\n') rec += '\n';
  std::fwrite(rec.data(), 1, rec.size(), stdout);
  std::fflush(stdout);  // each record as soon as it is known
}

// The requests of the keys waited for, by request id, with the index of
// their key.
using Waiting = std::map<std::uint32_t, std::size_t>;

// Sends one request per key; why sending stopped, or empty.
std::string sendAll(Conversation& c, const std::vector<ItemKey>& keys, Waiting& waiting) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const comms::ExportRequest req = c.NewExport(keys[i].key, keys[i].params);
    // The id is recorded before sending, so a failed send still leaves its key waiting, to be
    // printed with the reason in the last pass.
    waiting.emplace(req.Id, i);
    if (error::Error err = c.Send(req)) return "cannot send the request: " + err->Error();
  }
  return {};
}

}  // namespace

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

int AskItems(Conversation& c, const std::vector<ItemKey>& keys) {
  std::vector<ItemOutcome> outcomes(keys.size());
  Waiting waiting;
  std::string lost = sendAll(c, keys, waiting);  // why the answers stopped coming

  std::size_t printed = 0;
  std::size_t answered = 0;
  while (lost.empty() && answered < waiting.size()) {
    AgentSession::Reply r = c.NextExportReply();
    if (r.frame.err) {
      lost = c.NoAnswer(r);
      break;
    }
    auto it = waiting.find(r.frame.id);
    // A reply of another type, for an id not waited for, or a second answer for a key already
    // answered goes to Unexpected and is not counted.
    if (r.frame.type != comms::ExportResponseType || it == waiting.end() ||
        outcomes[it->second].response) {
      c.Unexpected(r);
      continue;
    }
    outcomes[it->second].response = DecodeExport(r);
    ++answered;
    // Prints the run of answered keys from the first unprinted one: with keys A, B, C, an answer
    // for B prints nothing until A's comes, then both.
    for (; printed < keys.size() && outcomes[printed].response; ++printed) {
      PrintItem(keys[printed], outcomes[printed]);
    }
  }

  bool failed = false;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Keys with no answer take the reason replies stopped; only keys not printed yet are printed
    // here.
    if (!outcomes[i].response) outcomes[i].failure = lost;
    if (i >= printed) PrintItem(keys[i], outcomes[i]);
    failed = failed || outcomes[i].Failed();
  }
  return failed ? kExitFailed : kExitOk;
}

}  // namespace tarnwick::host
