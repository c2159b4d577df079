#pragma once
// The time code a DV frame carries in its subcode (pack 0x13), as the time-code reader gives it.

#include "dshow/base/MediaTypes.h"

// BCD hours, minutes, seconds, frames from the highest byte down, and the drop-frame flag; false
// when no subcode pack of the frame holds a valid time code.
bool DvFrameTimecode(const BYTE* frame, LONG size, DWORD* bcd, bool* dropFrame);
