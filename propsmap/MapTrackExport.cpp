#include "propsmap/MapTrackExport.h"

#include <mutex>

namespace {

std::mutex g_lock;
MapTrackExportFactory& Factory()
{
    static MapTrackExportFactory factory;
    return factory;
}

} // namespace

std::unique_ptr<CMapTrackExport> CreateMapTrackExport(int32_t family)
{
    MapTrackExportFactory factory;
    {
        std::lock_guard<std::mutex> g(g_lock);
        factory = Factory();
    }
    return factory ? factory(family) : nullptr;
}

void SetMapTrackExportFactory(MapTrackExportFactory factory)
{
    std::lock_guard<std::mutex> g(g_lock);
    Factory() = std::move(factory);
}
