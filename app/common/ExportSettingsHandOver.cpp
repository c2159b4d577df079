/*
 * Turns the option record into the settings of one metadata export. The kind of export decides the
 * mode and its own extras, and the file type decides which option supplies the date source. That
 * option is found by name: the family table gives the name, and a table generated from the option
 * field list turns it into a member pointer.
 */
#include "app/common/ExportSettingsHandOver.h"

#include "families/FamilyTable.h"

#include <cstring>

namespace {

// The integer options by their value names, from the one list of the option fields.
struct IntOption {
    const char* value;
    int32_t COptionValues::*field;
};
// Only the Int kind yields a table entry; the other kinds expand to nothing. A kind newly added to
// the field list needs its own macro here, or the table does not compile.
#define KOBU_INT_OPTION_Int(field, value, ...) IntOption{value, &COptionValues::field},
#define KOBU_INT_OPTION_Decoder(...)
#define KOBU_INT_OPTION_Bool(...)
#define KOBU_INT_OPTION_Bit0(...)
#define KOBU_INT_OPTION_Aspect(...)
#define KOBU_INT_OPTION_Text(...)
#define KOBU_INT_OPTION_Pair(...)
#define KOBU_INT_OPTION_Position(...)
#define KOBU_INT_OPTION_Table(...)
#define KOBU_INT_OPTION_Locale(...)
#define KOBU_INT_OPTION_Unstored(...)
#define KOBU_INT_OPTION(kind, ...) KOBU_INT_OPTION_##kind(__VA_ARGS__)
constexpr IntOption kIntOptions[] = {KOBU_OPTION_VALUE_FIELDS(KOBU_INT_OPTION)};
#undef KOBU_INT_OPTION
#undef KOBU_INT_OPTION_Int
#undef KOBU_INT_OPTION_Decoder
#undef KOBU_INT_OPTION_Bool
#undef KOBU_INT_OPTION_Bit0
#undef KOBU_INT_OPTION_Aspect
#undef KOBU_INT_OPTION_Text
#undef KOBU_INT_OPTION_Pair
#undef KOBU_INT_OPTION_Position
#undef KOBU_INT_OPTION_Table
#undef KOBU_INT_OPTION_Locale
#undef KOBU_INT_OPTION_Unstored

} // namespace

// Null comes back for an unknown type, for a family that names no option, and for a name that is
// not among the Int options. The result is a member pointer, so it works on whichever record the
// caller holds.
int32_t COptionValues::*DateSourceField(int32_t type)
{
    const FileTypeDescription* entry = FindFileType(type);
    if (!entry || !entry->dateSourceOption)
        return nullptr;
    for (const IntOption& option : kIntOptions)
        if (std::strcmp(option.value, entry->dateSourceOption) == 0)
            return option.field;
    return nullptr;
}

int32_t DateSourceOption(const COptionValues& o, int32_t type)
{
    int32_t COptionValues::*field = DateSourceField(type);
    return field ? o.*field : 9;
}

MetaExportSettings MetaExportSettingsFromOptions(const COptionValues& o, MetaExportKind kind, int32_t videoFileType)
{
    MetaExportSettings s;
    // Settings that a kind does not set here, such as writeHeader outside Table, keep their
    // defaults. For a table, ExpOp 0 and 1 pass through, while 2 or -1 becomes
    // ExportCsvSceneChange.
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
    // Active has to run after the values above are in place; its answer then replaces the plain
    // MsTAdj switch.
    s.adjust.enable = s.adjust.Active();
    s.dateFormat = o.DateFormat;
    s.twelveHour = o.TimeFormat == 2;
    s.decimalDegrees = o.GPSFormat;
    s.imperialUnits = o.GPSImp;
    s.dropFrameSemicolons = o.DropNotn == 1;
    s.progressAsFrameCount = o.FPFrame;
    return s;
}
