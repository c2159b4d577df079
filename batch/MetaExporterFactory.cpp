/*
 * Maps a file type to a newly made exporter that the caller owns, without settings and not yet
 * opened.
 */
#include "batch/MetaExporterFactory.h"

#include "avchd/AVCMetaExport.h"
#include "core/export/DVFrameMetaExport.h"
#include "core/videofile/VideoFile.h"
#include "hdv/M2TMetaExport.h"
#include "hdv/M2TMetaExport720.h"
#include "mp4/MP4DVMetaExport.h"
#include "mp4/MP4MetaExport.h"
#include "mpegps/PSMetaExport.h"

std::unique_ptr<CMetaExportWorker> CreateMetaExporter(int32_t type)
{
    switch (type) {
    case VideoFileHdv1080: return std::make_unique<CM2TMetaExport>();
    case VideoFileHdv720: return std::make_unique<CM2TMetaExport720>();
    case VideoFileAvchd: return std::make_unique<CAVCMetaExport>();
    case VideoFileMpeg2Ps: return std::make_unique<CPSMetaExport>();
    case VideoFileMp4: return std::make_unique<CMP4MetaExport>();
    case VideoFileDvMov: return std::make_unique<CMP4DVMetaExport>();
    default:
        // Unknown types land here too, so the result is never null and callers need no check. The
        // list hands the exporter the three DV types by name.
        return std::make_unique<CDVFrameMetaExport>(
            std::initializer_list<int32_t>{VideoFileDvAvi1, VideoFileDvAvi2, VideoFileRawDv});
    }
}
