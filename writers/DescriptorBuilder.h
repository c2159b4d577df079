#pragma once
// One MPEG-4 systems descriptor (ISO/IEC 14496-1) being built: a tag, its data and any child
// descriptors, serialized with the expandable size the standard uses.

#include "win32/WinError.h"
#include "win32/WinTypes.h"

#include <cstddef>
#include <vector>

namespace Mpeg4MuxNamespace {

class Atom;

class DescriptorBuilder {
public:
    explicit DescriptorBuilder(BYTE tag) : m_tag(tag) {}

    void Append(const BYTE* data, size_t length);
    void AppendByte(BYTE value) { Append(&value, 1); }
    void AppendBE16(uint32_t value);
    void AppendBE24(uint32_t value);
    void AppendBE32(uint32_t value);
    // The child's serialized form becomes part of this descriptor's data.
    void AddChild(const DescriptorBuilder& child);

    size_t DataLength() const { return m_data.size(); }
    // Tag, size bytes and data.
    size_t SerializedSize() const;
    // Writes SerializedSize() bytes to out; the count written.
    size_t Serialize(BYTE* out) const;
    std::vector<BYTE> Serialized() const;
    HRESULT WriteTo(Atom& box) const;

    // The bytes of an expandable size field for a length: 7 bits a byte, most significant first.
    static size_t SizeFieldLength(size_t length);

private:
    BYTE m_tag;
    std::vector<BYTE> m_data;
};

} // namespace Mpeg4MuxNamespace
