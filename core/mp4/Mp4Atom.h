#pragma once
// The MP4/MOV box tree: a byte source, box nodes that read through their parent and hold their
// bytes in memory on demand, shared byte blocks, big-endian field readers and a bounds-checked
// view that every parser of box payloads reads through.

#include "core/base/ByteOrder.h"
#include "win32/WinError.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

// Four-character box type as read big-endian ("moov" is 0x6D6F6F76).
constexpr uint32_t Mp4FourCC(const char (&t)[5]) { return BigEndianFourCC(t); }

// Greatest common divisor; 1 when the smaller value is 0, so a fraction is never divided by 0.
uint64_t Gcd64(uint64_t a, uint64_t b);

// a * b / c without intermediate overflow, truncated toward zero and clamped to the int64 range;
// 0 when c is 0.
int64_t MulDiv64(int64_t a, int64_t b, int64_t c);

// A block of bytes shared by reference; the last holder frees it.
class SharedByteArray {
public:
    SharedByteArray() = default;

    // Allocates a fresh block of size bytes (zeroed), dropping the previous one; false when the
    // allocation fails (the array is then empty).
    bool Allocate(size_t size);
    // Copies bytes into a fresh block.
    bool Assign(const BYTE* data, size_t size);
    void Release();

    BYTE* Data() const { return m_data.get(); }
    size_t Size() const { return m_size; }
    bool Empty() const { return !m_data; }

private:
    std::shared_ptr<BYTE[]> m_data;
    size_t m_size = 0;
};

// A bounds-checked view of bytes held in memory. A field read that does not fit gives 0 and marks
// the view as overrun, so a parser can read a record and check once at its end.
class ByteRange {
public:
    ByteRange() = default;
    ByteRange(const BYTE* data, int64_t size) : m_data(data), m_size(data && size > 0 ? size : 0) {}

    const BYTE* Data() const { return m_data; }
    int64_t Size() const { return m_size; }
    bool Overrun() const { return m_overrun; }

    // True when count bytes from offset lie inside the view (no overflow for any input).
    bool Fits(int64_t offset, int64_t count) const
    {
        return offset >= 0 && count >= 0 && offset <= m_size && count <= m_size - offset;
    }
    // True when a table of count entries of entrySize bytes from offset lies inside the view.
    bool TableFits(int64_t offset, uint64_t count, int64_t entrySize) const
    {
        if (!Fits(offset, 0) || entrySize <= 0)
            return false;
        return count <= uint64_t(m_size - offset) / uint64_t(entrySize);
    }

    uint8_t U8(int64_t off) const { return Fits(off, 1) ? m_data[off] : Miss<uint8_t>(); }
    uint16_t BE16(int64_t off) const { return Fits(off, 2) ? ReadBE16(m_data + off) : Miss<uint16_t>(); }
    uint32_t BE32(int64_t off) const { return Fits(off, 4) ? ReadBE32(m_data + off) : Miss<uint32_t>(); }
    uint64_t BE64(int64_t off) const { return Fits(off, 8) ? ReadBE64(m_data + off) : Miss<uint64_t>(); }
    // The count bytes from offset; an empty, overrun-marked view when they do not fit.
    ByteRange Sub(int64_t offset, int64_t count) const;
    // The bytes from offset to the end.
    ByteRange From(int64_t offset) const { return Sub(offset, Fits(offset, 0) ? m_size - offset : 0); }

private:
    template <class T>
    T Miss() const
    {
        m_overrun = true;
        return 0;
    }

    const BYTE* m_data = nullptr;
    int64_t m_size = 0;
    mutable bool m_overrun = false;
};

namespace Mpeg4DemuxNamespace {

// An abstract source of bytes: a file, an upstream pin, or a box read through its parent.
class AtomReader {
public:
    virtual ~AtomReader() {}
    // Copies length bytes at position into destination. Anything but all of them is a failure.
    virtual HRESULT Read(int64_t position, int32_t length, BYTE* destination) = 0;
    virtual int64_t Length() = 0;
    virtual bool IsBuffered() = 0;
    // The whole source in memory, or null; each non-null answer is one hold given back with
    // BufferRelease.
    virtual const BYTE* Buffer() = 0;
    virtual void BufferRelease() = 0;
};

// One box. Positions given to Read and offsets given to ScanChildren are relative to the box's
// first header byte.
class Atom : public AtomReader {
public:
    Atom(AtomReader* parent, int64_t position, int64_t length, uint32_t type, int32_t headerSize);
    ~Atom() override;
    Atom(const Atom&) = delete;
    Atom& operator=(const Atom&) = delete;

    HRESULT Read(int64_t position, int32_t length, BYTE* destination) override;
    int64_t Length() override { return m_length; }
    bool IsBuffered() override;
    const BYTE* Buffer() override;
    void BufferRelease() override;

    virtual uint32_t Type() { return m_type; }
    virtual int32_t HeaderSize() { return m_headerSize; }
    virtual int32_t ChildCount();
    virtual Atom* Child(int32_t index);
    virtual Atom* FindChild(uint32_t type);
    virtual void ScanChildren(int64_t offset);

    // Offset of the box inside its parent.
    int64_t Position() const { return m_position; }
    AtomReader* Parent() const { return m_parent; }
    // The shared reference the parent keeps of a child, for holders that must outlive a lookup.
    std::shared_ptr<Atom> ChildRef(int32_t index);
    // Follows a path of child types ("mdia", "minf", "stbl") from this box; null when one is absent.
    Atom* FindPath(std::initializer_list<uint32_t> types);

    // Boxes of 2 GiB or more are never held in memory.
    static constexpr int64_t kMaxHeldLength = 0x7FFFFFFF;

private:
    AtomReader* m_parent;
    int64_t m_position;
    int64_t m_length;
    int32_t m_headerSize;
    uint32_t m_type;
    SharedByteArray m_buffer;
    int32_t m_holdCount = 0;
    // Holds taken on the parent for bytes this box borrowed; each is given back on release.
    int32_t m_borrowCount = 0;
    bool m_scanned = false;
    std::vector<std::shared_ptr<Atom>> m_children;
};

// Holds a box's bytes in memory for as long as the guard lives and gives its payload as a
// bounds-checked view.
class AtomPayloadHold {
public:
    AtomPayloadHold() = default;
    explicit AtomPayloadHold(Atom* atom) { Hold(atom); }
    ~AtomPayloadHold() { Reset(); }
    AtomPayloadHold(const AtomPayloadHold&) = delete;
    AtomPayloadHold& operator=(const AtomPayloadHold&) = delete;
    AtomPayloadHold(AtomPayloadHold&& other) noexcept;
    AtomPayloadHold& operator=(AtomPayloadHold&& other) noexcept;

    // Holds the box (dropping any earlier hold); false for a null box or one that cannot be held.
    bool Hold(Atom* atom);
    void Reset();

    Atom* Box() const { return m_atom; }
    bool Held() const { return m_bytes != nullptr; }
    // The whole box, header included.
    ByteRange Bytes() const;
    // The bytes after the header.
    ByteRange Payload() const;

private:
    Atom* m_atom = nullptr;
    const BYTE* m_bytes = nullptr;
};

} // namespace Mpeg4DemuxNamespace
