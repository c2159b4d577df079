#pragma once
// CM2TAudioGraph: extracts the MPEG-1 Layer II sound of an HDV tape transfer (1080 or 720p), whole
// or in the marked range, into a WAV file: decoded to PCM by the MPEG audio decoder the graph
// finds, or, without one, the MPEG audio as it is under format tag 0x50. It runs without a clock;
// progress counts the reader's chunks.

#include "com/ComPtr.h"
#include "core/graph/ReaderSoundGraph.h"
#include "hdv/M2TFileGraph.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

class CWavDestFilter;

class CM2TAudioGraph : public CReaderSoundGraph<CM2TFileGraph> {
public:
    CM2TAudioGraph();
    ~CM2TAudioGraph();

    // type: VideoFileHdv720 reads the 720p transfer, any other the 1080 one.
    HRESULT Build(const char* source, const char* output, int32_t type) override;
    // A bool would pass as a type and read every transfer as 1080.
    HRESULT Build(const char* source, const char* output, bool) = delete;
    HRESULT Run() override;
    HRESULT Stop() override;
    bool GetEvent(LONG* code, LONG_PTR* param) override;

    // Bytes of sound passed on to the file so far.
    int64_t BytesWritten() const override;
    // The format tag the WAV carries: 1 (PCM) or 0x50 (MPEG audio unchanged); 0 before Build.
    WORD FormatTag() const;
    bool IsBuilt() const { return m_built; }

private:
    HRESULT ConnectSound(IPin* audio, IPin* in);

    CComPtr<IMediaSeeking> m_pSeeking;   // held, not used
    CWavDestFilter* m_pWavDest = nullptr;
    bool m_built = false;
    std::string m_output;
    WORD m_tag = 0;
};
