#pragma once
// What Get Track asks of a recording family's metadata exporter to write the GPS track beside the
// video: open the recording, give its progress, run on its own thread into the output it is
// handed and post the owner's message when done (wParam non-zero: failed), then tell what failed.
// A family that has no exporter gets none: its Get Track does nothing.

#include "win32/WinError.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <functional>
#include <memory>

// The date and time correction the exporter applies: the enable flag, then years, months, days,
// hours, minutes and seconds.
struct MapDateAdjust {
    int32_t enabled = 0;
    int32_t offsets[6] = {};
};

// The failure kinds of the error table.
enum MapExportErrorKind : int32_t {
    MapExportSystemError = 1,       // 1, 2 and 4: the system's text of the error code
    MapExportReadError = 2,
    MapExportWriteError = 4,
    MapExportOutOfMemory = 5,
    MapExportParseError = 6,
    MapExportSilent = 7,
};

class CMapTrackExport {
public:
    virtual ~CMapTrackExport() = default;

    virtual bool Open(const char* videoPath) = 0;
    // Progress against its total, in the exporter's own unit; a total of 0 means no duration.
    virtual int64_t ProgressTotal() const = 0;
    virtual int64_t Progress() const = 0;
    // Takes the output (it closes it) and starts; false when it cannot.
    virtual bool Start(HANDLE output, HWND notify, UINT message, const MapDateAdjust& adjust) = 0;

    virtual int32_t ErrorKind() const = 0;
    virtual DWORD SystemError() const = 0;
    // An HRESULT the exporter reports (the MP4/MOV reader's), S_OK when none.
    virtual HRESULT ErrorValue() const { return S_OK; }
    // The progress text names the GPX file by its name only (else by its full path).
    virtual bool NamesFileOnly() const { return false; }
};

using MapTrackExportFactory = std::function<std::unique_ptr<CMapTrackExport>(int32_t family)>;

// The exporter of the family (VideoFileType), null when it has none.
std::unique_ptr<CMapTrackExport> CreateMapTrackExport(int32_t family);
// Replaces the factory (the program installs the families' exporters; tests their own); an empty
// one gives no exporter at all.
void SetMapTrackExportFactory(MapTrackExportFactory factory);
