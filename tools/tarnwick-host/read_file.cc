/*
 * Reads a whole file into memory in 64 KiB chunks: its text, or the first open or read error.
 */
#include "read_file.h"

#include "std/os.h"

namespace tarnwick::host {

FileText ReadWholeFile(const std::string& path) {
  std_::OpenResult f = std_::sysOs().Open(path);
  if (f.err) return {{}, f.err};
  FileText r;
  char buf[64 * 1024];
  for (;;) {
    std_::ReadResult n = f.file->Read(buf);
    r.text.append(buf, n.n);
    // Bytes of the final read are appended before EOF ends the loop.
    if (errs::Is(n.err, errs::ErrEOF())) break;
    if (n.err) return {{}, n.err};
  }
  return r;
}

}  // namespace tarnwick::host
