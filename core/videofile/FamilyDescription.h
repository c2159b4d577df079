#pragma once
// One family of recordings as the windows and programs above the families see it: the file types it
// reads, what each can do, the words the batch names them by, and the factories of its tools. Each
// family folder defines its own; the family table (families/FamilyTable.h) finds it by file type.

#include "core/base/BurnInBlocks.h"
#include "core/base/VideoFileType.h"
#include "core/videofile/FilePropertyPages.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <memory>
#include <new>
#include <span>

class CMetaExportWorker;
class COverlayAviJob;
class CPlayGraph;
class CStillLayerGraph;
class ISoundExtractGraph;
struct ProbeDateTime;

// What a file type can do, where the callers once switched on the type.
enum FileTypeAbility : uint32_t {
    kCanDvFrames = 1u << 0,         // its pictures are DV frames: the DV player and the DV tools read it
    kCanDvConvert = 1u << 1,        // converted among the DV AVI types and raw DV
    kCanDvAviRewrite = 1u << 2,     // a DV AVI file: metadata modification, split, Premiere start time code
    kCanTapeTimecode = 1u << 3,     // keeps a tape time code a Premiere start time code could come from
    kCanBurnIn = 1u << 4,           // burned in at all
    kCanBurnInJob = 1u << 5,        // burned in by the burn-in program, its type being the job kind
    kCanExtractAudio = 1u << 6,     // its sound extracted
    kCanGpsTrack = 1u << 8,         // its recordings may hold a GPS track
    kCanFixAspect = 1u << 9,        // its aspect ratio fixed in place
    kCanFrameIndex = 1u << 10,      // the file model indexes its DV frames; the DV exporter reads it
    kCanMovieTrack = 1u << 11,      // the MP4 reader's: frames counted on its video track, an HRESULT told
    kCanDvModify = 1u << 12,        // its DV metadata rewritten: Modify DV Metadata, the direct burn-in
    kCanGpxNamedAlone = 1u << 13,   // Get Track's message names its GPX file without the folder
    kCanReelName = 1u << 14,        // its file names the tape's reel, which the player's title shows
    // An HDV 1280x720 tape: the 720p readers take it; its export is followed by the bytes read.
    kCan720pTape = 1u << 15,
};

struct FileTypeDescription {
    VideoFileType type;
    uint32_t can;                  // FileTypeAbility bits
    const char* name;              // how a skip names the type itself ("DV MOV")
    const char* groupName;         // how a skip names the type with its container's kin ("MP4/MOV")
    const char* convertName;       // a DV conversion's name of it ("AVI Type 1"); null when not converted
    // Its metadata exporter; the caller opens the file through it.
    std::unique_ptr<CMetaExportWorker> (*createExporter)();
    // The option value that holds the date source of its recordings ("MsHDV").
    const char* dateSourceOption = nullptr;
};

// The exporter factory of a type whose exporter takes no arguments.
template <class Exporter>
std::unique_ptr<CMetaExportWorker> NewExporter()
{
    return std::make_unique<Exporter>();
}

// Where a recording's start (the batch's file dates, a new time stamp's base) is read from, for a type
// whose pictures are not DV frames (those give their first frame's date).
enum class RecordingStartFrom {
    Stream,     // the camera date the family's probe finds in the stream; its year has two digits
    Exporter,   // the date base the exporter resolves from the date source; the camera's own by the probe
};

// The decoders chosen in the options that a burn-in of the family's recordings needs, checked before a
// batch burns them in (BurnInDecoderNeeds).
enum BurnInDecoderNeed : uint32_t {
    kNeedsMpeg2Video = 1u << kDecoderMpeg2Video,
    kNeedsAvcVideo = 1u << kDecoderAvcVideo,
    kNeedsMpeg4Video = 1u << kDecoderMpeg4Video,
    kNeedsAc3Audio = 1u << kDecoderAc3Audio,   // when the burn-in decodes the sound
    kNeedsAacAudio = 1u << kDecoderAacAudio,   // likewise
};

// A share of a file's weight base in a batch run: base * times / per.
struct WeightShare {
    int32_t times = 0;
    int32_t per = 1;
};

// How heavy a file of the family is in a batch run, so that the overall progress moves evenly.
struct BatchWeighing {
    int32_t unitBytes = 0;        // the base is the file's size in units of this many bytes; 0: its frames
    bool unitIsTsChunk = false;   // the transport chunk the type detection found, when it found one, is the unit
    // The share each kind of work takes; any other operation takes none.
    WeightShare burnIn = {}, extractAudio = {}, fixAspect = {}, exportMetadata = {}, exportGpsTrack = {};
    // A burn-in's times by the detection's codec value (its index); a codec beyond them takes burnIn.
    std::span<const int32_t> burnInTimesByCodec = {};
};

// The video decoder a burn-in job of the family needs chosen before it starts: the MPEG-2 one, the
// AVC one, or the one of the codec its video track holds, which the job names when it is missing.
enum class BurnInJobDecoder {
    None,
    Mpeg2,
    Avc,
    OfTrack,
};

// One decoder a burn-in of the family takes: the burn-in program hands them to its build in the list's
// order; the batch checks those it checks are chosen before it burns the family's recordings in.
struct BurnInDecoderUse {
    BurnInDecoder decoder;
    bool batchChecks = true;
};

// The burn-in program's burner that builds the family's jobs (burnin/FamilyBurner.h).
enum class BurnInBurner {
    None,
    HdvTransport,
    AvchdTransport,
    ProgramStream,
    Movie,
};

// What the burn-in program's status block says of a job's source without asking the burner: no side
// file or compressor, this video codec family and this audio type.
struct BurnInFixedSource {
    int32_t videoCodecFamily;
    int32_t audioType;
};

struct FamilyDescription {
    const char* name;              // "HDV"
    std::span<const FileTypeDescription> types;
    const char* unsupported;       // how a skip ends for what the family cannot do (" not supported")
    const char* burnInFailure;     // the failed burn-in's text; null: burned in inside the program
    // The sound extraction: its graph, null where the family's sound is extracted otherwise, and how
    // its progress names the source ("M2T": "Extracting audio from M2T file ...").
    std::unique_ptr<ISoundExtractGraph> (*createSoundGraph)();
    const char* soundSourceName;
    // Its overlay-AVI graph (the burn-in on a transparent background), null when out of memory;
    // the factory is null for a family without one.
    std::unique_ptr<COverlayAviJob> (*createOverlayAvi)();
    // The still-image commands' layer, which draws the burn-in items onto the frame the player kept
    // (CPlayGraph::TakeStillFrame), null when out of memory; the factory is null for a family whose
    // stills are drawn otherwise.
    std::unique_ptr<CStillLayerGraph> (*createStillLayer)() = nullptr;
    RecordingStartFrom startFrom = RecordingStartFrom::Exporter;
    // The first camera date in the stream (a StreamProbeResult); null when the stream carries none.
    int32_t (*probeStart)(HANDLE file, ProbeDateTime* date) = nullptr;
    // The player's opening: whether the stream says its recordings carry GPS, asked before the file
    // is committed; null where the stream is not asked.
    bool (*probeGps)(HANDLE file) = nullptr;
    // A file's weight in a batch run; null: its frames, whatever the work. Its types whose pictures are
    // DV frames weigh their frames in any family.
    const BatchWeighing* batchWeighing = nullptr;
    // Its burn-in: whether a time-out beeps; whether a finished job tells of corrupt data met in the
    // stream (the burn-in program reports it, the windows tell it); whether the burn-in program names the
    // decoder choice it missed (the build's failure detail).
    bool burnInBeepsOnTimeOut = false;
    bool burnInTellsCorruptData = false;
    bool burnInReportsMissingDecoder = false;
    // When its burn-in finds no source of metadata: the main window's warning and the end of the batch's
    // skip line; null where its recordings always carry one.
    const char* metadataNotFound = nullptr;
    const char* metadataNotFoundSkip = nullptr;
    // The overlay-AVI graph: its percentage is held at 100 (its progress may run past its total), its
    // time-out text has no full stop.
    bool overlayPercentHeld = false;
    bool overlayTimeOutNoStop = false;
    // The coding of its sound (ProbeAudio...), probed before an extraction chooses the output's kind;
    // null: its sound is written as WAV unprobed. The batch writes AC-3 as it is and soundWavCoding as
    // WAV (0: any other).
    bool (*probeSoundCoding)(HANDLE file, int32_t* coding) = nullptr;
    int32_t soundWavCoding = 0;
    // Its dates' year has two digits: the century threshold places it, in the player and the burn-in.
    bool twoDigitYear = false;
    // Its player's renderer may turn the picture (the rotation option).
    bool playerTurnsPicture = false;

    // The burn-in program's jobs of its types that can kCanBurnInJob (the job's kind is the type): the
    // burner, the one list of the decoders (BurnInJobDecoderOf and BurnInDecoderNeeds read it too), the
    // status a job reports without asking the burner (null: the burner's), the marked range handed as
    // positions as they are (not through SetRange), the output turned as the source is turned (not as
    // the rotation option says), progress as the graph's position past the start (not frames processed).
    BurnInBurner burnInBurner = BurnInBurner::None;
    std::span<const BurnInDecoderUse> burnInDecoders = {};
    const BurnInFixedSource* burnInFixedSource = nullptr;
    bool burnInRangeAsPositions = false;
    bool burnInRotationFromSource = false;
    bool burnInProgressInGraphTime = false;
    // The property pages: those of each of its types (a type not named gets the DV file page).
    std::span<const TypePropertyPages> propertyPages = {};
    // The main window's player: its factory (null when out of memory; a family whose files are all
    // read by another family's player has none), the text of a failure while it plays, and of a
    // removed device (null: DV's words).
    std::unique_ptr<CPlayGraph> (*createPlayer)() = nullptr;
    const char* playFailure = nullptr;
    const char* playDeviceRemoved = nullptr;
    // The warning when the build found no recording date: how it names the family's files ("MPEG-2
    // PS"; null: no warning), the date-source mode whose miss is the header's (told as such; 0: none),
    // and whether a ".MOD" file is reminded of its ".MOI" companion.
    const char* playUndatedName = nullptr;
    int32_t playUndatedHeaderMode = 0;
    bool playUndatedModReminder = false;
};

// The video decoder a burn-in job of the family needs chosen before it starts (the one a time-out or a
// refused decoder names): the one video decoder of its list, or the track's when it has several.
constexpr BurnInJobDecoder BurnInJobDecoderOf(const FamilyDescription& family)
{
    int videos = 0;
    BurnInJobDecoder one = BurnInJobDecoder::None;
    for (const BurnInDecoderUse& use : family.burnInDecoders) {
        if (use.decoder == kDecoderMpeg2Video || use.decoder == kDecoderAvcVideo ||
            use.decoder == kDecoderHevcVideo || use.decoder == kDecoderMpeg4Video) {
            ++videos;
            one = use.decoder == kDecoderMpeg2Video ? BurnInJobDecoder::Mpeg2
                  : use.decoder == kDecoderAvcVideo ? BurnInJobDecoder::Avc
                                                    : BurnInJobDecoder::OfTrack;
        }
    }
    return videos > 1 ? BurnInJobDecoder::OfTrack : one;
}

// The decoders (BurnInDecoderNeed bits) the batch checks for the family's types whose pictures are not
// DV frames.
constexpr uint32_t BurnInDecoderNeeds(const FamilyDescription& family)
{
    uint32_t needs = 0;
    for (const BurnInDecoderUse& use : family.burnInDecoders)
        if (use.batchChecks)
            needs |= 1u << use.decoder;
    return needs;
}

// The sound graph factory of a family whose graph takes no arguments.
template <class Graph>
std::unique_ptr<ISoundExtractGraph> NewSoundGraph()
{
    return std::make_unique<Graph>();
}

// The player factory of a family whose player takes no arguments.
template <class Player>
std::unique_ptr<CPlayGraph> NewPlayer()
{
    return std::unique_ptr<CPlayGraph>(new (std::nothrow) Player());
}

// The overlay-AVI factory of a family whose graph takes no arguments.
template <class Graph>
std::unique_ptr<COverlayAviJob> NewOverlayAvi()
{
    return std::unique_ptr<COverlayAviJob>(new (std::nothrow) Graph());
}

// The still layer factory of a family whose layer takes no arguments.
template <class Layer>
std::unique_ptr<CStillLayerGraph> NewStillLayer()
{
    return std::unique_ptr<CStillLayerGraph>(new (std::nothrow) Layer());
}
