#pragma once
// The configuration interfaces of the MP4 multiplexer, its input pins and their allocators, and
// the multiplexer's class identifier.

#include "dshow/base/Interfaces.h"

namespace Mpeg4MuxNamespace {

KOBU_DEFINE_GUID(CLSID_Mpeg4Mux, 0x5FD85181, 0xE542, 0x4E52, 0x8D, 0x9D, 0x5D, 0x61, 0x3C, 0x30, 0x13, 0x1B);

} // namespace Mpeg4MuxNamespace

struct IMuxFilter : IUnknown {
    // S_OK when the recovery index is on, else S_FALSE.
    virtual HRESULT GetRecoveryIndex() = 0;
    // Read at the next Pause from Stopped; S_FALSE when unchanged.
    virtual HRESULT SetRecoveryIndex(BOOL on) = 0;
    virtual HRESULT GetKeepStartTimes() = 0;
    // Tracks keep their own start times instead of starting at zero; S_FALSE when unchanged.
    virtual HRESULT SetKeepStartTimes(BOOL keep) = 0;
    virtual HRESULT GetMinimumDuration(REFERENCE_TIME* duration) = 0;
    // The movie lasts at least this long; S_FALSE when unchanged.
    virtual HRESULT SetMinimumDuration(REFERENCE_TIME duration) = 0;
    // Degrees; only 90, 180 and 270 change the file.
    virtual HRESULT SetRotation(int degrees) = 0;
    // The recording's metadata, written into the movie at Stop. FILETIMEs as two halves, low first;
    // a time zone outside -720..840 minutes, a latitude or longitude of 399 or more and an altitude
    // of -100,000,000 or less mean none.
    virtual HRESULT SetMetadata(DWORD creationLow, DWORD creationHigh, DWORD modificationLow,
                                DWORD modificationHigh, int timeZoneMinutes, DWORD sourceLow, DWORD sourceHigh,
                                double latitude, double longitude, double altitude, int dateSource,
                                double timeLapse, const char* make, const char* model) = 0;
};
KOBU_INTERFACE_ID(IMuxFilter, 0x6CE45967, 0xF228, 0x4F7B, 0x8B, 0x93, 0x83, 0xDC, 0x59, 0x96, 0x18, 0xCA);

struct IMuxInputPin : IUnknown {
    // The pin's agreed allocator and, when it copies, its suballocator (else null); each AddRef'd,
    // replacing what the caller held.
    virtual HRESULT GetAllocators(IMemAllocator** allocator, IMemAllocator** suballocator) = 0;
    virtual HRESULT SetCopyBufferLimit(int bytes) = 0;
};
KOBU_INTERFACE_ID(IMuxInputPin, 0x51613985, 0xD540, 0x435B, 0xBE, 0xBC, 0x68, 0xD2, 0x52, 0x43, 0xE2, 0x39);

struct IMuxMemAllocator : IUnknown {
    virtual HRESULT GetMinBuffers(int* count) = 0;
    virtual HRESULT SetMinBuffers(int count) = 0;
};
KOBU_INTERFACE_ID(IMuxMemAllocator, 0xB583CDE8, 0x2E32, 0x468A, 0xAA, 0x60, 0x36, 0xD2, 0x0C, 0x86, 0x28, 0xA1);
