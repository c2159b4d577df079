#pragma once
// CDVToRawDVGraph: writes the DV frames of a DV AVI file (type 1 or 2) into a raw .dv file that
// the owner created. The frames pass a sample grabber whose callback writes them; a type-2 file
// goes through the DV multiplexer first, so that every frame carries its audio again.

#include "dv/DVConvertGraphBase.h"
#include "dv/SampleGrabber.h"

class CDVToRawDVGraph : public CDVConvertGraphBase {
public:
    CDVToRawDVGraph();
    ~CDVToRawDVGraph();

    // sourceType 1 or 2; the output handle stays the owner's.
    HRESULT Build(const char* sourcePath, HANDLE output, int32_t sourceType);

    // The end time the demultiplexer found for the file.
    LONGLONG GetDuration() const { return m_rtDuration; }

private:
    static HRESULT GrabberCallback(IMediaSample* pSample, REFERENCE_TIME* pStart, REFERENCE_TIME* pStop,
                                   BOOL typeChanged);
    void WriteFrame(IMediaSample* pSample);

    // The one object whose grabber writes; null when none exists.
    static CDVToRawDVGraph* s_pInstance;

    IMediaEventSink* m_pSink = nullptr;
    IKobuGrabberSample* m_pGrabber = nullptr;
    CMediaType m_mtGrab;
    HANDLE m_hOutput = nullptr;
    bool m_bWriteErrorReported = false;
    LONGLONG m_rtDuration = 0;
};
