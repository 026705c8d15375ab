// Error: the general error type of the system. An error is a shared,
// immutable value; a null Error means success. A wrapping error names its
// inner error through Unwrap(), so a failure reads as a chain, outermost
// first.
//
// This header holds only the general type and the chain helpers. The
// system's own two kinds (agent-style text) are in errs/errors.h; errors of
// other kinds (the platform's, or formatted ones from fmt::Errorf) keep their
// text as it is.
//
// Thread-safe: error values are immutable and may be shared freely.
#ifndef TARNWICK_ERROR_ERROR_H_
#define TARNWICK_ERROR_ERROR_H_

#include <memory>
#include <string>
#include <utility>

namespace tarnwick::error {

class ErrorValue;
using Error = std::shared_ptr<const ErrorValue>;

class ErrorValue {
 public:
  virtual ~ErrorValue() = default;
  // The text that operators and the agent see.
  virtual std::string Error() const = 0;
  // The inner error of a wrapping error; null for a leaf.
  virtual error::Error Unwrap() const { return nullptr; }
};

// Text of `err`, or "<nil>" for no error.
inline std::string Text(const Error& err) { return err ? err->Error() : std::string("<nil>"); }

// The inner error of `err` (null when `err` is null or a leaf).
inline Error Unwrap(const Error& err) { return err ? err->Unwrap() : nullptr; }

// True when `target` is `err` itself or any error reachable from it through
// Unwrap. Compares by identity, so shared values such as
// errTimeoutOccurred are found wherever they sit in a chain.
inline bool Is(const Error& err, const Error& target) {
  for (Error e = err; e; e = e->Unwrap()) {
    if (e == target) return true;
  }
  return false;
}

// The first error of kind T in the chain of `err`, or nullptr.
template <class T>
const T* As(const Error& err) {
  for (Error e = err; e; e = e->Unwrap()) {
    if (const auto* t = dynamic_cast<const T*>(e.get())) return t;
  }
  return nullptr;
}

// An error of the platform's kind: its text is exactly `text`, as for end of
// stream ("EOF") or an operating-system failure.
class PlainError final : public ErrorValue {
 public:
  explicit PlainError(std::string text) : text_(std::move(text)) {}
  std::string Error() const override { return text_; }

 private:
  std::string text_;
};

inline Error Plain(std::string text) { return std::make_shared<PlainError>(std::move(text)); }

// The end of a stream; one shared value, comparable by identity.
inline const Error& ErrEOF() {
  static const Error eof = Plain("EOF");
  return eof;
}

}  // namespace tarnwick::error

#endif  // TARNWICK_ERROR_ERROR_H_
