/*
 * Draws the 720p panel picture for each timed sample while holding the transform lock. The
 * constructor marks the pack set as 720p with its rate still 0, before the first sample is
 * gathered into it.
 */
#include "hdv/M2TVideoMetaTrans720.h"

#include <algorithm>

CM2TVideoMetaTrans720::CM2TVideoMetaTrans720() : CHdvPanelFilter(CLSID_M2TVideoMetaTrans720, 384, 768, 12)
{
    // The time-code rate follows the first sample's frame rate.
    m_packs.rateType = 0;
    m_packs.hd720 = true;
}

HRESULT CM2TVideoMetaTrans720::Transform(IMediaSample* pIn, IMediaSample* pOut)
{
    CAutoLock lock(&m_transformLock);
    BYTE* in = nullptr;
    pIn->GetPointer(&in);
    const int32_t length = pIn->GetActualDataLength();
    FollowOutputType(pOut);
    if (!in)
        return S_FALSE;
    const M2TMetaHeader header = ReadM2TMetaHeader(in, length);
    // The count and the position are updated before the time check, so a preroll or untimed sample
    // still moves both although nothing is drawn for it.
    ++m_frames;
    m_lastPosition = header.position;
    REFERENCE_TIME start = 0, stop = 0;
    if (FAILED(pIn->GetTime(&start, &stop)) || start < 0 || pIn->IsPreroll() == S_OK)
        return S_FALSE;
    const int32_t payload = std::min(length - kM2TMetaHeaderBytes, header.payloadLength);
    CollectPacks720(m_packs, header, in + kM2TMetaHeaderBytes, std::max(0, payload));
    REFERENCE_TIME outStop = start + m_packs.frameDuration;
    pOut->SetTime(&start, &outStop);
    return DrawFrame(pOut, start, header.position);
}
