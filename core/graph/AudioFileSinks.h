#pragma once
// CAudioFileSinks: the writing end that the audio-extraction graphs of the families share: PCM
// through "Wav Dest" into the file writer (after an "Audio Sizer", or after a decoder the family
// adds), or the audio as stored through the "AC3 Writer"; the bytes written so far; and taking
// away a file that a failed build made. Each failure gives its step's text in *failure.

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

    IBaseFilter* WavDest() const;
    // The WAV's data bytes, else the AC-3 writer's last write; 0 before either is made.
    int32_t BytesWritten() const;
    // Deletes the output when a writer of this object created it.
    void RemoveOutput();

private:
    CWavDestFilter* m_pWavDest = nullptr;
    CDump* m_pDump = nullptr;
    std::string m_output;
};
