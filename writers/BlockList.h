#pragma once
// The storage of the sample tables: 32- or 64-bit entries kept big-endian, as they are written, in
// blocks of 4096 bytes, so that appending never moves an entry and writing a table is one write
// per block.

#include "win32/WinError.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Mpeg4MuxNamespace {

class AtomWriter;

class BlockList {
public:
    static constexpr size_t kBlockBytes = 4096;

    explicit BlockList(int entryBytes = 4) : m_entryBytes(entryBytes) {}

    // false when a block cannot be allocated.
    bool Append(uint64_t value);
    uint64_t At(size_t index) const;
    size_t Count() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    int EntryBytes() const { return m_entryBytes; }
    // Every full block, then the used part of the last.
    HRESULT WriteTo(AtomWriter& box) const;

private:
    size_t EntriesPerBlock() const { return kBlockBytes / size_t(m_entryBytes); }

    int m_entryBytes;
    std::vector<std::unique_ptr<BYTE[]>> m_blocks;
    size_t m_count = 0;
};

} // namespace Mpeg4MuxNamespace
