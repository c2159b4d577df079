#pragma once
// The camera data of one AVCHD access unit: its leading NAL units (delimiter, parameter sets, SEI)
// walked up to 48 bytes before the end of the bytes at hand, for the picture type of the delimiter
// and the MDPM list of the first SEI that holds one. The demultiplexer and the metadata export read
// access units alike through it.

#include "win32/WinTypes.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

struct AvcUnitCamera {
    int32_t pictureType = -1;          // primary_pic_type of the delimiter; -1 without one
    bool referenceDelimiter = false;   // a delimiter of an I or P picture (types 0, 1) was passed
    // The SEI payload without emulation-prevention bytes and where its list (count byte first) lies.
    std::unique_ptr<BYTE, decltype(&std::free)> sei{nullptr, &std::free};
    int32_t listOffset = 0;
    int32_t listLength = 0;

    bool HasList() const { return sei && listLength >= 1; }
    const BYTE* List() const { return sei.get() + listOffset; }
};

// Walks the units of length bytes at data (an access unit's first elementary-stream bytes).
void WalkAvcUnitCamera(const BYTE* data, int32_t length, AvcUnitCamera* unit);
