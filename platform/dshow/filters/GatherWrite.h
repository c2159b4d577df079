#pragma once
// IKobuGatherWrite: offered by the file writer's input pin beside IStream. A multiplexer writes a
// chunk's head and its sample's bytes one after the other at a byte position of the file in one
// system call, without first copying them into a buffer of its own. Only while streaming: a
// failure stops the graph as a failed sample does.

#include "com/Unknwn.h"

#include <cstddef>

struct KobuWritePart {
    const BYTE* data;
    size_t length;
};

struct IKobuGatherWrite : IUnknown {
    virtual HRESULT WriteGathered(LONGLONG position, const KobuWritePart* parts, int count) = 0;
};
KOBU_INTERFACE_ID(IKobuGatherWrite, 0xDD8CCB8A, 0x0B81, 0x46C6, 0x94, 0x1D, 0xD9, 0xC1, 0xC0, 0xDC, 0xC6, 0xDE);
