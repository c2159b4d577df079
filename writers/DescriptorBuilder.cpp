/*
 * Collects a descriptor's payload in m_data and puts the tag and size in front only when it is
 * serialized. Children are flattened into the parent's payload as plain bytes, so a tree is built
 * from the innermost descriptor outwards. The size field is worked out from the final payload
 * length, so nothing has to be patched after further appends.
 */
#include "writers/DescriptorBuilder.h"

#include "writers/Atom.h"

namespace Mpeg4MuxNamespace {

void DescriptorBuilder::Append(const BYTE* data, size_t length)
{
    // Capacity grows in steps of 128 bytes: 100 bytes held plus 50 new ones reserve 256.
    if (m_data.size() + length > m_data.capacity())
        m_data.reserve((m_data.size() + length + 127) / 128 * 128);
    m_data.insert(m_data.end(), data, data + length);
}

void DescriptorBuilder::AppendBE16(uint32_t value)
{
    const BYTE b[2] = {BYTE(value >> 8), BYTE(value)};
    Append(b, 2);
}

void DescriptorBuilder::AppendBE24(uint32_t value)
{
    const BYTE b[3] = {BYTE(value >> 16), BYTE(value >> 8), BYTE(value)};
    Append(b, 3);
}

void DescriptorBuilder::AppendBE32(uint32_t value)
{
    const BYTE b[4] = {BYTE(value >> 24), BYTE(value >> 16), BYTE(value >> 8), BYTE(value)};
    Append(b, 4);
}

void DescriptorBuilder::AddChild(const DescriptorBuilder& child)
{
    // A snapshot: later changes to the child do not reach this descriptor.
    const std::vector<BYTE> bytes = child.Serialized();
    Append(bytes.data(), bytes.size());
}

size_t DescriptorBuilder::SizeFieldLength(size_t length)
{
    // Starts at 1 so that length 0 still gets a size byte; 127 fits in one byte, 128 needs two.
    size_t n = 1;
    while (length >>= 7)
        ++n;
    return n;
}

size_t DescriptorBuilder::SerializedSize() const { return 1 + SizeFieldLength(m_data.size()) + m_data.size(); }

size_t DescriptorBuilder::Serialize(BYTE* out) const
{
    size_t pos = 0;
    out[pos++] = m_tag;
    const size_t sizeBytes = SizeFieldLength(m_data.size());
    for (size_t i = sizeBytes; i-- > 0;) {
        // The high bit marks that another size byte follows, so the last one goes without it. A
        // length of 300 becomes 82 2C: 300 >> 7 is 2, and the low seven bits are 44.
        BYTE b = BYTE((m_data.size() >> (7 * i)) & 0x7F);
        if (i != 0)
            b |= 0x80;
        out[pos++] = b;
    }
    for (BYTE b : m_data)
        out[pos++] = b;
    return pos;
}

std::vector<BYTE> DescriptorBuilder::Serialized() const
{
    std::vector<BYTE> out(SerializedSize());
    Serialize(out.data());
    return out;
}

HRESULT DescriptorBuilder::WriteTo(Atom& box) const
{
    const std::vector<BYTE> bytes = Serialized();
    return box.WriteEnd(bytes.data(), LONG(bytes.size()));
}

} // namespace Mpeg4MuxNamespace
