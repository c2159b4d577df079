#pragma once
// The parts of 'stsd' sample entries that several handlers share: the visual and sound entry
// fields, the 'esds' box with its MPEG-4 descriptors, and the pixel-aspect box.

#include "writers/Atom.h"

#include <cstddef>
#include <cstdint>

namespace Mpeg4MuxNamespace {

struct VisualEntryFields {
    int dataReferenceIndex = 1;
    int32_t width = 0;
    int32_t height = 0;
    const char* compressorName = nullptr;  // none: 32 zero bytes
    int depth = 0x18;
    uint32_t spatialQuality = 0;
};

// The 78 bytes after the header of a visual sample entry.
HRESULT WriteVisualEntryFields(Atom& entry, const VisualEntryFields& fields);

// The 28 bytes after the header of a sound sample entry; the rate is stored as 16.16.
HRESULT WriteSoundEntryFields(Atom& entry, int dataReferenceIndex, int channels, int sampleSize, uint32_t rate);

struct EsdsFields {
    // The buffer size and peak rate most handlers announce.
    EsdsFields(int track, BYTE object, BYTE stream)
        : trackId(track), objectType(object), streamType(stream), bufferSize(15000), maxBitRate(1500000)
    {
    }
    int trackId;
    BYTE objectType;
    BYTE streamType;
    uint32_t bufferSize;
    uint32_t maxBitRate;
    uint32_t averageBitRate = 0;
    bool withSpecificInfo = false;  // a decoder-specific-information descriptor, maybe empty
    const BYTE* specificInfo = nullptr;
    size_t specificInfoLength = 0;
};

HRESULT WriteEsds(Atom& entry, const EsdsFields& fields);

// 'pasp' for a picture aspect X:Y of a width x height picture.
HRESULT WritePixelAspect(Atom& entry, uint64_t aspectX, uint64_t aspectY, int32_t width, int32_t height);

// Closes the entry, keeping the first failure.
HRESULT CloseEntry(Atom& entry, HRESULT result);

} // namespace Mpeg4MuxNamespace
