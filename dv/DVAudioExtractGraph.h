#pragma once
// CDVAudioExtractGraph: writes the audio of a DV file (DV AVI of either type, or raw DV) into a
// WAV file, for the whole file or a range of frames, without decoding the video. It runs without
// a clock, as fast as the disk allows.

#include "dv/DVConvertGraphBase.h"

class CDVAudioExtractGraph : public CDVConvertGraphBase {
public:
    CDVAudioExtractGraph();
    ~CDVAudioExtractGraph();

    // rawDv: the source is a raw DV file. When the source turns out to have no audio the build
    // fails with the no-audio flag set and no text.
    HRESULT Build(const char* sourcePath, const char* outputPath, bool rawDv);
    // The frames first..last (a negative last: to the end), the range's edges 500 units before
    // the frames' own.
    void SetRange(int64_t firstFrame, int64_t lastFrame);

    bool HasNoAudio() const { return m_bNoAudio; }
    // After Build the source's end time; after SetRange the length of the range (at least 1).
    LONGLONG GetDuration() const { return m_rtDuration; }
    LONGLONG GetFrameDuration() const { return m_rtFrameDuration; }

protected:
    // Sound of the range the source could not read fails the run: a type 1's sound is in its
    // frames, a type 2's in chunks of its own, which its unreadable frames leave whole.
    std::string RunLossText(const AviReadLosses& losses, int64_t totalFrames) const override;

private:
    HRESULT ConnectSeparateStreams(IBaseFilter* pDemux, IBaseFilter* pSplitter, IBaseFilter* pRenderer,
                                   IBaseFilter* pWavDest);

    bool m_bNoAudio = false;
    bool m_bSoundChunks = false;
    LONGLONG m_rtDuration = 0;
    LONGLONG m_rtFrameDuration = 333666;
};
