#pragma once
// CDVAVISource: a push source whose one pin, CDVAVIPin "Out", delivers the frames of a DV file
// that a CVideoFile has open and indexed (DV AVI of either type, or raw DV) as interleaved DV, one
// frame per sample, timed from the frame count, with seeking by time. The DV burn-in reads the
// same file beside it, so every seek-and-read of the shared handle happens under the lock it gives.

#include "core/videofile/VideoFile.h"
#include "core/graph/DVPushPin.h"

#include "win32/Kernel.h"

KOBU_DEFINE_GUID(CLSID_DVAVISource, 0x547D9CD8, 0x7CD1, 0x11DC, 0xB9, 0x1F, 0x0E, 0x87, 0x56, 0xD8, 0x95, 0x93);

class CDVAVIPin : public CDVPushPin {
public:
    CDVAVIPin(HRESULT* phr, CSource* pFilter);
    ~CDVAVIPin() override;

    // Takes the file (not owned), or with null keeps the one already given and owns it; builds its
    // frame index and reads the first frame for the format. False when there is no file, its index
    // does not build or its first frame cannot be read.
    bool SetVideoFile(CVideoFile* pVideoFile, CRITICAL_SECTION* pSharedLock);

    const DVINFO& GetDvInfo() const { return m_formatBlock; }

    using CSourceStream::GetMediaType;
    HRESULT GetMediaType(CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;

protected:
    HRESULT FillBuffer(IMediaSample* pSample) override;
    void Repositioned() override { m_bRepositioned = true; }

private:
    // Seek and read of size bytes at offset under the shared lock; the system error, or 0 for a
    // short read, when it fails.
    bool ReadAt(int64_t offset, BYTE* buffer, DWORD size, DWORD* error);
    LONG BufferSize() const;

    CVideoFile* m_pVideoFile = nullptr;
    bool m_bOwnsVideoFile = false;
    HANDLE m_hFile = nullptr;
    CRITICAL_SECTION* m_pSharedLock = nullptr;
    uint32_t m_frameSize = 0;
    bool m_bFailed = false;
    bool m_bRepositioned = false;
    DVINFO m_formatBlock{};
};

class CDVAVISource : public CDVPinSource<CDVAVIPin> {
public:
    explicit CDVAVISource(HRESULT* phr) : CDVPinSource("CDVAVISource", CLSID_DVAVISource, phr) {}
};
