#include "app/common/ExportSettingsHandOver.h"

#include "core/videofile/VideoFile.h"

int32_t DateSourceOption(const COptionValues& o, int32_t type)
{
    switch (type) {
    case VideoFileDvAvi1:
    case VideoFileDvAvi2:
    case VideoFileRawDv: return o.MsDVAVI;
    case VideoFileDvMov: return o.MsDVMOV;
    case VideoFileHdv1080:
    case VideoFileHdv720: return o.MsHDV;
    case VideoFileAvchd: return o.MsMTS;
    case VideoFileMpeg2Ps: return o.MsM2PS;
    case VideoFileMp4: return o.MsMP4;
    default: return 9;
    }
}

MetaExportSettings MetaExportSettingsFromOptions(const COptionValues& o, MetaExportKind kind, int32_t videoFileType)
{
    MetaExportSettings s;
    switch (kind) {
    case MetaExportKind::Table:
        // The Export Metadata page shows any other value as "At each scene change".
        s.mode = o.ExpOp == 0 || o.ExpOp == 1 ? o.ExpOp : int32_t(ExportCsvSceneChange);
        s.writeHeader = o.ExpH;
        break;
    case MetaExportKind::Subtitles:
        s.mode = ExportSubtitles;
        // The Export Subtitles page shows a value it lacks as "Time then Date (1 line)".
        s.subtitleLayout = o.ExpSubOp >= 0 && o.ExpSubOp <= 5 ? o.ExpSubOp : 4;
        break;
    case MetaExportKind::GpsTrack: s.mode = ExportGpsTrack; break;
    }
    s.sceneMask = o.SceneDetect;
    s.dateSource = DateSourceOption(o, videoFileType);
    s.adjust = {o.MsTAdj, o.MsTAdjYe, o.MsTAdjMo, o.MsTAdjDa, o.MsTAdjHo, o.MsTAdjMi, o.MsTAdjSe};
    s.adjust.enable = s.adjust.Active();
    s.dateFormat = o.DateFormat;
    s.twelveHour = o.TimeFormat == 2;
    s.decimalDegrees = o.GPSFormat;
    s.imperialUnits = o.GPSImp;
    s.dropFrameSemicolons = o.DropNotn == 1;
    s.progressAsFrameCount = o.FPFrame;
    return s;
}
