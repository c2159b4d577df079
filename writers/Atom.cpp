/*
 * Builds nested boxes directly in the parent writer: construction appends a header with a
 * provisional size, appended bytes travel up the parent chain while m_size grows, and Close
 * patches the real size into the header. A child's bytes count towards its parent too, so a child
 * must be closed while the parent still exists.
 */
#include "writers/Atom.h"

namespace Mpeg4MuxNamespace {

// m_offset is read before the header goes out, so offset 0 of a box is its own size field.
Atom::Atom(AtomWriter* parent, DWORD type) : m_parent(parent), m_offset(parent->CurrentSize())
{
    BYTE header[8];
    PutBE32(header, 8);
    PutBE32(header + 4, type);
    m_status = m_parent->WriteEnd(header, 8);
}

Atom::~Atom()
{
    if (!m_closed)
        Close();
}

HRESULT Atom::WriteAt(LONGLONG offset, const BYTE* data, LONG length)
{
    return m_parent->WriteAt(m_offset + offset, data, length);
}

HRESULT Atom::WriteEnd(const BYTE* data, LONG length)
{
    HRESULT hr = m_parent->WriteEnd(data, length);
    m_size += length;
    return hr;
}

HRESULT Atom::WriteBE8(uint32_t v)
{
    const BYTE b = BYTE(v);
    return WriteEnd(&b, 1);
}

HRESULT Atom::WriteBE16(uint32_t v)
{
    BYTE b[2];
    PutBE16(b, v);
    return WriteEnd(b, 2);
}

HRESULT Atom::WriteBE32(uint32_t v)
{
    BYTE b[4];
    PutBE32(b, v);
    return WriteEnd(b, 4);
}

HRESULT Atom::WriteBE64(uint64_t v)
{
    BYTE b[8];
    PutBE64(b, v);
    return WriteEnd(b, 8);
}

HRESULT Atom::WriteZeros(LONG count)
{
    static const BYTE kZeros[64] = {};
    HRESULT result = S_OK;
    while (count > 0) {
        // 150 zeros go out as 64, 64 and 22.
        const LONG n = count < LONG(sizeof(kZeros)) ? count : LONG(sizeof(kZeros));
        HRESULT hr = WriteEnd(kZeros, n);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
        count -= n;
    }
    return result;
}

HRESULT Atom::Close()
{
    // Set before the size check, so the destructor does not repeat a Close that failed.
    m_closed = true;
    if (m_size > 0xFFFFFFFFLL)
        return E_INVALIDARG;
    BYTE size[4];
    PutBE32(size, uint32_t(m_size));
    return m_parent->WriteAt(m_offset, size, 4);
}

} // namespace Mpeg4MuxNamespace
