#pragma once
// What the AVCHD overlay-AVI and audio graphs share: the graph manager with its control and event
// interfaces, the AVCHD reader loaded with PCM output (its refusal as "Could not load AVC file
// (reason %d)"), the stop that waits until the graph has settled, and the look for the first end
// event among the graph's events.

#include "dshow/base/DShow.h"

#include <string>

class AVCDemultiplexor;

// The reader, loaded from the path with LPCM offered as PCM; one reference, the caller's.
HRESULT CreateLoadedAvcReader(const char* path, AVCDemultiplexor** reader, std::string* failure);

// Stops the graph and waits (5 s at a time) while its state is intermediate.
HRESULT StopAndSettle(IMediaControl* control);

// Takes the queued events without waiting (freeing each); true with the code and first parameter
// of the first EC_COMPLETE, EC_USERABORT or EC_ERRORABORT; else false with the last event's.
bool TakeEndEvent(IMediaEventEx* events, LONG* code, LONG_PTR* param);
