#pragma once
// CAVCPlayGraph: the graph object with which the main window plays one AVCHD clip: the demultiplexer
// ("AVC Reader"), the H.264 decoder the options name, the video renderer of the rendering option in
// the video area, the AC-3 or LPCM audio path, and the "Meta" pin through the panel filter to a
// second renderer of the same kind in the panel area. It resolves where the recording date comes
// from, and offers transport, positions, steps, frame grabs, events and the two run-time renderer
// rebuilds. Every failure leaves its text in LastError().

#include "avchd/AVCVideoMetaTrans.h"
#include "core/graph/PanelPlayGraph.h"

#include <cstdint>
#include <string>

class AVCDemultiplexor;

class CAVCPlayGraph : public CPanelPlayGraph {
public:
    CAVCPlayGraph();

    // Settings written by the main window before Build (and pushed into the panel by it after).
    bool m_frameProgress = false;
    int32_t m_dateFormat = 1, m_timeFormat = 1;
    int32_t m_dropNotation = 0;
    bool m_decimalDegrees = false, m_imperialUnits = false;
    int32_t m_panelMode = 0;

    HRESULT Build(const char* path, int32_t rendererType, const CLSID& videoDecoder, const char* videoDecoderName,
                  const CLSID& audioDecoder, const char* audioDecoderName, int32_t panelWidth, int32_t panelHeight);

    // The owner's opening and options (AvcPlayGraphOpening.cpp): the AVC and AC-3 decoders checked
    // first; the panel takes the display values, and feeds the map.
    HRESULT ProbeFile(const char* path, PlayerFileFacts* facts) override;
    void TakeDisplaySettings(const PlayerSettings& settings) override;
    HRESULT BuildFile(const char* path, int32_t type, const PlayerSettings& settings, int32_t panelWidth,
                      int32_t panelHeight, int32_t* missing) override;
    bool FeedsGps() const override { return true; }
    void SetGpsWindow(HWND window) override;
    bool GetGpsPositionText(std::string* position) override;

    // Positions (byte positions of the demultiplexer).
    HRESULT GetStartPosition(int64_t* position, int32_t* frameIndex) override;
    HRESULT SetStartPosition(int64_t position, int32_t frameIndex) override;
    HRESULT GetCurrentPosition(int64_t* position) override;
    HRESULT GetFrameTime(int64_t* position) override;
    // The AVCHD player pauses with its panel in step before it seeks to where a drag begins, and
    // after a renderer change of a running graph it is paused so.
    HRESULT PauseForDrag(bool running, int64_t position) override;
    HRESULT PauseAfterRendererChange(bool running, int64_t* position) override;
    // The panel's snapshot: the 90 kHz time, picture type, date and the 1280-byte tag table.
    bool GetCurrentMetadata(int64_t* time, int32_t* pictureType, SYSTEMTIME* date, MetaTagTable* tags);
    // That snapshot with the stream's rate and picture height and the date source (AvcStillFrame).
    std::unique_ptr<CStillFrame> TakeStillFrame() override;

    AVCDemultiplexor* Demultiplexer() const { return m_pDemux; }
    CAVCVideoMetaTrans* Panel() const { return m_pPanel; }
    int64_t SourceDate() const { return m_sourceDate; }
    int64_t DateBase() const { return m_dateBase; }

protected:
    HRESULT StepReader(bool gop, bool forward) override;
    HRESULT RecueReader() override;
    HRESULT PlaceReaderOnLastFrame() override;
    bool PanelFramePosition(int64_t* position) override;
    bool PanelPositionAt(REFERENCE_TIME time, int64_t* position) override;
    // An automatic date source keeps the mode it resolved to.
    void ResolveDateSource() override;
    void PushDateSource() override;
    void PushTimeOffset() override;

private:
    HRESULT BuildAudio(IBaseFilter* renderer, const CLSID& clsid, const char* name);
    HRESULT BuildPanel(int32_t panelWidth, int32_t panelHeight);

    int64_t m_firstPts = 0;
    int64_t m_ptsSpan = 0;
    bool m_endOfRecording = true;

    AVCDemultiplexor* m_pDemux = nullptr;
    CAVCVideoMetaTrans* m_pPanel = nullptr;
    int32_t m_width = 0, m_height = 0, m_rateNum = 0, m_rateDen = 1;
};
