#pragma once
// What the DV player needs of the MP4/MOV family's demultiplexer, which lives in a family beside
// the DV one: that family registers these services when the program starts, and a DV-in-MOV build
// without them fails at its "Could not create the MOV reader" step.

#include "dshow/base/DShow.h"

#include <cstdint>

struct DvMovReaderServices {
    // A new demultiplexer filter with one reference; null when none can be made.
    IBaseFilter* (*create)();
    // The movie's recording time, 100 ns since 1601 (0: none); valid once its input is connected.
    int64_t (*recordingTime)(IBaseFilter* demux);
    // The duration (100 ns) of sample 0 of the video track and the number of its samples the file
    // holds; false without a video track.
    bool (*videoTrack)(IBaseFilter* demux, int64_t* firstSampleDuration, int64_t* sampleCount);
    // A source of the file's DV frames on a handle the caller keeps and writes beside it, every
    // seek-and-read under lock; one reference. Null, with the reason in *hr, for a file that is no
    // DV in MOV/MP4.
    IBaseFilter* (*createHandleSource)(HANDLE file, CRITICAL_SECTION* lock, HRESULT* hr);
};

// Null clears them.
void SetDvMovReaderServices(const DvMovReaderServices* services);
const DvMovReaderServices* GetDvMovReaderServices();
