/*
 * Reads a whole file in 64 KiB chunks, keeping each chunk's bytes before checking its error; any
 * open or read error returns empty text.
 */
#include "agent/read_file.h"

#include "fs/os.h"

namespace tarnwick::host {

FileText ReadWholeFile(const std::string& path) {
  fs::OpenResult f = fs::sysOs().Open(path);
  if (f.err) return {{}, f.err};
  FileText r;
  char buf[64 * 1024];
  for (;;) {
    fs::ReadResult n = f.file->Read(buf);
    r.text.append(buf, n.n);
    if (error::Is(n.err, error::ErrEOF())) break;
    if (n.err) return {{}, n.err};
  }
  return r;
}

}  // namespace tarnwick::host
