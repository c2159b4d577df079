#pragma once
// The box model of the multiplexer: an AtomWriter is a byte sink (the output pin at the root), an
// Atom one box inside a parent writer. A box's header is written when it is made and its size
// patched when it is closed, so every byte reaches the output at its absolute offset at once.

#include "dshow/base/Interfaces.h"
#include "win32/WinError.h"
#include "win32/WinTypes.h"

#include <cstdint>

namespace Mpeg4MuxNamespace {

// Four-character codes as stored, big-endian ("moov" is 0x6D6F6F76).
constexpr DWORD FourCC(const char (&t)[5])
{
    return (DWORD(BYTE(t[0])) << 24) | (DWORD(BYTE(t[1])) << 16) | (DWORD(BYTE(t[2])) << 8) | DWORD(BYTE(t[3]));
}

inline void PutBE16(BYTE* p, uint32_t v)
{
    p[0] = BYTE(v >> 8);
    p[1] = BYTE(v);
}
inline void PutBE32(BYTE* p, uint32_t v)
{
    p[0] = BYTE(v >> 24);
    p[1] = BYTE(v >> 16);
    p[2] = BYTE(v >> 8);
    p[3] = BYTE(v);
}
inline void PutBE64(BYTE* p, uint64_t v)
{
    PutBE32(p, uint32_t(v >> 32));
    PutBE32(p + 4, uint32_t(v));
}

class AtomWriter {
public:
    virtual ~AtomWriter() = default;
    // Bytes written to this writer so far.
    virtual LONGLONG CurrentSize() = 0;
    // Absolute file offset of the writer's first byte.
    virtual LONGLONG StartOffset() = 0;
    // Writes at an offset relative to the writer's start.
    virtual HRESULT WriteAt(LONGLONG offset, const BYTE* data, LONG length) = 0;
    // Appends.
    virtual HRESULT WriteEnd(const BYTE* data, LONG length) = 0;
    // A sample of a track was just appended (bytes long); only the output notes it.
    virtual void NoteSample(int track, IMediaSample* sample, LONG bytes)
    {
        (void)track;
        (void)sample;
        (void)bytes;
    }
};

class Atom : public AtomWriter {
public:
    // Appends the 8-byte header (size 8, type) to the parent.
    Atom(AtomWriter* parent, DWORD type);
    ~Atom() override;
    Atom(const Atom&) = delete;
    Atom& operator=(const Atom&) = delete;

    LONGLONG CurrentSize() override { return m_size; }
    LONGLONG StartOffset() override { return m_parent->StartOffset() + m_offset; }
    HRESULT WriteAt(LONGLONG offset, const BYTE* data, LONG length) override;
    HRESULT WriteEnd(const BYTE* data, LONG length) override;
    void NoteSample(int track, IMediaSample* sample, LONG bytes) override { m_parent->NoteSample(track, sample, bytes); }

    // Field appenders, big-endian.
    HRESULT WriteBE8(uint32_t v);
    HRESULT WriteBE16(uint32_t v);
    HRESULT WriteBE32(uint32_t v);
    HRESULT WriteBE64(uint64_t v);
    HRESULT WriteZeros(LONG count);

    // Patches the size; E_INVALIDARG (and the header keeps size 8) above 0xFFFFFFFF.
    HRESULT Close();
    bool IsClosed() const { return m_closed; }
    // The result of making the header.
    HRESULT Status() const { return m_status; }

private:
    AtomWriter* m_parent;
    bool m_closed = false;
    LONGLONG m_offset;
    LONGLONG m_size = 8;
    HRESULT m_status = S_OK;
};

} // namespace Mpeg4MuxNamespace
