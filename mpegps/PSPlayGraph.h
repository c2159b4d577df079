#pragma once
// CPSPlayGraph: the graph object with which the main window plays an MPEG-2 program stream: the
// reader ("PS Reader"), the MPEG-2 video decoder the options name, the video renderer of the
// rendering option in the video area, the audio path of the stream's audio kind, and the reader's
// "Meta" pin through the panel filter to a second renderer in the panel area. It resolves where the
// recording date comes from, and offers the panel players' transport, positions, steps, frame
// grabs, events and renderer rebuilds, with the program stream's own pause and event rules. Every
// failure leaves its text in LastError().

#include "core/camera/JpegExif.h"
#include "core/graph/MissingDecoderKind.h"
#include "core/graph/PanelPlayGraph.h"
#include "mpegps/MetaSample307.h"

#include <cstdint>
#include <string>

class PSDemultiplexor;
class CPSVideoMetaTrans;

class CPSPlayGraph : public CPanelPlayGraph {
public:
    CPSPlayGraph();

    // Settings written by the main window before Build.
    bool m_decimalDegrees = false, m_imperialUnits = false;
    int32_t m_panelMode = 0;
    bool m_subtractDuration = true;    // date source 8

    HRESULT SetDateTimeFormat(int32_t dateOrder, int32_t clockMode);

    HRESULT Build(const char* path, int32_t rendererKind, const CLSID& videoDecoder, const char* videoDecoderName,
                  const CLSID& audioDecoder, const char* audioDecoderName, int32_t panelWidth, int32_t panelHeight,
                  int32_t* missing);

    // The window's rectangle is taken as it is: the player keeps it and fits the picture itself.
    HRESULT SetVideoWindowRect(const RECT& native, const RECT& window);
    HRESULT SetMetaWindowRect(const RECT& native, const RECT& window, int32_t verticalOffset);
    HRESULT SetVideoWindowRect(const RECT& native, RECT& window) override
    {
        return SetVideoWindowRect(native, static_cast<const RECT&>(window));
    }
    HRESULT SetMetaWindowRect(const RECT& native, RECT& window, int32_t verticalOffset) override
    {
        return SetMetaWindowRect(native, static_cast<const RECT&>(window), verticalOffset);
    }
    HRESULT GetFrameTime(int64_t* position) override;
    HRESULT GetCurrentPosition(int64_t* position) override;
    HRESULT GetStartPosition(int64_t* position, int32_t* frameIndex) override;
    int64_t GetStreamTime();
    HRESULT SetStartPosition(int64_t position, int32_t frameIndex) override;
    bool GetCurrentMetadata(BYTE header[MetaField::Header], BYTE** record, SYSTEMTIME* date, JpegExifValues* thm);
    // That sample with the date source (PsStillFrame).
    std::unique_ptr<CStillFrame> TakeStillFrame() override;
    // The EVR's picture time read after the pause, and the start of the file where the panel
    // knows no frame.
    HRESULT PauseAndSyncMeta() override;
    HRESULT SeekTo(int64_t position) { return SeekToTime(position); }

    int32_t RendererKindInUse() const { return m_rendererKind; }

    // The owner's opening and options (PsPlayGraphOpening.cpp): the MPEG-2 decoder checked first,
    // the AC-3 one named by the build; the display values; the map's feed from the panel; a still
    // refused where the date source in force is the camera record that was not found.
    HRESULT ProbeFile(const char* path, PlayerFileFacts* facts) override;
    void TakeDisplaySettings(const PlayerSettings& settings) override;
    HRESULT BuildFile(const char* path, int32_t type, const PlayerSettings& settings, int32_t panelWidth,
                      int32_t panelHeight, int32_t* missing) override;
    bool StillMetadataMissing() const override;
    bool FeedsGps() const override { return true; }
    void SetGpsWindow(HWND window) override;
    bool GetGpsPositionText(std::string* position) override;

    PSDemultiplexor* Reader() const { return m_pReader; }
    CPSVideoMetaTrans* Panel() const { return m_pPanel; }

protected:
    HRESULT StepReader(bool gop, bool forward) override;
    HRESULT RecueReader() override;
    HRESULT PlaceReaderOnLastFrame() override;
    bool PanelFramePosition(int64_t* position) override;
    bool PanelPositionAt(REFERENCE_TIME time, int64_t* position) override;
    // The camera record, a ".MOI" or ".THM" companion, or the file's times.
    void ResolveDateSource() override;
    void PushDateSource() override;
    void PushTimeOffset() override;

private:
    HRESULT BuildAudio(const CLSID& clsid, const char* name);
    HRESULT BuildPanel(int32_t panelWidth, int32_t panelHeight);

    bool ReadThmDate(const char* path);
    bool ReadMoiDate(const char* path);
    bool ReadCreationTime(const char* path);
    bool ReadLastWriteTime(const char* path);

    // Settings.
    int32_t m_dateOrder = 1, m_clockMode = 1;

    PSDemultiplexor* m_pReader = nullptr;
    CPSVideoMetaTrans* m_pPanel = nullptr;

    // Stream facts.
    int64_t m_firstPts = 0;
    int64_t m_length = 0;     // 90 kHz

    JpegExifValues m_thm;   // of the ".THM" companion
};
