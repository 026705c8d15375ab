// Reads configuration text with includes from the fuzz input. The input is
// split at each line "---": the first part is the text read, the next ones
// become the files /c/a.conf, /c/b.conf, /c/.h and /c/d/x.conf of an
// in-memory file system (working directory /c), so Include lines in any
// part reach the others, directories and patterns included. Checks that
// reading ends (ten levels at most), leaves no file open, and restores the
// tree's level after a success.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "conf/include.h"
#include "conf/json_form.h"
#include "conf/parser.h"
#include "conf/unmarshal.h"
#include "fs/mem_os.h"

namespace tarnwick::fuzz {
namespace {

struct Small {
  int A = 0;
  std::vector<std::string> L;
  std::map<std::string, std::int64_t> M;
  std::shared_ptr<conf::Node> Any;
};
const conf::Record<Small>& Describe(const Small*) {
  static const conf::Record<Small> r{{"A", &Small::A, "optional,range=0:100"},
                                     {"L", &Small::L, "optional"},
                                     {"M", &Small::M, "optional"},
                                     {"Any", &Small::Any, "optional"}};
  return r;
}

constexpr const char* kFiles[] = {"/c/a.conf", "/c/b.conf", "/c/.h", "/c/d/x.conf"};

}  // namespace
}  // namespace tarnwick::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnwick;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto fs = std::make_shared<fs::MemOs>();
  fs->AddDir("/c/d");
  fs->SetWd("/c");

  std::string_view text = input;
  std::size_t cut = input.find("\n---\n");
  if (cut != std::string_view::npos) {
    text = input.substr(0, cut);
    std::string_view rest = input.substr(cut + 5);
    for (const char* name : fuzz::kFiles) {
      const std::size_t next = rest.find("\n---\n");
      fs->AddFile(name, std::string(rest.substr(0, next)));
      if (next == std::string_view::npos) break;
      rest = rest.substr(next + 5);
    }
  }
  const std::shared_ptr<const fs::Os> previous = conf::SetFileSystem(fs);

  conf::Node root;
  const error::Error err = conf::parseConfig(root, text);
  if (fs->OpenFiles() != 0) std::abort();
  if (!err && root.level != 0) std::abort();
  if (!err) {
    conf::Node back;
    if (conf::setObjectNode(back, conf::ToJSON(root))) std::abort();
  }

  fuzz::Small rec;
  (void)conf::Unmarshal(conf::Text(text), &rec, input.size() % 2 == 0);
  if (fs->OpenFiles() != 0) std::abort();

  conf::SetFileSystem(previous);
  return 0;
}
