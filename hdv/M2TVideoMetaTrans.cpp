/*
 * Turns each timed metadata sample into a panel picture: Transform reads the sample's header,
 * gathers its packs, sets the output times and draws. The first frame counted also fills a
 * snapshot, which GetCurrentMetadata copies out on request. Transform and both getters take the
 * same lock, so a caller never reads a half-written snapshot.
 */
#include "hdv/M2TVideoMetaTrans.h"

#include "core/text/TimeCode.h"

#include <algorithm>
#include <cstring>

CM2TVideoMetaTrans::CM2TVideoMetaTrans() : CHdvPanelFilter(CLSID_M2TVideoMetaTrans, 400, 800, 6)
{
    m_snapshotMain.Reset();
    m_snapshotFrame.Reset();
}

HRESULT CM2TVideoMetaTrans::Transform(IMediaSample* pIn, IMediaSample* pOut)
{
    CAutoLock lock(&m_transformLock);
    BYTE* in = nullptr;
    pIn->GetPointer(&in);
    const int32_t length = pIn->GetActualDataLength();
    FollowOutputType(pOut);
    REFERENCE_TIME start = 0, stop = 0;
    // Samples skipped here are not counted, so the frame that fills the snapshot below is one with
    // a usable time.
    if (FAILED(pIn->GetTime(&start, &stop)) || start < 0 || pIn->IsPreroll() == S_OK || !in)
        return S_FALSE;
    ++m_frames;
    const M2TMetaHeader header = ReadM2TMetaHeader(in, length);
    // The length stated in the header is capped by the bytes really in the sample; a sample
    // shorter than the header makes this negative, and the call below then gets 0.
    const int32_t payload = std::min(length - kM2TMetaHeaderBytes, header.payloadLength);
    CollectPacks1080(m_packs, header, in + kM2TMetaHeaderBytes, std::max(0, payload), header.place);
    // In 100 ns units: 40 ms at 25 frames a second, otherwise 33.3667 ms.
    REFERENCE_TIME outStop = start + (m_packs.rateType == FrameRate25 ? 400000 : 333667);
    pOut->SetTime(&start, &outStop);
    const HRESULT hr = DrawFrame(pOut, start, header.position);
    if (m_frames == 1) {
        m_snapshotHeader = header;
        m_snapshotMain = m_packs.main;
        m_snapshotFrame = m_packs.frame;
        m_snapshotShort = m_packs.shortPayload;
        m_snapshotRate = m_packs.rateType;
        m_snapshotTime = m_texts.DateTime();
    }
    return hr;
}

bool CM2TVideoMetaTrans::FrameTimeAt(REFERENCE_TIME time, int64_t* position)
{
    CAutoLock lock(&m_transformLock);
    return m_timeMap.At(time, position);
}

void CM2TVideoMetaTrans::GetCurrentMetadata(M2TMetaHeader* header, DvPackTable* main, DvPackTable* frame,
                                            bool* shortPayload, int32_t* rateType, SYSTEMTIME* dateTime)
{
    CAutoLock lock(&m_transformLock);
    if (header)
        *header = m_snapshotHeader;
    if (main)
        *main = m_snapshotMain;
    if (frame)
        *frame = m_snapshotFrame;
    if (shortPayload)
        *shortPayload = m_snapshotShort;
    if (rateType)
        *rateType = m_snapshotRate;
    if (dateTime)
        *dateTime = m_snapshotTime;
}
