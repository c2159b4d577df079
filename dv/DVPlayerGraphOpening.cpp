// CDVPlayerGraph: what the main window's opening hands the DV player.

#include "dv/DVPlayerGraph.h"

// A dvDecoderResolution of 1 gives a 350 x 50 panel; any other value gives the full 700 x 100.
void CDVPlayerGraph::ChoosePanelSize(const PlayerSettings& s, int32_t* width, int32_t* height)
{
    const bool half = s.dvDecoderResolution == 1;
    *width = half ? 350 : 700;
    *height = half ? 50 : 100;
}

void CDVPlayerGraph::TakeDisplaySettings(const PlayerSettings& s)
{
    CPlayGraph::TakeDisplaySettings(s);
    SetTimeSource(s.dateSource);
    // The array must hold at least six values; they are handed over in index order, after the base
    // class has taken its own settings.
    const int32_t* a = s.adjustment;
    SetDateTimeAdjust(s.adjust, a[0], a[1], a[2], a[3], a[4], a[5]);
}

HRESULT CDVPlayerGraph::BuildFile(const char* path, int32_t type, const PlayerSettings& s, int32_t panelWidth,
                                  int32_t panelHeight, int32_t*)
{
    return Build(path, type, s.renderer, s.dvDecoderResolution, s.dateFormat, s.timeFormat, s.centuryThreshold,
                 s.dropNotation, s.frameProgress, panelWidth, panelHeight);
}
