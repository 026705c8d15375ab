// The system's own two error kinds and their constructors.
//
// stringError is a plain message; messageWrappedError puts a message naming
// the failed step in front of an inner error. The raw text of a chain joins
// the messages with ": ", outermost first; Error() brings the whole chain to
// the agent's style once, at the top: white space trimmed, first letter in
// upper case, one full stop at the end ("Failed to read request data: failed
// to read type header: EOF."). An inner error of another kind contributes its
// own Error() text unchanged.
//
// Thread-safe: values are immutable.
#ifndef TARNWICK_ERRS_ERRORS_H_
#define TARNWICK_ERRS_ERRORS_H_

#include <string>
#include <string_view>

#include "error/error.h"
#include "fmt/format.h"

namespace tarnwick::errs {

// The capability of the two own kinds: the text of the chain before it is
// brought to the agent's style.
class rawError {  // NOLINT(readability-identifier-naming): the system's name
 public:
  virtual std::string rawErrorText() const = 0;

 protected:
  ~rawError() = default;
};

class stringError final : public error::ErrorValue, public rawError {  // NOLINT
 public:
  explicit stringError(std::string msg) : msg_(std::move(msg)) {}
  std::string Error() const override;
  std::string rawErrorText() const override { return msg_; }

 private:
  std::string msg_;
};

class messageWrappedError final : public error::ErrorValue, public rawError {  // NOLINT
 public:
  messageWrappedError(error::Error err, std::string msg)
      : err_(std::move(err)), msg_(std::move(msg)) {}
  std::string Error() const override;
  std::string rawErrorText() const override;
  error::Error Unwrap() const override { return err_; }

 private:
  error::Error err_;  // may be null: the text then ends in "nil error"
  std::string msg_;
};

// The raw text of `err`: rawErrorText() for the own kinds, Error() otherwise.
std::string RawText(const error::Error& err);

error::Error New(std::string msg);
error::Error Wrap(error::Error inner, std::string msg);

template <class... A>
error::Error Errorf(std::string_view format, const A&... args) {
  return New(fmt::Sprintf(format, args...));
}

template <class... A>
error::Error Wrapf(error::Error inner, std::string_view format, const A&... args) {
  return Wrap(std::move(inner), fmt::Sprintf(format, args...));
}

// The text in the agent's style; see the file comment.
std::string agentErrorString(std::string_view text);  // NOLINT

// Shared values, the same object every time, comparable with Is().
extern const error::Error errUnsupportedItemKey;  // "unsupported item key"
extern const error::Error errTimeoutOccurred;     // "timeout occurred"

}  // namespace tarnwick::errs

#endif  // TARNWICK_ERRS_ERRORS_H_
