#pragma once
// CM2TPlayGraph: the graph object with which the main window plays an HDV file (.m2t), 1440x1080
// through M2TDemultiplexor or 1280x720 through M2TDemultiplexor720 ("M2T Reader"): the MPEG-2
// decoder the options name, the video renderer of the rendering option in the video area, the MPEG
// audio decoder and a sound renderer, and the reader's "Meta" pin through the HDV panel filter to a
// second renderer in the panel area. It resolves where the recording date comes from and offers the
// panel players' transport, positions, steps, frame grabs, events and renderer rebuilds. Every
// failure leaves its text in LastError().

#include "core/graph/PanelPlayGraph.h"

#include <cstdint>
#include <string>

class HdvDemultiplexor;
class M2TDemultiplexor;
class M2TDemultiplexor720;
class CHdvPanelFilter;
class CM2TVideoMetaTrans;
class CM2TVideoMetaTrans720;

class CM2TPlayGraph : public CPanelPlayGraph {
public:
    CM2TPlayGraph();

    // Settings the main window writes before Build: the file's variant (from its probe), and the
    // progress-as-frame-number option (the HDV panels show no frame counter).
    bool m_is720 = false;
    bool m_frameProgress = false;

    // Date format code, two-digit-year pivot, time format (2: the 12-hour clock).
    HRESULT SetDateTimeFormat(int32_t dateFormat, int32_t centuryThreshold, int32_t timeFormat);
    HRESULT SetDropFrameNotation(int32_t notation);
    HRESULT SetMetaDisplayFlag(bool frameNumbers);

    HRESULT Build(const char* path, int32_t rendererType, const CLSID& videoDecoder, const char* videoDecoderName,
                  int32_t panelWidth, int32_t panelHeight);

    // The owner's opening and options (M2TPlayGraphOpening.cpp): the streams and the variant the
    // transport stream's first packets show, then the MPEG-2 decoder checked; the display values.
    HRESULT ProbeFile(const char* path, PlayerFileFacts* facts) override;
    void TakeDisplaySettings(const PlayerSettings& settings) override;
    HRESULT BuildFile(const char* path, int32_t type, const PlayerSettings& settings, int32_t panelWidth,
                      int32_t panelHeight, int32_t* missing) override;

    // Positions (byte positions of the demultiplexer).
    HRESULT Seek(int64_t position) { return SetPosition(position); }
    HRESULT GetStartPosition(int64_t* position, int32_t* frameIndex) override;
    HRESULT SetStartPosition(int64_t position, int32_t frameIndex) override;
    HRESULT GetCurrentPosition(int64_t* position) override;
    HRESULT GetFrameTime(int64_t* position) override;
    // 100 ns from the file's first frame to the reader's start frame; 0 without a reader.
    int64_t GetStreamTime();

    // The demultiplexer and panel filter of the variant in use (the other pair is null).
    M2TDemultiplexor* Demultiplexer1080() const { return m_pDemux1080; }
    M2TDemultiplexor720* Demultiplexer720() const { return m_pDemux720; }
    CM2TVideoMetaTrans* Panel1080() const { return m_pPanel1080; }
    CM2TVideoMetaTrans720* Panel720() const { return m_pPanel720; }
    // The 1080 panel's snapshot with the date source (HdvStillFrame).
    std::unique_ptr<CStillFrame> TakeStillFrame() override;
    int64_t SourceDate() const { return m_sourceDate; }
    int64_t DateBase() const { return m_dateBase; }
    int64_t FirstPts() const { return m_firstPts; }
    int64_t PtsSpan() const { return m_ptsSpan; }

protected:
    HRESULT StepReader(bool gop, bool forward) override;
    HRESULT RecueReader() override;
    HRESULT PlaceReaderOnLastFrame() override;
    bool PanelFramePosition(int64_t* position) override;
    bool PanelPositionAt(REFERENCE_TIME time, int64_t* position) override;
    std::string PauseFailureText() override;
    void ResolveDateSource() override;
    void PushDateSource() override;
    void PushTimeOffset() override;

private:
    HdvDemultiplexor* Reader() const;
    CHdvPanelFilter* Panel() const;
    HRESULT BuildAudio();
    HRESULT BuildPanel(int32_t panelWidth, int32_t panelHeight);
    void PushSettings();

    int32_t m_dateFormat = 1, m_centuryThreshold = 90, m_timeFormat = 1;
    int32_t m_dropNotation = 0;
    int64_t m_firstPts = 0;
    int64_t m_ptsSpan = 0;
    bool m_endOfRecording = true;

    M2TDemultiplexor* m_pDemux1080 = nullptr;
    M2TDemultiplexor720* m_pDemux720 = nullptr;
    CM2TVideoMetaTrans* m_pPanel1080 = nullptr;
    CM2TVideoMetaTrans720* m_pPanel720 = nullptr;
};
