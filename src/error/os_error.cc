/*
 * Builds the texts of failed operating-system calls: ErrnoText takes the C library's reason for an
 * error number and lowers its first letter, and PathError and SyscallError put the operation, and
 * the path when there is one, in front of it as a plain error.
 */
#include "error/os_error.h"

#include <cstring>
#include <string>

namespace tarnwick::error {

std::string ErrnoText(int errnum) {
  char buf[256];
  // The GNU form returns the text to use, which may point at a fixed string rather than into buf,
  // so the result is read through text and never from buf.
  const char* text = ::strerror_r(errnum, buf, sizeof buf);  // GNU form
  std::string out(text);
  // Only the first letter changes; "I/O error" keeps its capitals.
  if (out.size() > 1 && out[0] >= 'A' && out[0] <= 'Z' && out[1] != '/')
    out[0] = static_cast<char>(out[0] - 'A' + 'a');
  return out;
}

error::Error PathError(std::string_view op, std::string_view path, int errnum) {
  std::string text(op);
  text += ' ';
  text += path;
  text += ": ";
  text += ErrnoText(errnum);
  return error::Plain(std::move(text));
}

error::Error SyscallError(std::string_view op, int errnum) {
  std::string text(op);
  text += ": ";
  text += ErrnoText(errnum);
  return error::Plain(std::move(text));
}

}  // namespace tarnwick::error
