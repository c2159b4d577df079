#pragma once
// The camera motion metadata ("camm") packets of 360° and action cameras: the GPS packet (type 6).

#include "core/camera/GpsFixValues.h"
#include "win32/WinTypes.h"

#include <cstdint>

// A GPS packet with all its fields.
bool IsCammGpsPacket(const BYTE* p, int32_t size);
// The fix of a GPS packet (IsCammGpsPacket): position, altitude, speed, the course when moving,
// and the date and time of its GPS time.
void ReadCammGpsPacket(const BYTE* p, GpsFixValues* fix);
