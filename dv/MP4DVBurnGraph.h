#pragma once
// CMP4DVBurnGraph: burns the camera data (and a free text and a logo) into the picture of DV stored
// in MOV or MP4 through the DV burn-in engine. DV frames keep their size, so no box of the container
// changes: in a copy ("MOV Reader" feeds the engine) or in place (the handle source on the file
// model's handle), each frame lives where the movie's sample index puts it.

#include "dv/DvBurnEngine.h"
#include "core/mp4/Mp4RawReader.h"

class CVideoFile;

class CMP4DVBurnGraph : public CDvBurnEngine {
public:
    CMP4DVBurnGraph();
    ~CMP4DVBurnGraph() override;

    // Null output: in place.
    HRESULT Build(const char* sourcePath, const char* outputPath, CVideoFile* videoFile);

    // The burn-in options as the callers hand them over.
    void SetOptions(int enable, int count, int unit);
    void SetLevels(unsigned textPercent, unsigned outlinePercent, int transparency, bool box)
    {
        Overlay().SetOpacity(textPercent, outlinePercent, transparency, box);
    }
    void SetTextLayout(int layout, const BYTE positions[32], bool fourThree)
    {
        Overlay().SetItemPositions(layout, positions, fourThree);
    }
    void SetDisplayItems(uint32_t mask, bool frameNumbers) { Overlay().SetItems(mask, frameNumbers); }
    void SetCustomText(bool enable, uint16_t position, const char* text) { Overlay().SetUserText(enable, position, text); }
    void SetFont(const char* face, int size, int style) { Overlay().SetFont(face, size, style); }
    // The system error of a logo that cannot be loaded, else 0.
    DWORD SetLogo(const char* path, int enable, uint16_t position, int size, int transparency)
    {
        return Overlay().SetLogoImage(path, enable, position, size, transparency);
    }
    // The date and time of frame 0 (100 ns since 1601); 0 or less: none.
    void SetStartOffset(int64_t fileTime) { SetBaseTime(fileTime > 0 ? fileTime : 0); }
    void SetTimeOffset(bool enable, int years, int months, int days, int hours, int minutes, int seconds)
    {
        Overlay().SetDateTimeAdjust(enable, years, months, days, hours, minutes, seconds);
    }
    void SetDateFormat(const char* format) { Overlay().SetDateFormat(format); }
    void SetTimeFormat(const char* format) { Overlay().SetTimeFormat(format); }
    void SetLocale(LCID lcid) { Overlay().SetLocale(lcid); }
    // Frames first to last, both drawn (negative: from the start, to the end). The low 32 bits of
    // the duration; 0 when there is nothing to burn.
    uint32_t SetRange(int64_t first, int64_t last) { return static_cast<uint32_t>(SetFrameRange(first, last)); }

    // One bottom-up picture (bits per pixel 24 or 32) of frame n with its packs, drawn as the
    // burn-in would, dated with the given time as it is. Needs no Build. Always 0; a picture the drawing cannot be set up for stays as it was.
    int DrawStillImage(const char* sourcePath, BYTE* bits, int width, int height, int bitsPerPixel, int64_t n,
                       const SYSTEMTIME& time, const DvPackTable& packs);

protected:
    FrameSpot LocateFrame(int64_t n, int64_t* offset, uint32_t* size) override;
    int64_t RecordingTime() override { return m_reader.RecordingTime(); }
    HRESULT EndBeforeRangeStop() override;

private:
    HRESULT AddCopySource(CComPtr<IBaseFilter>& source);
    HRESULT AddHandleSource(CComPtr<IBaseFilter>& source);

    Mpeg4DemuxNamespace::CMP4RawReader m_reader;
    int32_t m_frames = 0;
};
