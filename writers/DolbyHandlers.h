#pragma once
// AC-3 and E-AC-3 audio: the first sample's syncframe headers give the 'dac3' and 'dec3' boxes.

#include "writers/AudioHandlers.h"
#include "writers/DolbyFrameHeader.h"

#include <vector>

namespace Mpeg4MuxNamespace {

class DolbyDigitalHandler : public AudioHandler {
public:
    using AudioHandler::AudioHandler;
    HRESULT WriteSampleEntry(Atom& stsd, int trackId, int dataReferenceIndex, uint32_t timeScale) override;
    HRESULT AppendSampleData(Atom& box, const BYTE* data, LONG length, LONG* appended) override;

private:
    Ac3FrameInfo m_frame;
    bool m_parsed = false;
};

class DolbyDigitalPlusHandler : public AudioHandler {
public:
    using AudioHandler::AudioHandler;
    HRESULT WriteSampleEntry(Atom& stsd, int trackId, int dataReferenceIndex, uint32_t timeScale) override;
    HRESULT AppendSampleData(Atom& box, const BYTE* data, LONG length, LONG* appended) override;

    // The 'dec3' payload from the recorded syncframes.
    std::vector<BYTE> ConfigurationRecord() const;

private:
    std::vector<Eac3FrameInfo> m_frames;  // the syncframes of the first access unit
};

} // namespace Mpeg4MuxNamespace
