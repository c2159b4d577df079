#pragma once
// CDvBurnEngine: what every DV burn-in does, whatever the container holds the frames. Each frame
// of the range is decoded, drawn on (CDvBurnInOverlay), encoded again, and only its video DIF
// blocks replace those of the stored frame; every other byte of the file is copied as it is. Where
// the codec filters allow it, only the video segments the band reaches are decoded and only those
// with a changed pixel encoded and replaced, so the rest of the picture keeps the source's bytes. The
// result goes to a new file, or "in place" to a new version beside the source that takes its place
// only when the whole file was written. The job adds its container's source and says where each
// frame lives; the frames of the range reach its three grabbers in file order on one thread.

#include "dv/DVConvertGraphBase.h"
#include "dv/DvBurnInOverlay.h"
#include "dv/DvDisplayWindow.h"
#include "dshow/filters/DvInterfaces.h"
#include "core/base/ReplacementFile.h"
#include "core/videofile/MetaBuffer.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CVideoFile;
struct BurnInSettings;
struct IKobuGrabberSample;
struct KobuPlanarPicture;

class CDvBurnEngine : public CDVConvertGraphBase {
public:
    ~CDvBurnEngine() override;

    // The overlay settings (item positions, items, opacity, font, user text, logo, rotation, date
    // and time settings, locale and formats).
    CDvBurnInOverlay& Overlay() { return m_overlay; }
    void SetDisplayDuration(int enable, int count, int countIsFrames);
    // The display window and every overlay setting but the logo from the burn-in settings.
    void TakeSettings(const BurnInSettings& settings);
    // Negative values: from the start, to the end. Returns the output duration in 100-ns units.
    int64_t SetFrameRange(int64_t first, int64_t last);
    void SetBaseTime(int64_t fileTime) { m_overlay.SetBaseTime(fileTime); }
    HRESULT Run();
    HRESULT Stop();
    // A Cancel: in place, true when it came before the new version took the file's place (which
    // then stays as it was) and the graph is stopped; false once it has (the burn-in is complete).
    bool StopBeforeCommit();
    // 1 with the code and its first parameter when the burn-in completed, was aborted or failed.
    int CheckCompletion(LONG* pCode, LONG_PTR* pParam);
    int64_t GetTotalDuration() const { return m_totalDuration; }
    int64_t GetFrameCount() const { return m_lastFrameIndex + 1; }
    int64_t GetFramesWritten() const { return m_framesWritten.load(); }
    bool IsInPlace() const { return m_inPlace; }

protected:
    // The texts of the steps whose wording names the container.
    struct ChainTexts {
        const char* connectMetaCopy;
        const char* connectMetaInPlace;
        const char* outName;
        const char* createOut;
        const char* addOut;
        const char* connectOut;
    };
    explicit CDvBurnEngine(const ChainTexts& texts);

    // Where frame n's DV data lies in the input. Skip leaves the frame to the plain copy.
    enum class FrameSpot { Found, Skip, ReadFailed };
    virtual FrameSpot LocateFrame(int64_t n, int64_t* offset, uint32_t* size) = 0;
    // The recording time the container stores (100 ns since 1601), 0 when it has none.
    virtual int64_t RecordingTime() { return 0; }
    // The stream ended before the range's last frame was written: S_OK lets the rest of the input
    // be copied as a complete run, a failure ends the run with it.
    virtual HRESULT EndBeforeRangeStop() { return S_OK; }

    // Build steps, in this order: paths, the file model and the graph; the job's source; the chain
    // from the meta grabber to the null renderer; the frame count; the output; the notification.
    HRESULT BeginBuild(const char* sourcePath, const char* outputPath, CVideoFile* videoFile);
    HRESULT BuildDecodeChain(CComPtr<IBaseFilter>& source);
    void SetFrames(int64_t count, int64_t frameDuration, size_t largestFrame);
    HRESULT CreateOutput();
    HRESULT FinishBuild();
    // Stops the graph and silences the grabbers; the job's destructor calls it before its own
    // members go.
    void Shutdown();

    // A whole read at offset under the engine lock.
    bool ReadInput(int64_t offset, BYTE* buffer, DWORD size);

    CVideoFile* m_pVideo = nullptr;
    CRITICAL_SECTION m_engineLock;
    std::string m_sourcePath, m_outputPath;
    bool m_inPlace = false;
    int m_frameHeight = 576;

private:
    static HRESULT MetaCallback(void* context, IMediaSample* pSample, REFERENCE_TIME*, REFERENCE_TIME*, BOOL);
    static HRESULT LayerCallback(void* context, IMediaSample* pSample, REFERENCE_TIME*, REFERENCE_TIME*, BOOL);
    static HRESULT OutCallback(void* context, IMediaSample* pSample, REFERENCE_TIME*, REFERENCE_TIME*, BOOL);
    HRESULT OnMeta(IMediaSample* pSample);
    HRESULT OnLayer(IMediaSample* pSample);
    HRESULT OnOut(IMediaSample* pSample);
    void ResolveDateSource();
    // After frame n was drawn on its planes: the encoder re-encodes only the video segments that
    // hold a changed pixel, and the decoder decodes only those the band reaches.
    void LimitSegments(int64_t n, bool drawn, const KobuPlanarPicture& picture);
    // Copies the input from the copy position up to end (or to the file's end with -1).
    bool CopyInput(int64_t end);
    bool WriteOutput(const BYTE* data, DWORD size);
    // Once: the rest of the input, then the new version takes the source's place (in place).
    bool Finish();
    void RaiseWriteError(DWORD error);

    ChainTexts m_texts;
    CDvBurnInOverlay m_overlay;
    CDvDisplayWindow m_window;
    CMetaBuffer m_metaBuffer;
    CComPtr<IKobuGrabberSample> m_metaGrabber, m_layerGrabber, m_outGrabber;
    CComPtr<IKobuDvSegments> m_decoderSegments, m_encoderSegments;
    int m_decodedTop = 0, m_decodedBottom = -1;  // the rows the decoder decodes, when limited
    std::mutex m_segmentLock;
    std::map<int64_t, dvdif::SegmentSet> m_changedSegments;  // of the frames drawn on their planes
    IMediaEventSink* m_pSink = nullptr;
    std::mutex m_writeLock;

    std::unique_ptr<CVideoFile> m_ownVideo;
    HANDLE m_input = nullptr;
    HANDLE m_output = nullptr;
    CReplacementFile m_replacement;
    int64_t m_copyPosition = 0;
    std::vector<BYTE> m_frame;
    int64_t m_lastFrameIndex = -1;
    int64_t m_frameDuration = 400000;
    int64_t m_totalDuration = 0;
    int64_t m_first = -1, m_last = -1;
    int64_t m_nextSceneStart = 0;
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_finished{false};
    std::atomic<int64_t> m_framesWritten{0};
    HRESULT m_writeError = S_OK;
    int64_t m_metaCount = 0;
    bool m_shutDown = false;
};
