#pragma once
// audio_decoder_thread: the worker-thread design of `thread` for the Media Foundation audio
// filters (their decoder and delivery threads), with the question whether the worker still runs:
// a worker that ended by itself (end of stream) is started afresh.

#include "core/base/Thread.h"

class audio_decoder_thread : public thread {
public:
    // True while the worker runs.
    bool IsRunning();
    // Starts the worker unless it runs; one that has ended is closed first.
    BOOL StartIfStopped();
};
