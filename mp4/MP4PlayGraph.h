#pragma once
// CMP4PlayGraph: the graph object with which the main window plays one MP4 or MOV file: the file
// reader, the demultiplexer ("MP4 Demux"), the video decoder the options name for the file's video
// kind and the video renderer in the video window; the AAC, AC-3 or PCM audio path to the audio
// renderer (the graph's clock); the "Meta" pin through the panel filter ("MP4 Metadata") to a
// second renderer of the same kind in the panel window. It resolves the recording-date source and
// offers transport, positions in frames and time, steps, seeks, events, fitting (with rotation and a
// forced display aspect), renderer rebuilds and frame grabs. Every failure leaves its text in
// LastError().

#include "core/graph/FramePlayGraph.h"
#include "core/graph/MissingDecoderKind.h"
#include "mp4/MP4VideoMetaTrans.h"

#include <cstdint>
#include <string>

namespace Mpeg4DemuxNamespace {
class Mpeg4Demultiplexor;
}

using Mp4DecoderChoice = PlayerDecoderChoice;

class CMP4PlayGraph : public CFramePlayGraph {
public:
    CMP4PlayGraph();

    // ---- Settings (before Build; each setter pushes to the panel filter once it exists)
    HRESULT SetDateSource(int32_t mode);
    void GetDateSource(int32_t* mode, bool* found, int64_t* baseTime) const;
    void SetTimeOffset(bool enabled, int32_t years, int32_t months, int32_t days, int32_t hours, int32_t minutes,
                       int32_t seconds);
    void SetDateTimeFormat(int32_t dateFormat, int32_t timeFormat);
    void SetDropFrameNotation(int32_t notation);
    void SetGpsDisplay(bool decimalDegrees, bool imperial);
    void SetPanelMode(int32_t mode);
    void SetFrameNumberDisplay(bool on);
    bool GetCurrentMetadata(Mp4MetaSample* sample, SYSTEMTIME* date, bool* exposurePresent,
                            Mp4ExposureValues* exposure);
    // That record with the frame duration of the rate and the date source (Mp4StillFrame).
    std::unique_ptr<CStillFrame> TakeStillFrame() override;

    HRESULT Build(const char* path, int32_t renderer, bool rotationRenderer, const Mp4DecoderChoice& mpeg2,
                  const Mp4DecoderChoice& avc, const Mp4DecoderChoice& hevc, const Mp4DecoderChoice& mpeg4,
                  const Mp4DecoderChoice& aac, const Mp4DecoderChoice& ac3, int32_t width, int32_t panelHeight,
                  int32_t* missing);

    // ---- The owner's opening and options (Mp4PlayGraphOpening.cpp): the raw reader tells the GPS,
    // the sound and the decoders of the tracks' kinds; the panel keeps the size in force (what the
    // previous file left); the display values; the map's feed from the panel; the user's turn.
    HRESULT ProbeFile(const char* path, PlayerFileFacts* facts) override;
    void ChoosePanelSize(const PlayerSettings&, int32_t*, int32_t*) override {}
    void TakeDisplaySettings(const PlayerSettings& settings) override;
    HRESULT BuildFile(const char* path, int32_t type, const PlayerSettings& settings, int32_t panelWidth,
                      int32_t panelHeight, int32_t* missing) override;
    int32_t UndatedMode() const override;
    bool FeedsGps() const override { return true; }
    void SetGpsWindow(HWND window) override;
    bool GetGpsPositionText(std::string* position) override;
    bool TurnsPicture() const override { return true; }
    int32_t StillRotation() const override { return GrabbedTurned() ? 0 : Rotation(); }

    // ---- Transport and positions (100 ns; the first frame's time counts as 0)
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT AlignToFrame();
    HRESULT GetFramePosition(int64_t* frame) override;
    int64_t GetPosition();
    HRESULT GetFrameCount(int64_t* count) override;
    HRESULT StepFrames(int64_t frames) override;
    HRESULT StepSeconds(int64_t seconds) override;
    HRESULT SeekToFrame(int64_t frame) override;
    HRESULT SeekToLastFrame();
    HRESULT PauseAtEnd() override { return SeekToLastFrame(); }
    // Paused anew, the frame is shown again with the new display values.
    HRESULT Recue() override;
    bool GetEvent(LONG* code, LONG_PTR* parameter) { return GetGraphEvent(code, parameter); }

    // ---- Display
    // The picture's display size; a windowed renderer, which knows no picture aspect, shows the
    // DV and HDV widths (360, 720, 1440) at 16:9.
    HRESULT GetDisplaySize(LONG* width, LONG* height) override;
    bool RotateVideo(int32_t angle) override;
    HRESULT SetVideoWindowRect(const RECT& source, RECT& destination) override;
    HRESULT ResetMetaRenderer() { return ResetVideoRenderer(); }
    // The new renderers show the frame the graph stood at.
    HRESULT RecoverFromDisplayChange() override;
    HRESULT ChangeRenderer(int32_t kind, bool rotationRenderer) override;
    HRESULT PauseAfterRendererChange(bool running, int64_t* frame) override;
    // madVR, or the EVR with the maker's presenter, shows a picture turned a quarter upright.
    bool TurnedSideways() const override;
    HRESULT GetCurrentImage(BITMAPINFOHEADER* header, BYTE** image) override;

    // Read by the main window and the tests.
    int32_t PanelRendererKind() const override { return m_panelKind; }
    bool CustomPresenterUsed() const { return m_customPresenter; }
    int32_t Rotation() const { return m_rotation; }
    // The picture GetCurrentImage hands out is already turned by the rotation (the maker's
    // presenter grabs what it shows), so a still of it is not turned again.
    bool GrabbedTurned() const;
    int64_t Duration() const { return m_duration; }
    int64_t FirstFrameTime() const { return m_firstFrameTime; }
    int32_t FrameRateCode() const { return m_frameRateCode; }
    int32_t PanelWidth() const { return m_panelWidth; }
    bool QuickSync() const { return m_quickSync; }
    Mpeg4DemuxNamespace::Mpeg4Demultiplexor* Demultiplexer() const { return m_demux; }
    CMP4VideoMetaTrans* Panel() const { return m_panel; }

    // The FrameRateType code of a frame duration (0 when none fits).
    static int32_t FrameRateCodeOf(int64_t frameDuration);
    // The panel width for a decoded width under a renderer kind.
    static int32_t PanelWidthFor(int32_t decodedWidth, int32_t rendererKind);

protected:
    // madVR's display changes are its panel renderer's.
    IPin* WatchedRendererPin() const override;
    // The graph is stopped where it played to: the next pause shows that frame.
    void StopForRebuild() override;
    // The maker's presenter goes with the EVR it served.
    HRESULT RemoveVideoRenderer(IPin** peer) override;

private:
    void ResolveDateSource();
    bool ReadThmDate();
    bool ReadFileTime(bool lastWrite);
    void PushDateSource();
    void PushSettings();
    // A renderer of the kind, or madVR first with the kind as fallback; the kind created.
    HRESULT CreateRenderer(int32_t kind, bool tryMadVr, IBaseFilter** renderer, int32_t* created);
    HRESULT SetUpVideoRenderer(int32_t kind, IBaseFilter* renderer);
    HRESULT CreateVideoDecoder(const Mp4DecoderChoice& choice, const char* label);
    HRESULT BuildAudio(IPin* audioPin, const GUID& subtype, IBaseFilter* renderer, const Mp4DecoderChoice& aac,
                       const Mp4DecoderChoice& ac3, int32_t* missing);
    HRESULT BuildPanel(int32_t panelHeight);
    // The panel renderer (madVR's panel is an EVR) and its input pin.
    HRESULT ConnectPanelRenderer(const char* addText, const char* connectText);
    HRESULT RecreateQuickSyncDecoder(IPin** decoderOut);
    int32_t ReadRotationBack();

    std::string m_path;
    CComPtr<IUnknown> m_presenter;   // the maker's EVR presenter of a turned picture
    int32_t m_panelKind = 0;
    bool m_customPresenter = false;
    bool m_rotationRenderer = false;
    CComPtr<IBaseFilter> m_panelFilter;
    CComPtr<IBaseFilter> m_decoder;
    CLSID m_decoderClsid = GUID_NULL;
    std::string m_decoderName;
    CComPtr<IPin> m_decoderOut;
    CComPtr<IPin> m_panelIn;
    Mpeg4DemuxNamespace::Mpeg4Demultiplexor* m_demux = nullptr;
    CMP4VideoMetaTrans* m_panel = nullptr;

    int64_t m_firstFrameTime = 0, m_duration = 0;
    int32_t m_frameRateCode = 4;
    int32_t m_rotation = 0;
    int32_t m_panelWidth = 640;

    bool m_frameNumbers = false;
    int32_t m_dateFormat = 1, m_timeFormat = 1, m_dropNotation = 0;
    bool m_decimalDegrees = false, m_imperial = false;
    int32_t m_panelMode = 0;
    bool m_quickSync = false;

    int32_t m_dateSource = 6;
    bool m_dateFound = true;
    bool m_exposurePresent = false;
    std::string m_thmPath;
    int64_t m_baseTime = 0;
    int32_t m_timeSource = 0;
    Mp4ExposureValues m_exposure;
    bool m_adjust = false;
    int32_t m_adjustment[6] = {};
    bool m_subtractDuration = true;
    bool m_speedKnown = false;
    double m_speedFactor = 0;
};
