#pragma once
// CDVBurnInGraph: burns the camera data (and a free text and a logo) into the picture of a DV AVI
// file. Each frame in the range is decoded, drawn on (CDvBurnInOverlay), encoded again, and only its
// video DIF blocks replace those of the stored frame; everything else of the file stays byte for
// byte. The result goes to a new file, or "in place" to a new version beside the source that takes
// its place only when the whole file was written.

#include "dv/DVConvertGraphBase.h"
#include "dv/DvBurnInOverlay.h"
#include "dv/DvDisplayWindow.h"
#include "core/base/ReplacementFile.h"
#include "core/videofile/MetaBuffer.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CVideoFile;
struct IKobuGrabberSample;


class CDVBurnInGraph : public CDVConvertGraphBase {
public:
    CDVBurnInGraph();
    ~CDVBurnInGraph();

    // The overlay settings (item positions, items, opacity, font, user text, logo, rotation, date
    // and time settings, locale and formats).
    CDvBurnInOverlay& Overlay() { return m_overlay; }
    void SetDisplayDuration(int enable, int count, int countIsFrames);
    // Null output: in place.
    HRESULT Build(const char* sourcePath, const char* outputPath, CVideoFile* videoFile);
    // Negative values: from the start, to the end. Returns the output duration in 100-ns units.
    int64_t SetFrameRange(int64_t first, int64_t last);
    void SetBaseTime(int64_t fileTime) { m_overlay.SetBaseTime(fileTime); }
    HRESULT Run();
    HRESULT Stop();
    // 1 with the code and its first parameter when the burn-in completed, was aborted or failed.
    int CheckCompletion(LONG* pCode, LONG_PTR* pParam);
    int64_t GetTotalDuration() const { return m_totalDuration; }
    int64_t GetFrameCount() const { return m_lastFrameIndex + 1; }
    int64_t GetFramesWritten() const { return m_framesWritten.load(); }
    bool IsInPlace() const { return m_inPlace; }

private:
    static HRESULT MetaCallback(IMediaSample* pSample, REFERENCE_TIME* start, REFERENCE_TIME* stop, BOOL changed);
    static HRESULT LayerCallback(IMediaSample* pSample, REFERENCE_TIME* start, REFERENCE_TIME* stop, BOOL changed);
    static HRESULT OutCallback(IMediaSample* pSample, REFERENCE_TIME* start, REFERENCE_TIME* stop, BOOL changed);
    HRESULT OnMeta(IMediaSample* pSample);
    HRESULT OnLayer(IMediaSample* pSample);
    HRESULT OnOut(IMediaSample* pSample);
    HRESULT BuildDecodeChain(CComPtr<IBaseFilter>& source);
    HRESULT OpenFiles(CVideoFile* videoFile);
    // Copies the input from the copy position up to end (or to the file's end with -1).
    bool CopyInput(int64_t end);
    bool ReadInput(int64_t offset, BYTE* buffer, DWORD size);
    bool WriteOutput(const BYTE* data, DWORD size);
    // Once: the rest of the input, then the new version takes the source's place (in place).
    bool Finish();
    void RaiseWriteError(DWORD error);

    CDvBurnInOverlay m_overlay;
    CDvDisplayWindow m_window;
    CMetaBuffer m_metaBuffer;
    CComPtr<IKobuGrabberSample> m_metaGrabber, m_layerGrabber, m_outGrabber;
    IMediaEventSink* m_pSink = nullptr;
    CRITICAL_SECTION m_engineLock;
    std::mutex m_writeLock;

    std::string m_sourcePath, m_outputPath;
    bool m_inPlace = false;
    CVideoFile* m_pVideo = nullptr;
    std::unique_ptr<CVideoFile> m_ownVideo;
    HANDLE m_input = nullptr;
    HANDLE m_output = nullptr;
    CReplacementFile m_replacement;
    int64_t m_copyPosition = 0;
    uint32_t m_expectedFrameSize = 0;
    std::vector<BYTE> m_frame;
    int64_t m_lastFrameIndex = -1;
    int64_t m_frameDuration = 400000;
    int64_t m_totalDuration = 0;
    int m_frameHeight = 576;
    int64_t m_first = -1, m_last = -1;
    int64_t m_nextSceneStart = 0;
    bool m_sceneMapUsed = false;
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_finished{false};
    std::atomic<int64_t> m_framesWritten{0};
    HRESULT m_writeError = S_OK;
    int64_t m_metaCount = 0;
};
