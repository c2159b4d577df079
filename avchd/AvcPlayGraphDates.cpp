// Where the AVCHD player's recording date comes from, and the date settings it hands the panel.

#include "avchd/AVCPlayGraph.h"

#include "avchd/AvcDemultiplexor.h"

#include <algorithm>

void CAVCPlayGraph::ResolveDateSource()
{
    if (!m_pDemux)
        return;
    const ClipDateSource s = LookUpDateSource(m_path.c_str(), m_dateSourceMode, m_pDemux->HasCameraMetadata(),
                                              m_ptsSpan, m_endOfRecording);
    m_dateSourceMode = s.mode;
    m_dateValid = s.valid;
    if (s.valid && s.mode != DateSourceEmbedded)
        m_sourceDate = s.date;
    m_dateBase = int64_t(uint64_t(m_sourceDate) - uint64_t(m_firstPts) * 1000 / 9);
}

void CAVCPlayGraph::PushDateSource()
{
    if (m_pPanel)
        m_pPanel->SetDateSource(m_dateSourceMode, m_dateValid, m_dateBase);
}

HRESULT CAVCPlayGraph::SetDateSource(int32_t mode)
{
    m_dateSourceMode = mode;
    if (HasRenderer()) {
        ResolveDateSource();
        PushDateSource();
    }
    return S_OK;
}

void CAVCPlayGraph::GetDateSource(int32_t* mode, bool* valid, int64_t* date) const
{
    if (mode)
        *mode = m_dateSourceMode;
    if (valid)
        *valid = m_dateValid;
    if (date)
        *date = m_dateSourceMode == DateSourceEmbedded ? 0 : m_sourceDate;
}

HRESULT CAVCPlayGraph::SetTimeOffset(bool enable, int32_t years, int32_t months, int32_t days, int32_t hours,
                                     int32_t minutes, int32_t seconds)
{
    const int32_t amounts[6] = {years, months, days, hours, minutes, seconds};
    std::copy(amounts, amounts + 6, m_adjustment);
    m_adjust = enable;
    if (HasRenderer() && m_pPanel)
        m_pPanel->SetTimeOffset(enable, years, months, days, hours, minutes, seconds);
    return S_OK;
}
