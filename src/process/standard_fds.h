// Standard descriptors at start-up.
//
// A process started with descriptor 0, 1 or 2 closed hands that number to
// the next descriptor it opens. For the plugin that would be its socket,
// and everything meant for standard error (the "panic: " line) would then
// be written into the agent's stream of frames. Opening the null device on
// each closed standard descriptor first, as daemons do, keeps those numbers
// taken.
//
// Thread-safety: call once, before any other thread or descriptor exists.
#ifndef TARNWICK_PROCESS_STANDARD_FDS_H_
#define TARNWICK_PROCESS_STANDARD_FDS_H_

namespace tarnwick::process {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. The
// descriptors stay open for the life of the process, as standard streams
// do, and are not close-on-exec. Returns false when one could not be
// filled (the process then goes on as it was started).
// REQUIRES: no other thread runs; nothing else has been opened yet.
bool OpenClosedStandardFds();

}  // namespace tarnwick::process

#endif  // TARNWICK_PROCESS_STANDARD_FDS_H_
