#pragma once
// What Get Track asks of a recording family's metadata exporter to write the GPS track beside the
// video: open the recording with the owner's export settings, give its progress, run on its own
// thread into the output it is handed and post the owner's message when done (wParam non-zero:
// failed), then tell what failed. The AVCHD, program-stream and MP4/MOV exporters serve it; other
// families get none and their Get Track does nothing.

#include "core/export/ExportSettings.h"
#include "win32/WinError.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <functional>
#include <memory>

// The failure kinds of the error table (the exporters' ExportErrorKind).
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

    // The settings are the owner's for a GPS track; the exporter resolves its date source here.
    virtual bool Open(const char* videoPath, const MetaExportSettings& settings) = 0;
    // Progress against its total, in the exporter's own unit; a total of 0 means no duration.
    virtual int64_t ProgressTotal() const = 0;
    virtual int64_t Progress() const = 0;
    // Takes the output (closing it when it ends or is deleted) and starts; false when it cannot.
    virtual bool Start(HANDLE output, HWND notify, UINT message) = 0;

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
// Replaces the families' exporters (tests); an empty factory puts them back.
void SetMapTrackExportFactory(MapTrackExportFactory factory);
