#pragma once
// The DV frames of a file, raw DV or DV in AVI (type 1 or 2, with or without OpenDML), found by
// walking the file and read one at a time, so that a long tape plays without being held in memory.

#include "dshow/base/MediaTypes.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class DvFileFrames {
public:
    // False, with the reason in error, when the file cannot be read or holds no DV frame.
    bool Open(const std::filesystem::path& path, std::string* error);

    LONGLONG Count() const { return static_cast<LONGLONG>(m_frames.size()); }
    bool Pal() const { return m_pal; }
    // Frame n (0 ≤ n < Count); false when it cannot be read.
    bool Read(LONGLONG n, std::vector<BYTE>* frame) const;

private:
    struct Place {
        uint64_t offset;
        uint32_t size;
    };
    bool IndexRaw(uint64_t fileSize);
    bool IndexAvi(uint64_t fileSize);
    void WalkMovi(uint64_t begin, uint64_t end, int stream);
    bool ReadAt(uint64_t offset, void* data, size_t size) const;

    std::filesystem::path m_path;
    int m_fd = -1;
    std::vector<Place> m_frames;
    bool m_pal = false;

public:
    DvFileFrames() = default;
    DvFileFrames(const DvFileFrames&) = delete;
    DvFileFrames& operator=(const DvFileFrames&) = delete;
    ~DvFileFrames();
};
