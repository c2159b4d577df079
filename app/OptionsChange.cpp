#include "OptionsChange.h"

#include "core/base/VideoFileType.h"

namespace {

bool TimeAdjustDiffers(const COptionValues& a, const COptionValues& b)
{
    return a.MsTAdj != b.MsTAdj || a.MsTAdjYe != b.MsTAdjYe || a.MsTAdjMo != b.MsTAdjMo || a.MsTAdjDa != b.MsTAdjDa ||
           a.MsTAdjHo != b.MsTAdjHo || a.MsTAdjMi != b.MsTAdjMi || a.MsTAdjSe != b.MsTAdjSe;
}

bool AspectDiffers(const COptionValues& a, const COptionValues& b)
{
    return a.RendererFDAR != b.RendererFDAR || a.RendererFDARAspect != b.RendererFDARAspect;
}

// The values the AVCHD, MPEG-2 PS and MP4/MOV graphs show; each reads its own metadata source.
bool MapDisplayDiffers(const COptionValues& a, const COptionValues& b, int32_t COptionValues::*source)
{
    return a.DateFormat != b.DateFormat || a.TimeFormat != b.TimeFormat || a.DropNotn != b.DropNotn ||
           a.DMode != b.DMode || a.GPSFormat != b.GPSFormat || a.GPSImp != b.GPSImp || a.*source != b.*source ||
           TimeAdjustDiffers(a, b);
}

} // namespace

OptionsChange DecideOptionsChange(int32_t graph, const COptionValues& a, const COptionValues& b)
{
    OptionsChange change;
    switch (graph) {
    case VideoFileDvAvi1:
    case VideoFileDvAvi2:
    case VideoFileRawDv:
    case VideoFileDvMov:
        change.rebuildDvGraph = a.DvDecoderRes != b.DvDecoderRes || a.DateFormat != b.DateFormat ||
                                a.TimeFormat != b.TimeFormat || a.CentThresh != b.CentThresh ||
                                a.DropNotn != b.DropNotn || a.FPFrame != b.FPFrame || a.MsDVAVI != b.MsDVAVI ||
                                a.MsDVMOV != b.MsDVMOV || TimeAdjustDiffers(a, b) || a.Renderer != b.Renderer ||
                                a.RendererURR != b.RendererURR || AspectDiffers(a, b);
        break;
    case VideoFileHdv1080:
    case VideoFileHdv720:
        change.recue = a.DateFormat != b.DateFormat || a.TimeFormat != b.TimeFormat || a.CentThresh != b.CentThresh ||
                       a.DropNotn != b.DropNotn || a.MsHDV != b.MsHDV || TimeAdjustDiffers(a, b);
        change.changeRenderer = a.Renderer != b.Renderer || AspectDiffers(a, b);
        break;
    case VideoFileAvchd:
        change.recue = MapDisplayDiffers(a, b, &COptionValues::MsMTS);
        change.changeRenderer = a.Renderer != b.Renderer || AspectDiffers(a, b);
        break;
    case VideoFileMpeg2Ps:
        change.recue = MapDisplayDiffers(a, b, &COptionValues::MsM2PS);
        change.changeRenderer = a.Renderer != b.Renderer || AspectDiffers(a, b);
        break;
    case VideoFileMp4:
        change.recue = MapDisplayDiffers(a, b, &COptionValues::MsMP4);
        change.changeRenderer = a.Renderer != b.Renderer || a.RendererURR != b.RendererURR || AspectDiffers(a, b);
        break;
    default:
        break;
    }
    return change;
}
