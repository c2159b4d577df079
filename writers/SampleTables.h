#pragma once
// A track's sample sizes ('stsz'), chunks ('stsc' with 'stco' or 'co64') and sync samples
// ('stss'). Constant sizes and all-sync tracks keep no table at all.

#include "writers/BlockList.h"

#include <cstdint>

namespace Mpeg4MuxNamespace {

class Atom;

class SizeTable {
public:
    bool Enter(uint32_t size);
    // count samples of one size (fixed-size units).
    bool EnterRepeated(uint32_t size, uint64_t count);
    uint64_t Count() const { return m_count; }
    // The common size, 0 once sizes differ.
    uint32_t CommonSize() const { return m_varied ? 0 : m_common; }
    HRESULT Write(Atom& stbl) const;

private:
    uint64_t m_count = 0;
    uint32_t m_common = 0;
    bool m_varied = false;
    BlockList m_sizes{4};
};

class ChunkTable {
public:
    // A chunk at a file offset holding samples (0 samples: nothing is entered).
    bool Enter(uint64_t offset, uint32_t samples);
    uint32_t Chunks() const { return m_chunks; }
    bool UsesLargeOffsets() const { return !m_offsets64.Empty(); }
    HRESULT WriteSampleToChunk(Atom& stbl) const;
    // 'co64' once an offset needed 64 bits, else 'stco'; nothing without chunks.
    HRESULT WriteOffsets(Atom& stbl) const;

private:
    BlockList m_triplets{4};
    uint32_t m_chunks = 0;
    uint32_t m_lastSamplesPerChunk = 0;
    BlockList m_offsets32{4};
    BlockList m_offsets64{8};
};

class KeyFrameTable {
public:
    // Sample number (1-based) and whether it is a sync sample.
    bool Enter(uint64_t number, bool sync);
    bool AllSync() const { return m_allSync; }
    HRESULT Write(Atom& stbl) const;

private:
    bool m_allSync = true;
    BlockList m_numbers{4};
};

} // namespace Mpeg4MuxNamespace
