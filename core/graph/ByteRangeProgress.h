#pragma once
// ByteRangeProgress: the progress of a graph that reads a byte range of a file in chunks: the
// range's start and length counted in chunks, and the reader's position turned into chunks done.

#include <algorithm>
#include <cstdint>

struct ByteRangeProgress {
    int64_t unit = 1;          // bytes of one chunk
    int64_t rangeLength = 0;   // chunks
    int64_t rangeStart = 0;    // chunks

    // The whole file of that many bytes.
    void SetWhole(int64_t chunkSize, int64_t fileLength)
    {
        unit = std::max<int64_t>(chunkSize, 1);
        rangeLength = fileLength / unit;
        rangeStart = 0;
    }
    // A negative stop: the end of the file; at least one chunk long.
    void SetRange(int64_t start, int64_t stop, int64_t fileLength)
    {
        const uint64_t end = uint64_t(stop < 0 ? fileLength : stop);
        rangeLength = std::max<int64_t>(int64_t((end - uint64_t(start)) / uint64_t(unit)), 1);
        rangeStart = int64_t(uint64_t(start) / uint64_t(unit));
    }
    // Chunks done at the reader's byte position, within the range.
    int64_t At(int64_t position) const
    {
        const int64_t u = position / unit;
        return std::min(u >= rangeStart ? u - rangeStart : 0, rangeLength);
    }
};
