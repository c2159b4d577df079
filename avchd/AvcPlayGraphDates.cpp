// Where the AVCHD player's recording date comes from, and the date settings it hands the panel.

#include "avchd/AVCPlayGraph.h"

#include "avchd/AvcDemultiplexor.h"

// Chooses the mode, the validity and the date in one lookup; without a demultiplexer the earlier
// values all stay.
void CAVCPlayGraph::ResolveDateSource()
{
    if (!m_pDemux)
        return;
    const ClipDateSource s = LookUpDateSource(m_path.c_str(), m_dateSourceMode, m_pDemux->HasCameraMetadata(),
                                              m_ptsSpan, m_endOfRecording);
    m_dateSourceMode = s.mode;
    m_dateValid = s.valid;
    // With the embedded source m_sourceDate keeps its earlier value, and the base below is still
    // worked out from it.
    if (s.valid && s.mode != DateSourceEmbedded)
        m_sourceDate = s.date;
    // 90 kHz ticks become 100 ns units, so a first timestamp of 90000 takes 10000000, one second,
    // off the date. Unsigned arithmetic wraps where signed would overflow.
    m_dateBase = int64_t(uint64_t(m_sourceDate) - uint64_t(m_firstPts) * 1000 / 9);
}

void CAVCPlayGraph::PushDateSource()
{
    if (m_pPanel)
        m_pPanel->SetDateSource(m_dateSourceMode, m_dateValid, m_dateBase);
}

void CAVCPlayGraph::PushTimeOffset()
{
    if (m_pPanel)
        m_pPanel->SetTimeOffset(m_adjust, m_adjustment[0], m_adjustment[1], m_adjustment[2], m_adjustment[3],
                                m_adjustment[4], m_adjustment[5]);
}
