// A stand-in plugin for the host's tests that stops in the middle of its
// first frame. It connects to the socket given as its first argument,
// sends part of a frame and then sends nothing more, keeping the
// connection open until it is killed. STALL_AT says where it stops:
// "header" (six of the eight header bytes) or "body" (half of the body).
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void putWord(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, argv[1], sizeof addr.sun_path - 1);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return 2;

  const std::string body = R"({"id":1,"type":3,"name":"TARNWICK","metrics":[],"interfaces":1})";
  std::string frame;
  putWord(frame, 1);
  putWord(frame, static_cast<std::uint32_t>(body.size()));
  frame += body;
  const char* at = std::getenv("STALL_AT");
  const std::size_t sent = at != nullptr && std::string(at) == "header" ? 6 : 8 + body.size() / 2;
  if (::write(fd, frame.data(), sent) != static_cast<ssize_t>(sent)) return 2;
  for (;;) ::pause();
}
