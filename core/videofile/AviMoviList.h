#pragma once
// The 'movi' list of an AVI file as the readers of DV AVI files need it: whether a legacy index
// entry can name a chunk of the file at all, and the chunks themselves, walked header by header
// for a file whose own index is missing or unreadable (a capture that stopped, a copy cut short).

#include "win32/WinTypes.h"

#include <cstdint>
#include <functional>

// True for a chunk id of four printable characters: anything else (the zeros of a file that was
// never finished, a sparse tail) is no chunk header, and a walk ends there.
bool AviChunkIdPrintable(const BYTE* id);

// One chunk met by the walk; its data lies wholly inside the file.
struct AviChunk {
    uint32_t id;    // FOURCC
    int64_t data;   // offset of the data, after the 8-byte header
    uint32_t size;  // as the header says
};

class AviMoviList {
public:
    // Reads count bytes at offset; false when they cannot all be had.
    using Reader = std::function<bool(int64_t offset, void* buffer, DWORD count)>;

    AviMoviList(Reader read, int64_t fileSize) : m_read(std::move(read)), m_fileSize(fileSize) {}

    // The list whose "LIST" header is at position, with the size that header gives.
    void Set(int64_t position, uint32_t size);
    bool Found() const { return m_position > 0; }
    int64_t Position() const { return m_position; }

    // False for a 16-byte legacy index entry that cannot name a chunk of this file: a chunk id
    // that is not four printable characters, a size beyond the file, or an offset past the list
    // both as a file offset and as one from the list's start. Without a list the file's end
    // bounds the offset.
    bool EntryPossible(const BYTE* entry) const;

    // Calls chunk for every chunk of the list (and of the 'rec ' lists in it), then of the 'movi'
    // lists of the RIFF 'AVIX' chunks after it, in file order. The walk ends at the end of the
    // file, at a chunk whose data runs past it, or at a header that is not one (zeros of a file
    // that was never finished); *end is where it ended. False when there is no list.
    bool Walk(const std::function<void(const AviChunk&)>& chunk, int64_t* end = nullptr) const;

private:
    // The walk of one list's chunks from position to end, position left where it stopped; false
    // when it met the end of what the file holds.
    bool WalkList(int64_t& position, int64_t end, const std::function<void(const AviChunk&)>& chunk) const;
    // The data end of the 'movi' list of the next RIFF 'AVIX' chunk at or after position, 0 when none;
    // position is moved to its first chunk.
    int64_t NextExtensionList(int64_t& position) const;
    int64_t ListEnd(int64_t position, uint32_t size) const;

    Reader m_read;
    int64_t m_fileSize;
    int64_t m_position = 0;
    uint32_t m_size = 0;
};
