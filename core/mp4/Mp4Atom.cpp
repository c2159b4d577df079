/*
 * Reads an MP4 box tree on demand and keeps a box's own copy of its bytes only while someone holds
 * it. An Atom reads through its parent, adding its own position at each level, until a reader that
 * has the bytes answers. Buffer and BufferRelease must come in pairs: a box either borrows its
 * parent's bytes or loads a block of its own, and counts the two kinds of hold apart. ScanChildren
 * builds the child list that the lookups search, and AtomPayloadHold pairs the holds for parsers.
 */
#include "core/mp4/Mp4Atom.h"

#include <cstring>
#include <limits>
#include <new>
#include <utility>

uint64_t Gcd64(uint64_t a, uint64_t b)
{
    if (a < b)
        std::swap(a, b);
    if (b == 0)
        return 1;
    // For 48000 and 90000 the pairs run (90000, 48000), (48000, 42000), (42000, 6000), (6000, 0),
    // giving 6000.
    while (b != 0) {
        uint64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

int64_t MulDiv64(int64_t a, int64_t b, int64_t c)
{
    if (c == 0)
        return 0;
    __int128 r = static_cast<__int128>(a) * b / c;
    if (r > std::numeric_limits<int64_t>::max())
        return std::numeric_limits<int64_t>::max();
    if (r < std::numeric_limits<int64_t>::min())
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(r);
}

bool SharedByteArray::Allocate(size_t size)
{
    Release();
    // Size 0 still allocates one byte, so the pointer of a successful block is not null and Empty
    // answers false.
    BYTE* p = new (std::nothrow) BYTE[size ? size : 1]();
    if (!p)
        return false;
    m_data.reset(p);
    m_size = size;
    return true;
}

bool SharedByteArray::Assign(const BYTE* data, size_t size)
{
    if (!Allocate(size))
        return false;
    if (size)
        std::memcpy(m_data.get(), data, size);
    return true;
}

void SharedByteArray::Release()
{
    m_data.reset();
    m_size = 0;
}

ByteRange ByteRange::Sub(int64_t offset, int64_t count) const
{
    if (!Fits(offset, count)) {
        // Both this view and the returned one are marked, so a check on either sees the miss. A
        // later miss in a view that did fit marks only that view.
        m_overrun = true;
        ByteRange r;
        r.m_overrun = true;
        return r;
    }
    return ByteRange(m_data + offset, count);
}

namespace Mpeg4DemuxNamespace {

// The parent is kept as a plain pointer, so it must outlive this box.
Atom::Atom(AtomReader* parent, int64_t position, int64_t length, uint32_t type, int32_t headerSize)
    : m_parent(parent), m_position(position), m_length(length), m_headerSize(headerSize), m_type(type)
{
}

Atom::~Atom()
{
    // Holds on the parent that were never given back would keep its buffer forever.
    while (m_borrowCount > 0) {
        --m_borrowCount;
        if (m_parent)
            m_parent->BufferRelease();
    }
}

HRESULT Atom::Read(int64_t position, int32_t length, BYTE* destination)
{
    // The end is tested by subtraction, which cannot overflow: with m_length 100 and position 96,
    // a length of 8 exceeds the 4 bytes left and fails without a partial copy.
    if (length < 0 || position < 0 || position > m_length || length > m_length - position)
        return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
    if (length == 0)
        return S_OK;
    if (IsBuffered()) {
        const BYTE* p = Buffer();
        if (p) {
            std::memcpy(destination, p + position, static_cast<size_t>(length));
            BufferRelease();
            return S_OK;
        }
    }
    if (!m_parent)
        return E_UNEXPECTED;
    return m_parent->Read(position + m_position, length, destination);
}

bool Atom::IsBuffered()
{
    if (m_holdCount > 0)
        return true;
    return m_parent && m_parent->IsBuffered();
}

const BYTE* Atom::Buffer()
{
    if (m_length > kMaxHeldLength || m_length < 0)
        return nullptr;
    if (!m_buffer.Empty()) {
        ++m_holdCount;
        return m_buffer.Data();
    }
    // When the parent is in memory, the box points into the parent's bytes instead of copying
    // them. The borrow is a hold on the parent, counted so that it can be given back.
    if (m_parent && m_parent->IsBuffered() && m_position < kMaxHeldLength) {
        const BYTE* p = m_parent->Buffer();
        if (p) {
            ++m_borrowCount;
            return p + m_position;
        }
    }
    SharedByteArray block;
    if (!block.Allocate(static_cast<size_t>(m_length)))
        return nullptr;
    // Read from the parent directly: this box holds nothing yet.
    if (!m_parent || FAILED(m_parent->Read(m_position, static_cast<int32_t>(m_length), block.Data())))
        return nullptr;
    m_buffer = block;
    ++m_holdCount;
    return m_buffer.Data();
}

void Atom::BufferRelease()
{
    // Borrowed holds are given back first; only without one does a release count down the box's
    // own block, which is freed at zero. A surplus call changes nothing.
    if (m_borrowCount > 0) {
        --m_borrowCount;
        if (m_parent)
            m_parent->BufferRelease();
        return;
    }
    if (m_holdCount > 0 && --m_holdCount == 0)
        m_buffer.Release();
}

void Atom::ScanChildren(int64_t offset)
{
    m_scanned = true;
    if (offset < 0)
        return;
    // offset passes over payload bytes ahead of the first child. In a 100-byte box with an 8-byte
    // header, a child of 40 at 8 puts the next at 48, where size 0 would mean the remaining 52. A
    // size that does not fit ends the scan, and the children found so far stay.
    int64_t pos = int64_t(m_headerSize) + offset;
    while (pos >= 0 && pos < m_length) {
        if (m_length - pos < 8)
            break;
        BYTE header[16];
        if (FAILED(Read(pos, 8, header)))
            break;
        int64_t size = ReadBE32(header);
        const uint32_t type = ReadBE32(header + 4);
        int32_t headerSize = 8;
        if (size == 1) {
            if (m_length - pos < 16 || FAILED(Read(pos + 8, 8, header + 8)))
                break;
            const uint64_t large = ReadBE64(header + 8);
            if (large > uint64_t(std::numeric_limits<int64_t>::max()))
                break;
            size = static_cast<int64_t>(large);
            headerSize = 16;
        } else if (size == 0) {
            size = m_length - pos;
        }
        // A box that cannot hold its own header would never move the scan forward.
        if (size < headerSize)
            break;
        if (size > m_length - pos)
            break;
        auto child = std::shared_ptr<Atom>(new (std::nothrow) Atom(this, pos, size, type, headerSize));
        if (!child)
            break;
        m_children.push_back(std::move(child));
        pos += size;
    }
}

int32_t Atom::ChildCount()
{
    // A uuid box carries a 16-byte extended type after its header, so children start behind it. A
    // box that needs another offset must have ScanChildren called before the first lookup.
    if (m_children.empty() && !m_scanned)
        ScanChildren(m_type == Mp4FourCC("uuid") ? 16 : 0);
    return static_cast<int32_t>(m_children.size());
}

Atom* Atom::Child(int32_t index)
{
    if (index < 0 || index >= ChildCount())
        return nullptr;
    return m_children[static_cast<size_t>(index)].get();
}

std::shared_ptr<Atom> Atom::ChildRef(int32_t index)
{
    if (index < 0 || index >= ChildCount())
        return nullptr;
    return m_children[static_cast<size_t>(index)];
}

Atom* Atom::FindChild(uint32_t type)
{
    const int32_t n = ChildCount();
    for (int32_t i = 0; i < n; ++i)
        if (m_children[static_cast<size_t>(i)]->Type() == type)
            return m_children[static_cast<size_t>(i)].get();
    return nullptr;
}

// Only the first child of each type is followed, with no return to a later sibling; an empty list
// gives this box.
Atom* Atom::FindPath(std::initializer_list<uint32_t> types)
{
    Atom* a = this;
    for (uint32_t t : types) {
        a = a->FindChild(t);
        if (!a)
            return nullptr;
    }
    return a;
}

// Emptying other leaves one owner of the hold, so it is released once.
AtomPayloadHold::AtomPayloadHold(AtomPayloadHold&& other) noexcept
    : m_atom(std::exchange(other.m_atom, nullptr)), m_bytes(std::exchange(other.m_bytes, nullptr))
{
}

AtomPayloadHold& AtomPayloadHold::operator=(AtomPayloadHold&& other) noexcept
{
    if (this != &other) {
        Reset();
        m_atom = std::exchange(other.m_atom, nullptr);
        m_bytes = std::exchange(other.m_bytes, nullptr);
    }
    return *this;
}

// The guard keeps a plain pointer to the box, which must outlive it.
bool AtomPayloadHold::Hold(Atom* atom)
{
    Reset();
    if (!atom)
        return false;
    const BYTE* p = atom->Buffer();
    if (!p)
        return false;
    m_atom = atom;
    m_bytes = p;
    return true;
}

void AtomPayloadHold::Reset()
{
    if (m_atom && m_bytes)
        m_atom->BufferRelease();
    m_atom = nullptr;
    m_bytes = nullptr;
}

ByteRange AtomPayloadHold::Bytes() const
{
    if (!m_bytes)
        return {};
    return ByteRange(m_bytes, m_atom->Length());
}

ByteRange AtomPayloadHold::Payload() const
{
    if (!m_bytes)
        return {};
    return Bytes().From(m_atom->HeaderSize());
}

} // namespace Mpeg4DemuxNamespace
