/*
 * Compares two option records for the type being played and turns the differences into flags.
 * DecideOptionsChange looks up the family first, and an unknown type leaves all flags false. A
 * type with DV frames then folds its differences into a rebuild, while another type gets its
 * re-cue and renderer change decided separately.
 */
#include "OptionsChange.h"

#include "app/common/ExportSettingsHandOver.h"
#include "families/FamilyTable.h"

namespace {

bool TimeAdjustDiffers(const COptionValues& a, const COptionValues& b)
{
    return a.MsTAdj != b.MsTAdj || a.MsTAdjYe != b.MsTAdjYe || a.MsTAdjMo != b.MsTAdjMo || a.MsTAdjDa != b.MsTAdjDa ||
           a.MsTAdjHo != b.MsTAdjHo || a.MsTAdjMi != b.MsTAdjMi || a.MsTAdjSe != b.MsTAdjSe;
}

bool AspectDiffers(const COptionValues& a, const COptionValues& b)
{
    // The ratio counts even while forcing is off in both records, so editing it alone is a
    // difference.
    return a.RendererFDAR != b.RendererFDAR || a.RendererFDARAspect != b.RendererFDARAspect;
}

// The values a stream family's player shows, each by its own date source; the century threshold
// where its dates' year has two digits, the GPS display where its recordings may hold a track.
bool DisplayDiffers(const COptionValues& a, const COptionValues& b, const FamilyDescription& family, int32_t type)
{
    // Points to the member with this type's date source; when null, the comparison below is
    // skipped.
    int32_t COptionValues::*source = DateSourceField(type);
    const bool gps = FileTypeCan(type, kCanGpsTrack);
    return a.DateFormat != b.DateFormat || a.TimeFormat != b.TimeFormat || a.DropNotn != b.DropNotn ||
           (family.twoDigitYear && a.CentThresh != b.CentThresh) ||
           (gps && (a.DMode != b.DMode || a.GPSFormat != b.GPSFormat || a.GPSImp != b.GPSImp)) ||
           (source && a.*source != b.*source) || TimeAdjustDiffers(a, b);
}

} // namespace

OptionsChange DecideOptionsChange(int32_t graph, const COptionValues& a, const COptionValues& b)
{
    OptionsChange change;
    const FamilyDescription* family = FindFamily(graph);
    if (!family)
        return change;
    // This path leaves recue and changeRenderer false: a new DateFormat sets rebuildDvGraph alone.
    if (FileTypeCan(graph, kCanDvFrames)) {
        change.rebuildDvGraph = a.DvDecoderRes != b.DvDecoderRes || a.DateFormat != b.DateFormat ||
                                a.TimeFormat != b.TimeFormat || a.CentThresh != b.CentThresh ||
                                a.DropNotn != b.DropNotn || a.FPFrame != b.FPFrame || a.MsDVAVI != b.MsDVAVI ||
                                a.MsDVMOV != b.MsDVMOV || TimeAdjustDiffers(a, b) || a.Renderer != b.Renderer ||
                                a.RendererURR != b.RendererURR || AspectDiffers(a, b);
        return change;
    }
    change.recue = DisplayDiffers(a, b, *family, graph);
    // RendererURR matters here only if the family's player turns the picture; the DV path compares
    // it unconditionally.
    change.changeRenderer = a.Renderer != b.Renderer ||
                            (family->playerTurnsPicture && a.RendererURR != b.RendererURR) || AspectDiffers(a, b);
    return change;
}
