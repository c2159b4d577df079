/*
 * Puts the metadata export worker of a recording family behind the interface Get Track uses, fixed
 * to writing a GPS track. CreateMapTrackExport first looks for a replacement factory and falls
 * back on the families' own exporters. The caller opens the result, reads its total and then
 * starts it, and the calls pass straight to the worker. The replacement is shared by the whole
 * process and guarded by a mutex.
 */
#include "propsmap/MapTrackExport.h"

#include "core/export/MetaExportWorker.h"
#include "families/FamilyTable.h"

#include <memory>
#include <mutex>

namespace {

// A family's exporter as Get Track runs it: a GPS track of the whole recording.
class FamilyTrackExport final : public CMapTrackExport {
public:
    explicit FamilyTrackExport(int32_t type)
        : m_exporter(CreateMetaExporter(type)), m_namesFileOnly(FileTypeCan(type, kCanGpxNamedAlone))
    {
    }
    // The settings are copied over the worker's base part in one go, so the mode is set after them
    // and stays ExportGpsTrack whatever they hold.
    bool Open(const char* videoPath, const MetaExportSettings& settings) override
    {
        static_cast<MetaExportSettings&>(*m_exporter) = settings;
        m_exporter->mode = ExportGpsTrack;
        return m_exporter->Open(videoPath);
    }
    int64_t ProgressTotal() const override { return m_exporter->GetProgressTotal(); }
    int64_t Progress() const override { return m_exporter->GetProgress(); }
    // The output, the window and the message are handed over before the worker starts, since its
    // run depends on them.
    bool Start(HANDLE output, HWND notify, UINT message) override
    {
        m_exporter->outputFile = output;
        m_exporter->ownerWindow = notify;
        m_exporter->completionMessage = message;
        return m_exporter->Start();
    }
    int32_t ErrorKind() const override { return m_exporter->GetErrorKind(); }
    DWORD SystemError() const override { return m_exporter->GetSystemError(); }
    HRESULT ErrorValue() const override { return m_exporter->GetErrorValue(); }
    bool NamesFileOnly() const override { return m_namesFileOnly; }

private:
    std::unique_ptr<CMetaExportWorker> m_exporter;
    bool m_namesFileOnly;
};

// The capability table decides; a family without GPS track export gets null, which OnGetTrack
// takes as nothing to do.
std::unique_ptr<CMapTrackExport> FamilyExport(int32_t type)
{
    return FileTypeCan(type, kCanGpsTrack) ? std::make_unique<FamilyTrackExport>(type) : nullptr;
}

std::mutex g_lock;
// A static inside a function is built at its first use, so it is ready even for a caller that runs
// during static initialisation.
MapTrackExportFactory& Replacement()
{
    static MapTrackExportFactory factory;
    return factory;
}

} // namespace

// The factory is copied under the lock and called outside it, so a factory may itself call
// SetMapTrackExportFactory without deadlocking on the mutex.
std::unique_ptr<CMapTrackExport> CreateMapTrackExport(int32_t family)
{
    MapTrackExportFactory factory;
    {
        std::lock_guard<std::mutex> g(g_lock);
        factory = Replacement();
    }
    return factory ? factory(family) : FamilyExport(family);
}

// Affects later creations only; an exporter already made is left as it is.
void SetMapTrackExportFactory(MapTrackExportFactory factory)
{
    std::lock_guard<std::mutex> g(g_lock);
    Replacement() = std::move(factory);
}
