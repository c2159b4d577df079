#pragma once
// CAudioFileSinks: the writing end that the audio-extraction graphs of the families share: PCM
// through "Wav Dest" into the file writer (after an "Audio Sizer", or after a decoder the family
// adds), or the audio as stored through a raw-frame writer (the "AC3 Writer", or one that puts an
// ADTS header before each AAC frame); the bytes written so far; and taking away a file that a
// failed build made. Each failure gives its step's text in *failure.

#include "dshow/base/DShow.h"

#include <cstdint>
#include <string>

class CWavDestFilter;
class CDump;

class CAudioFileSinks {
public:
    CAudioFileSinks() = default;
    ~CAudioFileSinks();
    CAudioFileSinks(const CAudioFileSinks&) = delete;
    CAudioFileSinks& operator=(const CAudioFileSinks&) = delete;

    // Adds "Wav Dest", accepting PCM only.
    HRESULT AddWavDest(IGraphBuilder* graph, std::string* failure);
    // The audio pin through a new "Audio Sizer" (byteSwap: big-endian 16-bit input) into "Wav Dest".
    HRESULT ConnectThroughSizer(IGraphBuilder* graph, IPin* audio, bool byteSwap, std::string* failure);
    // "Wav Dest" into the file writer, added under the output path and set to overwrite it.
    HRESULT ConnectFileWriter(IGraphBuilder* graph, const char* output, std::string* failure);
    // The audio pin straight into a new "AC3 Writer" writing the output.
    HRESULT ConnectAc3Writer(IGraphBuilder* graph, IPin* audio, const char* output, std::string* failure);
    // The audio pin straight into a new raw-frame writer added as filterName, writing each sample
    // after the prefix when one is given (an ADTS header); writerName names it in the texts
    // ("Could not add <writerName>").
    HRESULT ConnectDumpWriter(IGraphBuilder* graph, IPin* audio, const char* output, const BYTE* prefix,
                              ULONG prefixBytes, const char* filterName, const std::string& writerName,
                              std::string* failure);

    IBaseFilter* WavDest() const;
    // The WAV's data bytes, else the raw-frame writer's; 0 before either is made.
    int64_t BytesWritten() const;
    // Deletes the output when a writer of this object created it.
    void RemoveOutput();

private:
    CWavDestFilter* m_pWavDest = nullptr;
    CDump* m_pDump = nullptr;
    std::string m_output;
};
