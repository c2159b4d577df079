#pragma once
// CPanelPlayGraph: the base of the players whose demultiplexer positions by bytes and whose camera
// data goes through a panel filter (the AVCHD, HDV and program-stream players): a filter graph
// with the video decoder the options name, a video renderer of the rendering option in the
// player's video area and a second renderer of the same kind in the panel area. It builds the
// parts every such player has, and offers transport, seeks and steps with the VMR-7's stopped
// bracket, the pause that puts the panel in step, and the two run-time renderer rebuilds. The
// family builds its demultiplexer, sound and panel filter, and answers for its reader and its
// panel. Every failure leaves its text in LastError().

#include "core/graph/PlayGraph.h"
#include "core/graph/RendererSetup.h"
#include "dshow/base/Errors.h"

#include <cstdint>
#include <string>

// What the failure texts and the graph call the family's video decoder.
struct PlayGraphVideoCodec {
    const CLSID* quickSync;      // the maker library's QuickSync decoder of the format
    const char* kind;            // "AVC", "MPEG-2"
    const char* filterName;      // "AVC Decoder", "MPEG Decoder"
    const char* recreatedName;   // the name of a QuickSync decoder made anew for a new renderer
};

// How a family's pause reads the graph's answers.
struct PlayGraphPauseRule {
    // The answer besides S_OK that counts as paused.
    HRESULT settled;
    // The program stream's reading: a graph counts as paused already only with S_OK, a wait that
    // ends returns the graph's own answer (settled or not), and the pauses that confirm leave a
    // graph that is paused already as it is.
    bool exact;
};

// The date source of the camera's own date, which has no date of the source.
constexpr int32_t kCameraDateSource = 2;

// The rules of the AVCHD and HDV players: a graph still between states counts as paused, and the
// first error of a drain is reported.
inline constexpr PlayGraphPauseRule kPanelPauseRule{VFW_S_STATE_INTERMEDIATE, false};
inline constexpr PlayGraphEventRule kPanelEventRule{false, true};

class CPanelPlayGraph : public CPlayGraph {
public:
    explicit CPanelPlayGraph(const PlayGraphVideoCodec& codec, const PlayGraphPauseRule& pauseRule = kPanelPauseRule,
                             const PlayGraphEventRule& eventRule = kPanelEventRule);

    // Settings the owner writes before building.
    bool m_wantVideo = true, m_wantAudio = true, m_wantPanel = true;

    // Where the recording date comes from (a date source mode): kept, and once the graph is built
    // resolved by the family and handed to the panel.
    HRESULT SetDateSource(int32_t mode);
    // The mode in force after the family resolved it, whether it gave a date, and the date (0 for
    // the camera's own).
    void GetDateSource(int32_t* mode, bool* valid, int64_t* date) const;
    // The date/time offset: kept, and once built handed to the panel.
    HRESULT SetTimeOffset(bool enable, int32_t years, int32_t months, int32_t days, int32_t hours, int32_t minutes,
                          int32_t seconds);
    int32_t UndatedMode() const override { return m_dateValid ? -1 : m_dateSourceMode; }

    // Transport and positions (byte positions of the demultiplexer).
    HRESULT Run() override;
    HRESULT Pause() override;
    // Pauses so that the panel and the picture show the same frame.
    HRESULT PauseAndSyncMeta() override;
    // Pauses at the end of the file with the reader on its last frame.
    HRESULT PauseAndRefresh();
    HRESULT PauseAtEnd() override { return PauseAndRefresh(); }
    HRESULT Stop() override;
    // An absolute seek, through a stopped graph with the VMR-7.
    HRESULT SetPosition(int64_t position);
    HRESULT SeekToTime(int64_t position);
    HRESULT StepGop(bool forward);
    HRESULT StepFrame(bool forward);
    HRESULT Recue() override;
    // Drains the graph's events; whether there is one for the owner to handle.
    bool ProcessEvents(LONG* code, LONG_PTR* parameter) { return GetGraphEvent(code, parameter); }

    // The family's positions: the panel's of the frame on screen, and the reader's.
    virtual HRESULT GetFrameTime(int64_t* position) = 0;
    virtual HRESULT GetCurrentPosition(int64_t* position) = 0;
    HRESULT GetShownPosition(int64_t* position) override { return GetFrameTime(position); }
    HRESULT GetReaderPosition(int64_t* position) override { return GetCurrentPosition(position); }
    HRESULT GetLength(int64_t* length) override;
    HRESULT SeekToPosition(int64_t position) override { return SetPosition(position); }
    HRESULT StepFrames(int64_t count) override { return StepFrame(count >= 0); }
    HRESULT StepSeconds(int64_t seconds) override { return StepGop(seconds >= 0); }

    // Renderers.
    HRESULT ResetMetaRenderer() { return ResetVideoRenderer(); }
    HRESULT RecoverFromDisplayChange() override;
    // 1 when the decoder could not feed the new type and the previous renderer stayed.
    HRESULT ChangeRenderer(int32_t type);
    HRESULT ChangeRenderer(int32_t type, bool) override { return ChangeRenderer(type); }
    bool ShowsVideo() const override { return m_wantVideo; }
    bool ShowsPanel() const override { return m_wantPanel; }

    int64_t Duration() const { return m_duration; }
    int32_t RendererType() const { return m_rendererKind; }
    bool QuickSync() const { return m_quickSync; }
    bool AudioEnabled() const { return m_wantAudio; }

protected:
    // The family's reader: a GOP or frame step, the start again at its own start position and
    // frame, the start on its last frame.
    virtual HRESULT StepReader(bool gop, bool forward) = 0;
    virtual HRESULT RecueReader() = 0;
    virtual HRESULT PlaceReaderOnLastFrame() = 0;
    // The family's panel: the position of the frame it shows, and (for the EVR) of the frame of a
    // renderer time; false where it has none.
    virtual bool PanelFramePosition(int64_t* position) = 0;
    virtual bool PanelPositionAt(REFERENCE_TIME time, int64_t* position) = 0;
    // The text left when the renderers do not complete a pause.
    virtual std::string PauseFailureText();
    // The family's date source: resolved into the fields below (the mode in force kept in
    // m_dateSourceMode), and the date source or the offset handed to its panel.
    virtual void ResolveDateSource() = 0;
    virtual void PushDateSource() = 0;
    virtual void PushTimeOffset() = 0;

    // The settings' date source and date/time offset, kept or handed to the panel.
    void TakeDateSettings(const PlayerSettings& settings);

    // Build steps, each leaving its text on failure.
    HRESULT AddVideoRenderer(int32_t type);
    HRESULT AddVideoDecoder(const CLSID& clsid, const char* name);
    HRESULT ConnectVideoChain(IBaseFilter* reader, const CLSID& clsid, const char* name);
    // The duration, then the windowed video renderer's window.
    HRESULT ReadDuration();
    // The panel renderer of the current type, the panel filter connected to it.
    HRESULT ConnectPanelRenderer(const char* addText);

    HRESULT WaitPaused();
    // Pauses, waits and confirms that the graph is paused.
    HRESULT PauseAndConfirm();
    // The time of the EVR's picture on screen.
    HRESULT ShownPictureTime(LONGLONG* time);
    HRESULT Step(bool gop, bool forward);

    const PlayGraphVideoCodec m_codec;
    const PlayGraphPauseRule m_pauseRule;

    CComPtr<IBaseFilter> m_pReaderFilter;   // the family's demultiplexer
    CComPtr<IBaseFilter> m_pPanelFilter;
    CComPtr<IBaseFilter> m_pAudioRenderer;   // when the family keeps one
    CComPtr<IBaseFilter> m_pDecoder;
    CComPtr<IPin> m_pDecoderOut;
    bool m_quickSync = false;
    int64_t m_duration = 0;

    std::string m_path;
    int32_t m_dateSourceMode = 9;   // automatic until the family resolves it
    bool m_dateValid = true;
    int64_t m_sourceDate = 0;       // FILETIME of the source's date
    int64_t m_dateBase = 0;         // FILETIME of presentation time 0
    bool m_adjust = false;
    int32_t m_adjustment[6] = {};   // years, months, days, hours, minutes, seconds

private:
    // The pause itself: the graph's, then the wait for its renderers.
    HRESULT PauseNow();
    // Paused again after a seek or step through the stopped graph (the VMR-7's).
    void PauseAfterBracket();
};
