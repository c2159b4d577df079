// Where a panel player's recording date comes from and the offset added to it: kept, and once the
// graph is built resolved by the family and handed to its panel.

#include "core/graph/PanelPlayGraph.h"

#include <algorithm>

HRESULT CPanelPlayGraph::SetDateSource(int32_t mode)
{
    m_dateSourceMode = mode;
    if (HasRenderer()) {
        ResolveDateSource();
        PushDateSource();
    }
    return S_OK;
}

void CPanelPlayGraph::GetDateSource(int32_t* mode, bool* valid, int64_t* date) const
{
    if (mode)
        *mode = m_dateSourceMode;
    if (valid)
        *valid = m_dateValid;
    if (date)
        *date = m_dateSourceMode == kCameraDateSource ? 0 : m_sourceDate;
}

HRESULT CPanelPlayGraph::SetTimeOffset(bool enable, int32_t years, int32_t months, int32_t days, int32_t hours,
                                       int32_t minutes, int32_t seconds)
{
    const int32_t amounts[6] = {years, months, days, hours, minutes, seconds};
    std::copy(amounts, amounts + 6, m_adjustment);
    m_adjust = enable;
    if (HasRenderer())
        PushTimeOffset();
    return S_OK;
}

void CPanelPlayGraph::TakeDateSettings(const PlayerSettings& s)
{
    SetDateSource(s.dateSource);
    const int32_t* a = s.adjustment;
    SetTimeOffset(s.adjust, a[0], a[1], a[2], a[3], a[4], a[5]);
}
