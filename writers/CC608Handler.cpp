/*
 * Wraps each non-empty caption sample in a "cdat" atom and describes the track with a "c608" entry
 * that is nothing but its header.
 */
#include "writers/CC608Handler.h"

#include "writers/Atom.h"

namespace Mpeg4MuxNamespace {

DWORD CC608Handler::TrackKindCode() const { return FourCC("text"); }

DWORD CC608Handler::ComponentTypeCode() const { return FourCC("dhlr"); }

HRESULT CC608Handler::WriteSampleEntry(Atom& stsd, int, int, uint32_t)
{
    Atom entry(&stsd, FourCC("c608"));
    return entry.Close();
}

HRESULT CC608Handler::AppendSampleData(Atom& box, const BYTE* data, LONG length, LONG* appended)
{
    *appended = 0;
    if (length <= 0)
        return S_OK;
    BYTE header[8];
    // The size includes the header: a 2-byte pair makes a 10-byte atom, and *appended reports 10
    // as well.
    PutBE32(header, uint32_t(length) + 8);
    PutBE32(header + 4, FourCC("cdat"));
    HRESULT hr = box.WriteEnd(header, 8);
    HRESULT dataResult = box.WriteEnd(data, length);
    *appended = length + 8;
    return FAILED(hr) ? hr : dataResult;
}

} // namespace Mpeg4MuxNamespace
