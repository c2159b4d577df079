#pragma once
// The recording date and time some cameras write as 24-byte text samples: a 16-bit length of 0x18,
// then "yyyy/mm/dd hh:mm:ss".

#include "win32/WinTypes.h"

#include <cstdint>

constexpr int32_t kCameraDateTextSize = 24;

// The fields of a sample of kCameraDateTextSize bytes; false when the sample is no such text.
bool ReadCameraDateText(const BYTE* sample, int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                        int32_t* minute, double* seconds);
