/*
 * Implements the two own error kinds. Each kind builds its raw text, and Error() passes that text
 * once through agentErrorString, so only the outermost error of a chain is restyled. RawText lets
 * a wrapper take an inner own error's raw text rather than its styled one.
 */
#include "errs/errors.h"

namespace tarnwick::errs {

std::string stringError::Error() const { return agentErrorString(msg_); }

std::string messageWrappedError::rawErrorText() const {
  std::string out = msg_;
  out += ": ";
  if (!err_) {
    out += "nil error";
  } else {
    out += RawText(err_);
  }
  return out;
}

std::string messageWrappedError::Error() const { return agentErrorString(rawErrorText()); }

std::string RawText(const error::Error& err) {
  if (!err) return "<nil>";
  // Taking the raw text keeps inner messages out of the agent's style in the middle of a chain:
  // Wrap(New("eof"), "read") gives the raw text "read: eof" and Error() gives "Read: eof.".
  if (const auto* raw = dynamic_cast<const rawError*>(err.get())) return raw->rawErrorText();
  return err->Error();
}

error::Error New(std::string msg) { return std::make_shared<stringError>(std::move(msg)); }

error::Error Wrap(error::Error inner, std::string msg) {
  return std::make_shared<messageWrappedError>(std::move(inner), std::move(msg));
}

const error::Error errUnsupportedItemKey = New("unsupported item key");
const error::Error errTimeoutOccurred = New("timeout occurred");

}  // namespace tarnwick::errs
