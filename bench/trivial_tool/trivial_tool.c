/* trivial_tool: a stand-in for the connected-machine agent's tool that costs
 * almost nothing, so that what the plugin itself adds to a run shows
 * plainly. It writes about 150 bytes of JSON to standard output and exits
 * with status 0, whatever its arguments. With TRIVIAL_TOOL_SLEEP_MS set in
 * the environment it first sleeps that many milliseconds, for bursts of
 * exports that are all in flight at once.
 *
 * Built twice by bench/CMakeLists.txt: trivial_tool (dynamically linked)
 * and trivial_tool_static (-static). */
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static const char kAnswer[] =
    "{\"status\":\"Connected\",\"machine\":\"arc-trivial-01\",\"region\":\"westeurope\","
    "\"agentVersion\":\"1.0.0\",\"lastHeartbeat\":\"2026-01-01T00:00:00Z\",\"checks\":[]}\n";

int main(void) {
  const char* sleepMs = getenv("TRIVIAL_TOOL_SLEEP_MS");
  if (sleepMs != NULL) {
    const long ms = strtol(sleepMs, NULL, 10);
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
  }
  const char* p = kAnswer;
  size_t left = sizeof kAnswer - 1;
  while (left > 0) {
    const ssize_t n = write(STDOUT_FILENO, p, left);
    if (n <= 0) return 1;
    p += n;
    left -= (size_t)n;
  }
  return 0;
}
