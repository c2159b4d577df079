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

} // namespace Mpeg4MuxNamespace
