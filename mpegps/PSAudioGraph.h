#pragma once
// CPSAudioGraph: writes the sound of an MPEG-2 program stream, whole or in the marked range: 16-bit
// LPCM and MPEG-1 audio as a WAV file, AC-3 as stored as a raw AC-3 file. It runs without a clock;
// progress counts the reader's 98,304-byte blocks.

#include "core/graph/AudioFileSinks.h"
#include "core/graph/ReaderFileGraph.h"
#include "core/graph/ReaderSoundGraph.h"
#include "mpegps/PSDemultiplexor.h"
#include "win32/WinTypes.h"

#include <cstdint>

class CPSAudioGraph : public CReaderSoundGraph<CReaderFileGraph<PSDemultiplexor>> {
public:
    CPSAudioGraph();
    ~CPSAudioGraph();

    HRESULT Build(const char* source, const char* output);
    // The family has one reader: the type changes nothing.
    HRESULT Build(const char* source, const char* output, int32_t) override { return Build(source, output); }
    // The WAV's data, or the AC-3 writer's last write.
    int64_t BytesWritten() const override { return m_sinks.BytesWritten(); }
    HRESULT Run() override;
    HRESULT Stop() override;
    bool GetEvent(LONG* code, LONG_PTR* param) override { return TakeEndEvent(code, param); }

    bool IsBuilt() const { return m_built; }

private:
    // Fails the build, taking away an output file it made.
    HRESULT FailBuild(HRESULT hr, const std::string& text);

    CAudioFileSinks m_sinks;
    bool m_built = false;
};
