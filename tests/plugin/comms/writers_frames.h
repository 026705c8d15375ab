// Frames written by several writers at once: each writer's Export Responses
// are large enough that the socket takes each in many partial writes, and
// the reader checks that every frame arrives whole.
#ifndef TARNWICK_TESTS_PLUGIN_COMMS_WRITERS_FRAMES_H_
#define TARNWICK_TESTS_PLUGIN_COMMS_WRITERS_FRAMES_H_

#include "plugin/comms/connection.h"
#include "plugin/comms/messages.h"

namespace tarnwick::comms {

// Export Response `n` of writer `writer`: a value of about 1 MiB made of the
// writer's own letter.
ExportResponse Big(int writer, int n);

// Reads `count` frames from `conn` and checks that each is one of the
// frames Big() makes, whole, and that none comes twice.
void ExpectWholeFrames(Connection& conn, int writers, int count);

}  // namespace tarnwick::comms

#endif  // TARNWICK_TESTS_PLUGIN_COMMS_WRITERS_FRAMES_H_
