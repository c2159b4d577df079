/*
 * Gathers the per-sample and per-chunk tables while a track is written and puts them out as boxes
 * at the end. Each table starts in a compact form and expands only when an entry breaks the
 * pattern, filling in what was left out until then. Entries must therefore come in file order and
 * without gaps. The Enter methods return false when a list cannot grow.
 */
#include "writers/SampleTables.h"

#include "writers/Atom.h"

namespace Mpeg4MuxNamespace {

namespace {

// Close calls passed as hr run even when result has already failed; only the first failure is
// kept.
HRESULT Keep(HRESULT result, HRESULT hr) { return SUCCEEDED(result) ? hr : result; }

} // namespace

bool SizeTable::Enter(uint32_t size)
{
    bool ok = true;
    if (!m_varied) {
        if (m_count == 0) {
            m_common = size;
        } else if (size != m_common) {
            // The first different size ends the compact form, so the earlier samples are written
            // out first: 100, 100, 120 becomes a list of three sizes.
            m_varied = true;
            for (uint64_t i = 0; i < m_count && ok; ++i)
                ok = m_sizes.Append(m_common);
            ok = ok && m_sizes.Append(size);
        }
    } else {
        ok = m_sizes.Append(size);
    }
    ++m_count;
    return ok;
}

bool SizeTable::EnterRepeated(uint32_t size, uint64_t count)
{
    if (!count)
        return true;
    // While the size stays common only the count grows, whatever the number of units.
    if (!m_varied && (m_count == 0 || size == m_common)) {
        m_common = size;
        m_count += count;
        return true;
    }
    bool ok = true;
    for (uint64_t i = 0; i < count; ++i)
        ok = Enter(size) && ok;
    return ok;
}

HRESULT SizeTable::Write(Atom& stbl) const
{
    Atom box(&stbl, FourCC("stsz"));
    BYTE head[12] = {};
    // A common size of 0 tells the reader that a size per sample follows.
    PutBE32(head + 4, m_varied ? 0 : m_common);
    PutBE32(head + 8, uint32_t(m_count));
    HRESULT result = box.WriteEnd(head, 12);
    if (m_varied)
        result = Keep(result, m_sizes.WriteTo(box));
    return Keep(result, box.Close());
}

bool ChunkTable::Enter(uint64_t offset, uint32_t samples)
{
    if (!samples)
        return true;
    bool ok = true;
    // A triplet (first chunk, samples per chunk, description 1) is added only when the samples per
    // chunk change. Chunks of 5, 5 and 3 samples give (1, 5, 1) and (3, 3, 1).
    if (m_chunks == 0 || samples != m_lastSamplesPerChunk) {
        ok = m_triplets.Append(m_chunks + 1) && m_triplets.Append(samples) && m_triplets.Append(1);
        m_lastSamplesPerChunk = samples;
    }
    ++m_chunks;
    // Once one offset has gone to the 64-bit list all later ones follow it, even small ones, since
    // WriteOffsets puts the 32-bit list first and chunk order must hold.
    if (offset < 0x80000000u && m_offsets64.Empty())
        ok = m_offsets32.Append(offset) && ok;
    else
        ok = m_offsets64.Append(offset) && ok;
    return ok;
}

HRESULT ChunkTable::WriteSampleToChunk(Atom& stbl) const
{
    Atom box(&stbl, FourCC("stsc"));
    BYTE head[8] = {};
    PutBE32(head + 4, uint32_t(m_triplets.Count() / 3));
    HRESULT result = box.WriteEnd(head, 8);
    result = Keep(result, m_triplets.WriteTo(box));
    return Keep(result, box.Close());
}

HRESULT ChunkTable::WriteOffsets(Atom& stbl) const
{
    if (m_chunks == 0)
        return S_OK;
    const bool large = !m_offsets64.Empty();
    Atom box(&stbl, large ? FourCC("co64") : FourCC("stco"));
    BYTE head[8] = {};
    PutBE32(head + 4, m_chunks);
    HRESULT result = box.WriteEnd(head, 8);
    if (large) {
        // The offsets that fitted 32 bits come first, widened.
        BYTE block[BlockList::kBlockBytes];
        size_t used = 0;
        for (size_t i = 0; i < m_offsets32.Count(); ++i) {
            PutBE64(block + used, m_offsets32.At(i));
            used += 8;
            // The test for equality needs a block size that is a multiple of 8.
            if (used == sizeof(block)) {
                result = Keep(result, box.WriteEnd(block, LONG(used)));
                used = 0;
            }
        }
        if (used)
            result = Keep(result, box.WriteEnd(block, LONG(used)));
        result = Keep(result, m_offsets64.WriteTo(box));
    } else {
        result = Keep(result, m_offsets32.WriteTo(box));
    }
    return Keep(result, box.Close());
}

bool KeyFrameTable::Enter(uint64_t number, bool sync)
{
    if (m_allSync) {
        if (sync)
            return true;
        // The first non-sync sample ends the compact form: if it is number 4, samples 1, 2 and 3
        // are listed now.
        m_allSync = false;
        bool ok = true;
        for (uint64_t n = 1; n < number && ok; ++n)
            ok = m_numbers.Append(n);
        return ok;
    }
    return sync ? m_numbers.Append(number) : true;
}

HRESULT KeyFrameTable::Write(Atom& stbl) const
{
    // Without an 'stss' box every sample counts as a sync sample.
    if (m_allSync)
        return S_OK;
    Atom box(&stbl, FourCC("stss"));
    BYTE head[8] = {};
    PutBE32(head + 4, uint32_t(m_numbers.Count()));
    HRESULT result = box.WriteEnd(head, 8);
    result = Keep(result, m_numbers.WriteTo(box));
    return Keep(result, box.Close());
}

} // namespace Mpeg4MuxNamespace
