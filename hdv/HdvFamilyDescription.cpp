/*
 * Fills in the one constant record through which the rest of the program reaches HDV: its file
 * types, factories for its graphs, its start-time probe, batch weights and failure texts. The
 * record refers to the tables above it, which have static storage and so last as long as it does.
 */
#include "hdv/HdvFamilyDescription.h"

#include "core/camera/StreamProbe.h"
#include "hdv/M2TAudioGraph.h"
#include "hdv/M2TAviBurnGraph.h"
#include "hdv/M2TLayerGraph.h"
#include "hdv/M2TMetaExport.h"
#include "hdv/M2TMetaExport720.h"
#include "hdv/M2TPlayGraph.h"
#include "win32/Kernel.h"

#include <vector>

namespace {

// The HDV probe wants a whole block of the stream; a tape shorter than that is scanned as it is.
int32_t ReadShortHdvFirstRecordingTime(HANDLE file, ProbeDateTime* date)
{
    // The normal probe goes first; only its "too small" answer leads to the fallback, and any
    // other result, errors included, is returned as it is.
    const int32_t found = ReadHdvFirstRecordingTime(file, date);
    if (found != ProbeTooSmall)
        return found;
    std::vector<BYTE> data(3145616);
    DWORD got = 0;
    // The first probe used the same handle, so the position is set back to the start before
    // reading.
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    if (!ReadFile(file, data.data(), static_cast<DWORD>(data.size()), &got, nullptr))
        return ProbeReadError;
    // Only the bytes read are scanned. A short file fills part of the buffer, and the zeros after
    // them are not stream data.
    return ScanHdvFirstRecordingTime(data.data(), got, date);
}

// What both line counts can do; the 720-line type adds its own tape flag to this in the table
// below.
constexpr uint32_t kHdvFile = kCanTapeTimecode | kCanBurnIn | kCanBurnInJob | kCanExtractAudio | kCanReelName;

const FileTypeDescription kTypes[] = {
    {VideoFileHdv1080, kHdvFile, "HDV M2T", "HDV M2T", nullptr, NewExporter<CM2TMetaExport>, "MsHDV"},
    {VideoFileHdv720, kHdvFile | kCan720pTape, "HDV M2T", "HDV M2T", nullptr, NewExporter<CM2TMetaExport720>,
     "MsHDV"},
};

// The unit is 48128 bytes, 256 packets of 188, the same size as the demultiplexer's probe read.
constexpr BatchWeighing kBatchWeighing{
    .unitBytes = 48128,
    .unitIsTsChunk = true,
    .burnIn = {14, 10},
    .extractAudio = {8, 20},
    .exportMetadata = {1, 8},
};

constexpr BurnInDecoderUse kBurnInDecoders[] = {{kDecoderMpeg2Video}};
// The camera's MPEG-2 video and MPEG-1 layer II sound.
constexpr BurnInFixedSource kBurnInFixedSource{.videoCodecFamily = 4, .audioType = 2};
constexpr TypePropertyPages kPages[] = {
    {VideoFileHdv1080, FilePropertyPages::HdvStream},
    {VideoFileHdv720, FilePropertyPages::HdvStream},
};

} // namespace

// Const objects at namespace scope are local to their file by default; the extern declaration in
// the header is what lets the family table link to this one.
const FamilyDescription kHdvFamilyDescription{
    .name = "HDV",
    .types = kTypes,
    .unsupported = " not currently supported",
    .burnInFailure = "Failed while burning-in M2T file",
    .createSoundGraph = NewSoundGraph<CM2TAudioGraph>,
    .soundSourceName = "M2T",
    .createOverlayAvi = NewOverlayAvi<CM2TAviBurnGraph>,
    .createStillLayer = NewStillLayer<CM2TLayerGraph>,
    .startFrom = RecordingStartFrom::Stream,
    .probeStart = ReadShortHdvFirstRecordingTime,
    .batchWeighing = &kBatchWeighing,
    .burnInBeepsOnTimeOut = true,
    .burnInTellsCorruptData = true,
    .overlayTimeOutNoStop = true,
    .twoDigitYear = true,
    .burnInBurner = BurnInBurner::HdvTransport,
    .burnInDecoders = kBurnInDecoders,
    .burnInFixedSource = &kBurnInFixedSource,
    .propertyPages = kPages,
    .createPlayer = NewPlayer<CM2TPlayGraph>,
    .playFailure = "Failed while attempting to play HDV file",
    .playDeviceRemoved = "The currently used HDV device has been removed.",
};
