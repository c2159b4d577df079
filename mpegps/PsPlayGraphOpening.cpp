// CPSPlayGraph: what the main window's opening and options hand the program-stream player, and
// the map's feed from its panel.

#include "mpegps/PSPlayGraph.h"

#include "mpegps/PSVideoMetaTrans.h"

HRESULT CPSPlayGraph::ProbeFile(const char*, PlayerFileFacts* facts)
{
    facts->decoders[0] = MissingMpeg2;
    return S_OK;
}

void CPSPlayGraph::TakeDisplaySettings(const PlayerSettings& s)
{
    m_decimalDegrees = s.decimalDegrees;
    m_imperialUnits = s.imperialUnits;
    m_panelMode = s.panelMode;
    CPlayGraph::TakeDisplaySettings(s);
    SetDateTimeFormat(s.dateFormat, s.timeFormat);
    if (CPSVideoMetaTrans* panel = Panel()) {
        panel->SetDecimalDegrees(s.decimalDegrees);
        panel->SetImperialUnits(s.imperialUnits);
        panel->SetPanelMode(s.panelMode);
    }
    TakeDateSettings(s);
}

// Of the decoders the build finds missing, only the AC-3 one is named; the MPEG-2 one was checked.
HRESULT CPSPlayGraph::BuildFile(const char* path, int32_t, const PlayerSettings& s, int32_t panelWidth,
                                int32_t panelHeight, int32_t* missing)
{
    int32_t found = MissingNone;
    const HRESULT hr = Build(path, s.renderer, s.mpeg2.clsid, s.mpeg2.name.c_str(), s.ac3.clsid, s.ac3.name.c_str(),
                             panelWidth, panelHeight, &found);
    if (missing)
        *missing = found == MissingAc3 ? found : MissingNone;
    return hr;
}

bool CPSPlayGraph::StillMetadataMissing() const { return m_dateSourceMode == 1; }

void CPSPlayGraph::SetGpsWindow(HWND window)
{
    if (Panel())
        Panel()->SetNotifyWindow(window);
}

bool CPSPlayGraph::GetGpsPositionText(std::string* position)
{
    return Panel() && Panel()->GetGpsPositionText(position);
}
