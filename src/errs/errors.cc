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

std::string RawText(const Error& err) {
  if (!err) return "<nil>";
  if (const auto* raw = dynamic_cast<const rawError*>(err.get())) return raw->rawErrorText();
  return err->Error();
}

Error New(std::string msg) { return std::make_shared<stringError>(std::move(msg)); }

Error Wrap(Error inner, std::string msg) {
  return std::make_shared<messageWrappedError>(std::move(inner), std::move(msg));
}

const Error errUnsupportedItemKey = New("unsupported item key");
const Error errTimeoutOccurred = New("timeout occurred");

}  // namespace tarnwick::errs
