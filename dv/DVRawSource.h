#pragma once
// CDVRawSource: the program's own source of raw DV files (a plain run of DV frames). Its one pin,
// CDVRawPin "Out", delivers one whole frame per sample as interleaved DV with the DVINFO of the
// file's packs, and answers IMediaSeeking. The owner loads the file through the pin before it
// adds the filter to a graph.

#include "core/graph/DVPushPin.h"

#include <cstdint>

KOBU_DEFINE_GUID(CLSID_DVRawSource, 0x485AA48C, 0x3C5D, 0x11DC, 0xA5, 0x40, 0xEB, 0xBD, 0x55, 0xD8, 0x95, 0x93);

class CDVRawPin : public CDVPushPin {
public:
    CDVRawPin(HRESULT* phr, CSource* pFilter);
    ~CDVRawPin() override;

    // Opens and analyses the file; false when it is no raw DV this pin reads.
    bool Load(const char* path);

    LONG GetFrameSize() const { return m_lFrameSize; }
    bool IsPal() const { return m_bPal; }
    const DVINFO& GetDvInfo() const { return m_dvInfo; }
    // The end time of the file's whole frames.
    LONGLONG GetEndTime();

    using CSourceStream::GetMediaType;
    HRESULT GetMediaType(CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;

protected:
    HRESULT FillBuffer(IMediaSample* pSample) override;
    void Repositioned() override { m_bRestartPending = true; }

private:
    bool CheckDifIds(const BYTE* p);
    void CloseFile();

    HANDLE m_hFile = nullptr;
    bool m_bPal = true;
    bool m_bFormatKnown = false;
    bool m_bEnded = false;
    DVINFO m_dvInfo{};
    LONG m_lFrameSize = 144000;
    bool m_bRestartPending = false;
    LONGLONG m_rtReadPosition = 0;
};

class CDVRawSource : public CDVPinSource<CDVRawPin> {
public:
    explicit CDVRawSource(HRESULT* phr) : CDVPinSource("CDVRawSource", CLSID_DVRawSource, phr) {}
};
