/*
 * Stores table entries in fixed-size blocks and locates one by dividing its index by the entries
 * per block. With 4-byte entries a block holds 1024, so index 1500 is entry 476 of block 1.
 */
#include "writers/BlockList.h"

#include "writers/Atom.h"

#include <new>

namespace Mpeg4MuxNamespace {

bool BlockList::Append(uint64_t value)
{
    const size_t perBlock = EntriesPerBlock();
    // Also true for an empty list, so the first Append allocates. If allocation fails, the count
    // and the entries stay as they were.
    if (m_count == m_blocks.size() * perBlock) {
        std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[kBlockBytes]);
        if (!block)
            return false;
        m_blocks.push_back(std::move(block));
    }
    BYTE* p = m_blocks[m_count / perBlock].get() + (m_count % perBlock) * size_t(m_entryBytes);
    if (m_entryBytes == 8)
        PutBE64(p, value);
    else
        PutBE32(p, uint32_t(value));
    ++m_count;
    return true;
}

// The index must be below Count(); it is not checked.
uint64_t BlockList::At(size_t index) const
{
    const size_t perBlock = EntriesPerBlock();
    const BYTE* p = m_blocks[index / perBlock].get() + (index % perBlock) * size_t(m_entryBytes);
    uint64_t v = 0;
    for (int i = 0; i < m_entryBytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

HRESULT BlockList::WriteTo(AtomWriter& box) const
{
    const size_t perBlock = EntriesPerBlock();
    HRESULT result = S_OK;
    for (size_t b = 0; b < m_blocks.size(); ++b) {
        const size_t entries = (b + 1 < m_blocks.size()) ? perBlock : m_count - b * perBlock;
        if (!entries)
            break;
        HRESULT hr = box.WriteEnd(m_blocks[b].get(), LONG(entries * size_t(m_entryBytes)));
        // Later blocks are still written after a failure, and the first error is returned.
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return result;
}

} // namespace Mpeg4MuxNamespace
