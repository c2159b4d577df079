#pragma once
// CEA-608 closed captions (line 21 byte pairs) as a QuickTime 'c608' track, whose samples hold
// the byte pairs of field 1 in a 'cdat' atom.

#include "writers/TypeHandler.h"

namespace Mpeg4MuxNamespace {

class CC608Handler : public TypeHandler {
public:
    using TypeHandler::TypeHandler;

    DWORD TrackKindCode() const override;
    DWORD ComponentTypeCode() const override;
    bool IsVisual() const override { return false; }
    bool IsSound() const override { return false; }
    HRESULT WriteSampleEntry(Atom& stsd, int trackId, int dataReferenceIndex, uint32_t timeScale) override;
    uint32_t NominalUnitsPerSecond() const override { return 30; }
    uint32_t TimeScale() const override { return 90000; }
    int32_t FrameWidth() const override { return 0; }
    int32_t FrameHeight() const override { return 0; }
    int64_t DefaultSampleDuration() const override { return 333333; }
    HRESULT AppendSampleData(Atom& box, const BYTE* data, LONG length, LONG* appended) override;
};

} // namespace Mpeg4MuxNamespace
