// CAVCPlayGraph: what the main window's opening and options hand the AVCHD player, and the map's
// feed from its panel.

#include "avchd/AVCPlayGraph.h"

// The path is not looked at: every file gets the same two decoder entries and S_OK.
HRESULT CAVCPlayGraph::ProbeFile(const char*, PlayerFileFacts* facts)
{
    facts->decoders[0] = MissingAvc;
    facts->decoders[1] = MissingAc3;
    return S_OK;
}

// The settings are kept in members whether or not there is a panel, and passed on at once only
// when there is one.
void CAVCPlayGraph::TakeDisplaySettings(const PlayerSettings& s)
{
    m_dateFormat = s.dateFormat;
    m_timeFormat = s.timeFormat;
    m_dropNotation = s.dropNotation;
    m_decimalDegrees = s.decimalDegrees;
    m_imperialUnits = s.imperialUnits;
    m_frameProgress = s.frameProgress;
    m_panelMode = s.panelMode;
    CPlayGraph::TakeDisplaySettings(s);
    if (CAVCVideoMetaTrans* panel = Panel()) {
        panel->SetDateTimeFormat(s.dateFormat, s.timeFormat);
        panel->SetDropNotation(s.dropNotation);
        panel->SetDecimalDegrees(s.decimalDegrees);
        panel->SetImperialUnits(s.imperialUnits);
        panel->SetPanelMode(s.panelMode);
        // Called after the setters, when the panel already has all the new settings.
        panel->SetPanelLayout();
    }
    TakeDateSettings(s);
}

// Takes the renderer and both decoders out of the settings; the two unnamed parameters have no
// effect here.
HRESULT CAVCPlayGraph::BuildFile(const char* path, int32_t, const PlayerSettings& s, int32_t panelWidth,
                                 int32_t panelHeight, int32_t*)
{
    return Build(path, s.renderer, s.avc.clsid, s.avc.name.c_str(), s.ac3.clsid, s.ac3.name.c_str(), panelWidth,
                 panelHeight);
}

void CAVCPlayGraph::SetGpsWindow(HWND window)
{
    if (Panel())
        Panel()->SetNotifyWindow(window);
}

// False without a panel, and the text is then left as it was.
bool CAVCPlayGraph::GetGpsPositionText(std::string* position)
{
    return Panel() && Panel()->GetGpsPositionText(position);
}
