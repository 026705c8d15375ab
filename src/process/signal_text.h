// The lower-case descriptions the system prints for the signals that end a
// child process ("killed", "segmentation fault"). They differ from
// strsignal(3) in letter case and in some words ("aborted", "stopped
// (signal)"), so they are a table of our own.
//
// Thread-safe: a pure function.
#ifndef TARNWICK_PROCESS_SIGNAL_TEXT_H_
#define TARNWICK_PROCESS_SIGNAL_TEXT_H_

#include <string>

namespace tarnwick::process {

// The description of signal `sig`: "killed", "terminated", "aborted",
// "user defined signal 1"; "signal N" for one without a description
// (real-time signals among them).
std::string SignalText(int sig);

}  // namespace tarnwick::process

#endif  // TARNWICK_PROCESS_SIGNAL_TEXT_H_
