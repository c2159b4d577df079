#pragma once
// CMP4DV25Source: a push source whose one pin, CMP4DV25Pin "Out", delivers the DV frames of a
// DV-in-MOV/MP4 file as interleaved DV, one sample per sample of the video track, with the sample
// number as media time, and seeks by time. It reads a handle its user opened and keeps; the user
// writes into the same file beside it (the in-place burn-in), so every seek-and-read happens under
// the lock the user gives.

#include "core/graph/DVPushPin.h"
#include "core/mp4/Mp4RawReader.h"
#include "dshow/base/Streams.h"

KOBU_DEFINE_GUID(CLSID_MP4DV25Source, 0x3B7AC344, 0x2171, 0x11E0, 0xA9, 0x60, 0xC2, 0xF8, 0xDF, 0xD7, 0x20, 0x85);

class CMP4DV25Pin : public CDVPushPin {
public:
    CMP4DV25Pin(HRESULT* phr, CSource* pFilter);

    // Parses the file on the handle (not owned) and builds the stream's DV format block from the
    // first frames. S_FALSE when none of them carries an AAUX source pack; the reader's failure for
    // a file it cannot parse; VFW_E_TYPE_NOT_ACCEPTED for a video track that is no DV.
    HRESULT Open(HANDLE file, CRITICAL_SECTION* externalLock);

    const DVINFO& GetDvInfo() const { return m_formatBlock; }
    // The video samples the file holds whole; the stream ends after the last of them.
    int32_t FrameCount() const { return m_frames; }
    int32_t FrameSize() const { return m_frameSize; }
    Mpeg4DemuxNamespace::CMP4RawReader& Reader() { return m_reader; }

    using CSourceStream::GetMediaType;
    HRESULT GetMediaType(CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
    // Only rates above normal speed.
    HRESULT SetRate(double dRate) override;

protected:
    HRESULT FillBuffer(IMediaSample* pSample) override;

private:
    // Seek and read under the external lock; the system error, or 0 for a short read, on failure.
    bool ReadAt(int64_t offset, BYTE* buffer, DWORD size, DWORD* error);

    Mpeg4DemuxNamespace::CMP4RawReader m_reader;
    HANDLE m_hFile = nullptr;
    CRITICAL_SECTION* m_pExternalLock = nullptr;
    int32_t m_frameSize = 0;
    int32_t m_frames = 0;
    bool m_bFailed = false;
    DVINFO m_formatBlock{};
};

class CMP4DV25Source : public CDVPinSource<CMP4DV25Pin> {
public:
    explicit CMP4DV25Source(HRESULT* phr) : CDVPinSource("CMP4DV25Source", CLSID_MP4DV25Source, phr) {}
};
