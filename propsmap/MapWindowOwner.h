#pragma once
// What the map window asks of the window that made it (the main window): to be forgotten when it
// closes, to show the recording's position in the system's web browser, and the settings of the
// GPS track Get Track writes.

#include "core/export/ExportSettings.h"

#include <cstdint>

class CWnd;

class IMapWindowOwner {
public:
    // The window is closing: the owner forgets it and stops the playback's GPS feed to it.
    virtual void DetachMapWindow() = 0;
    // Browser and Ctrl+W: the position in the system's web browser, messages owned by owner.
    virtual void OpenBrowserMap(CWnd* owner) = 0;
    // The export settings of a GPS track of the family's recording (VideoFileType) from the option
    // values, the date correction among them.
    virtual MetaExportSettings TrackExportSettings(int32_t family) = 0;

protected:
    ~IMapWindowOwner() = default;
};
