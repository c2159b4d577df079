#pragma once
// CAVCAudioGraph: extracts the sound of an AVCHD clip, whole or in the marked range: HDMV LPCM as
// a WAV file (the reader turns it into PCM), AC-3 unchanged as a raw AC-3 file. It runs without a
// clock; progress counts the reader's chunks.

#include "avchd/AvcFileGraph.h"
#include "core/graph/AudioFileSinks.h"
#include "core/graph/ReaderSoundGraph.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

class CAVCAudioGraph : public CReaderSoundGraph<CAvcFileGraph> {
public:
    CAVCAudioGraph();
    ~CAVCAudioGraph();

    HRESULT Build(const char* source, const char* output);
    // The family has one reader: the type changes nothing.
    HRESULT Build(const char* source, const char* output, int32_t) override { return Build(source, output); }
    // The WAV's data, or the AC-3 writer's last write.
    int64_t BytesWritten() const override { return m_sinks.BytesWritten(); }
    HRESULT Run() override;
    HRESULT Stop() override;
    bool GetEvent(LONG* code, LONG_PTR* param) override;

    bool IsBuilt() const { return m_built; }

private:
    // Fails the build, taking away an output file it made.
    HRESULT FailBuild(HRESULT hr, const std::string& text);

    CAudioFileSinks m_sinks;
    bool m_built = false;
};
