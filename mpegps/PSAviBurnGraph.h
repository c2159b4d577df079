#pragma once
// CPSAviBurnGraph: writes, for an MPEG-2 program stream, an AVI whose frames carry only the
// burned-in camera data on a transparent background (32-bit ARGB through the user's compressor,
// which must keep the alpha), optionally with the recording's sound, for an editor to lay over the
// recording. The video is never decoded: the reader's "Meta" pin feeds CPSAlphaTrans, the video pin
// stays unconnected. Positions are byte positions; progress counts 98,304-byte blocks. The AVI is
// written beside the output and put in its place only when the run completed: a failed or
// stopped run leaves no half file and whatever was at the output path stays.

#include "core/base/ReplacementFile.h"
#include "core/camera/JpegExif.h"
#include "core/graph/FileJobGraph.h"
#include "core/graph/OverlayAviGraph.h"
#include "mpegps/PSAlphaTrans.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

class PSDemultiplexor;

class CPSAviBurnGraph : public COverlayAviGraph<CFileJobGraph, CPSAlphaTrans> {
public:
    CPSAviBurnGraph();
    ~CPSAviBurnGraph();

    // Written by the owner before Build.
    int32_t m_dateSource = 4;               // DateSourceMode as asked; the one resolved after Build
    bool m_startTimeSet = false;            // m_startTime (FILETIME) dates the first picture
    int64_t m_startTime = 0;
    bool m_subtractDuration = true;         // the last-write time marks the recording's end

    void SetDateSource(int32_t mode) override { m_dateSource = mode; }
    void SetBaseTime(int64_t time) override
    {
        m_startTimeSet = time > 0;
        m_startTime = time > 0 ? time : 0;
    }

    HRESULT Build(const char* source, const char* output, const CLSID& ac3Decoder, const char* ac3DecoderName,
                  const char* compressor, bool includeAudio, bool decodeAc3, bool crop);
    HRESULT Build(const char* source, const char* output, const OverlayAviBuildSettings& settings,
                  int32_t* missing) override;
    // Byte positions and frame indexes in their picture group; a negative stop: to the end.
    HRESULT SetRange(int64_t startPosition, int32_t startFrame, int64_t stopPosition, int32_t stopFrame);
    HRESULT SetMarkedRange(const OverlayAviMarks& m) override
    {
        return SetRange(m.startPosition, m.startFrame, m.endPosition, m.endFrame);
    }
    HRESULT GetDuration(int64_t* blocks) const override;
    HRESULT GetProgress(int64_t* blocks) const override;
    // The resolved mode; the ".MOI" or ".THM" file for modes 4 and 6, else empty.
    void GetDateSource(int32_t* mode, std::string* file) const override;
    bool LacksDate() const override;
    // The source's picture aspect (width x pixel x : height x pixel y, reduced).
    int32_t AspectX() const { return m_pictureX; }
    int32_t AspectY() const { return m_pictureY; }
    bool GetPictureAspect(int32_t* x, int32_t* y) const override
    {
        *x = AspectX();
        *y = AspectY();
        return true;
    }
    bool AspectOverPlayer() const override { return true; }
    HRESULT Run() override;
    // Stops; after a completed run the AVI is then put at the output path.
    HRESULT Stop() override;
    int GetEvent(LONG* code, LONG_PTR* param) override;

    bool IsBuilt() const { return m_built; }
    PSDemultiplexor* Reader() const { return m_pReader; }

    bool UseMoiDate(const char* source);
    bool UseThmDate(const char* source);
    bool UseFileCreationTime(const char* source);
    bool UseFileWriteTime(const char* source);

private:
    HRESULT AddSource() override;
    IBaseFilter* SourceFilter() const override;
    HRESULT ConfigureOverlay(CPSAlphaTrans& a) override;
    HRESULT AddSound(IBaseFilter* mux, bool* added) override;
    HRESULT AddOutputWriter() override;
    void InterleaveSound(IBaseFilter* mux) override;
    HRESULT FinishBuild() override;
    void ResolveDateSource();

    std::string m_companion;
    PSDemultiplexor* m_pReader = nullptr;   // the graph holds it too
    CReplacementFile m_file;
    CLSID m_ac3Decoder = GUID_NULL;
    std::string m_ac3DecoderName;
    bool m_includeAudio = false, m_decodeAc3 = false, m_crop = false;
    bool m_built = false, m_completed = false;
    int32_t m_width = 0, m_height = 0, m_rateNum = 25, m_rateDen = 1;
    int32_t m_aspectX = 1, m_aspectY = 1, m_pictureX = 4, m_pictureY = 3;
    int64_t m_blocks = 1, m_firstBlock = 0;
    int64_t m_firstPts = 0, m_span = 0;
    int64_t m_dateBase = 0;
    JpegExifValues m_thm;
};
