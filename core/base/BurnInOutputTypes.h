#pragma once
// The burn-in output types ("BurnFType", BurnInOutputType), described once: what each writes with,
// how its picture reaches the output size, which job words carry its audio switches and sizes,
// and the texts in which its settings differ. The main program's burn-in window and the burn-in
// program's driver and output chain read their decisions here.

#include "core/base/BurnInBlocks.h"
#include "core/base/BurnInOutputType.h"

#include <array>
#include <cstdint>

// The file the multiplexer or writer makes.
enum class BurnInContainer { Avi, Asf, ProgramStream, Mp4 };

// What encodes the video between the overlay filter and the multiplexer.
enum class BurnInVideoEncoding {
    AviCompressor,     // the compressor the AVI settings name, or none for "Uncompressed"
    AsfWriter,         // the WMV writer encodes VC-1 itself
    ProgramStreamMux,  // the MPEG-2 multiplexer encodes itself
    Maker,             // the maker's QuickSync encoder
    Cineform,          // the maker's Cineform encoder
    Refused,           // the burn-in program cannot write this type
};

// Where the picture is brought to the type's size.
enum class BurnInResizeBy {
    Chain,    // the resizer before the overlay filter
    Writer,   // the WMV writer
    Encoder,  // the maker encoder's encoded size
};

// The MPEG-2 compliance rules of the frame rate and size.
enum class BurnInMpeg2Rules { None, Mpg, Dvd };

struct BurnInOutputTypeRow {
    BurnInOutputType code = BurnOutAvi;
    const char* extension = nullptr;
    BurnInContainer container = BurnInContainer::Mp4;
    // The container in texts: the compressor's settings, the resize failure.
    const char* containerName = nullptr;
    BurnInVideoEncoding encoding = BurnInVideoEncoding::Refused;
    // The encoder's creation failure (the refusal, for a type the program cannot write).
    const char* encoderFailure = nullptr;
    // The maker encoder's codec (0 AVC, 1 MPEG-2) and its highest rate in bit/s.
    int32_t makerCodec = 0;
    uint32_t makerRateCap = 0;
    BurnInResizeBy resizeBy = BurnInResizeBy::Chain;
    BurnInMpeg2Rules mpeg2 = BurnInMpeg2Rules::None;
    // The overlay takes 32-bit RGB; only a VIDEOINFOHEADER. The converter keeps the source's row
    // order (the maker encoder takes the rows the layer left straight from the decoder).
    bool overlayRgb32 = false;
    bool overlayVideoInfoOnly = false;
    bool sourceRowOrder = false;
    // The job words of the type's size and rate (null: the type has none).
    BurnInSizeWords BurnInJobBlock::*size = nullptr;
    int32_t BurnInJobBlock::*rate = nullptr;
    // The size the main window's standard-definition question reads.
    BurnInSizeWords BurnInJobBlock::*confirmedSize = nullptr;
    // The audio switches: include audio, decode audio (null: decodeAlways), encode AAC (null: off).
    int32_t BurnInJobBlock::*includeAudio = nullptr;
    int32_t BurnInJobBlock::*decodeAudio = nullptr;
    bool decodeAlways = false;
    int32_t BurnInJobBlock::*encodeAac = nullptr;
    // The MPEG-2 outputs: the settings' name in the frame-size texts, and the audio texts.
    const char* mpeg2SettingsName = nullptr;
    const char* mpeg2AudioSetting = nullptr;
    const char* mpeg2AudioRefused = nullptr;
    // Its transparent-background option (BurnTBG) writes the overlay AVI instead of a burn-in job.
    bool transparentOverlay = false;
    // The libavcodec encoder the maker's encoder falls back to without QuickSync hardware, which the
    // batch log names; null where the maker's encoder does not encode.
    const char* makerSoftwareEncoder = nullptr;
    // The Cineform encoder's quality word, which the batch log names (null: no Cineform encoder).
    int32_t BurnInJobBlock::*cineformQuality = nullptr;
    // Converting its sound needs the AAC decoder the options choose as well as the AC-3 one: the
    // batch checks both before a burn-in.
    bool convertsAacByDecoder = false;
};

// One row a code, in the order of the codes.
inline constexpr std::array<BurnInOutputTypeRow, 9> kBurnInOutputTypes = [] {
    using J = BurnInJobBlock;
    using C = BurnInContainer;
    using E = BurnInVideoEncoding;
    using R = BurnInResizeBy;
    using M = BurnInMpeg2Rules;
    constexpr const char* kQuickSyncFailure = "Failed to load Intel QuickSync video encoder. Try reinstalling KOBU Pro.";
    return std::array<BurnInOutputTypeRow, 9>{{
        {.code = BurnOutAvi, .extension = ".avi", .container = C::Avi, .containerName = "AVI", .encoding = E::AviCompressor,
         .encoderFailure = "Could not create AVI Compressor", .overlayVideoInfoOnly = true, .size = &J::aviSize,
         .confirmedSize = &J::aviSize, .includeAudio = &J::BurnIA, .decodeAudio = &J::BurnUAD,
         .transparentOverlay = true, .convertsAacByDecoder = true},
        {.code = BurnOutWmv, .extension = ".wmv", .container = C::Asf, .containerName = "WMV", .encoding = E::AsfWriter,
         .resizeBy = R::Writer, .overlayVideoInfoOnly = true, .size = &J::wmvSize, .confirmedSize = &J::wmvSize,
         .includeAudio = &J::BurnWmvIA, .decodeAudio = &J::BurnWmvUAD, .convertsAacByDecoder = true},
        {.code = BurnOutMpg, .extension = ".mpg", .container = C::ProgramStream, .containerName = "MPG",
         .encoding = E::ProgramStreamMux, .mpeg2 = M::Mpg, .overlayVideoInfoOnly = true, .size = &J::mpgSize,
         .rate = &J::BurnMpgRate, .confirmedSize = &J::mpgSize, .includeAudio = &J::BurnMpgIA, .decodeAlways = true,
         .mpeg2SettingsName = "MPG", .mpeg2AudioSetting = "",
         .mpeg2AudioRefused = "Audio type is not supported by the MPEG-2 encoder",
         .convertsAacByDecoder = true},
        // The main window asks about the WMV size for this type.
        {.code = BurnOutMpgDvd, .extension = ".mpg", .container = C::ProgramStream, .containerName = "MPG",
         .encoding = E::ProgramStreamMux, .mpeg2 = M::Dvd, .overlayVideoInfoOnly = true, .size = &J::mpgSize,
         .rate = &J::BurnMpgDvdRate, .confirmedSize = &J::wmvSize, .includeAudio = &J::BurnMpgDvdIA,
         .decodeAlways = true, .mpeg2SettingsName = "MPG for DVD",
         .mpeg2AudioSetting = " (using the \"MPG for DVD\" setting)",
         .mpeg2AudioRefused = "Audio type is not DVD compliant", .convertsAacByDecoder = true},
        {.code = BurnOutMp4Mpeg2, .extension = ".mp4", .container = C::Mp4, .containerName = "MP4", .encoding = E::Maker,
         .encoderFailure = kQuickSyncFailure, .makerCodec = 1, .makerRateCap = 40000000u, .resizeBy = R::Encoder,
         .overlayRgb32 = true, .sourceRowOrder = true, .size = &J::mp4Mpeg2Size, .rate = &J::BurnMp4Mpeg2Rate,
         .confirmedSize = &J::mp4Mpeg2Size, .includeAudio = &J::BurnMp4Mpeg2IA, .encodeAac = &J::BurnMp4Mpeg2UAA,
         .makerSoftwareEncoder = "mpeg2video"},
        {.code = BurnOutMp4H264, .extension = ".mp4", .container = C::Mp4, .containerName = "MP4", .encoding = E::Maker,
         .encoderFailure = kQuickSyncFailure, .makerCodec = 0, .makerRateCap = 23990000u, .resizeBy = R::Encoder,
         .overlayRgb32 = true, .sourceRowOrder = true, .size = &J::mp4AvcSize, .rate = &J::BurnMp4H264Rate,
         .confirmedSize = &J::mp4AvcSize, .includeAudio = &J::BurnMp4H264IA, .encodeAac = &J::BurnMp4H264UAA,
         .makerSoftwareEncoder = "libx264"},
        // Refused before anything is built; its audio words and the size asked about are the WMV's.
        {.code = BurnOutMp4Hevc, .extension = ".mp4", .container = C::Mp4, .containerName = "MP4", .encoding = E::Refused,
         .encoderFailure = "MP4 compressor not supported", .resizeBy = R::Encoder, .overlayRgb32 = true,
         .confirmedSize = &J::wmvSize, .includeAudio = &J::BurnWmvIA, .decodeAudio = &J::BurnWmvUAD,
         .makerSoftwareEncoder = "libx265"},
        {.code = BurnOutMp4Cineform, .extension = ".mp4", .container = C::Mp4, .containerName = "MP4", .encoding = E::Cineform,
         .encoderFailure = "Could not create MP4 Cineform encoder", .size = &J::mp4CfhdSize,
         .confirmedSize = &J::mp4CfhdSize, .includeAudio = &J::BurnMp4CfhdIA, .encodeAac = &J::BurnMp4CfhdUAA,
         .cineformQuality = &J::BurnMp4CfhdQual},
        {.code = BurnOutAviCineform, .extension = ".avi", .container = C::Avi, .containerName = "AVI", .encoding = E::Cineform,
         .encoderFailure = "Could not create AVI Cineform encoder", .size = &J::aviCfhdSize,
         .confirmedSize = &J::aviCfhdSize, .includeAudio = &J::BurnAviCfhdIA, .decodeAudio = &J::BurnAviCfhdUAD,
         .cineformQuality = &J::BurnAviCfhdQual},
    }};
}();

static_assert([] {
    for (size_t i = 0; i < kBurnInOutputTypes.size(); ++i)
        if (kBurnInOutputTypes[i].code != int32_t(i))
            return false;
    return true;
}(), "one row a code, in order");

// The row of a code; a code outside the table is refused as type 6 is.
constexpr const BurnInOutputTypeRow& BurnInOutputTypeOf(int32_t code)
{
    return code >= 0 && code < int32_t(kBurnInOutputTypes.size()) ? kBurnInOutputTypes[size_t(code)]
                                                                   : kBurnInOutputTypes[BurnOutMp4Hevc];
}

// The type's video goes through the AVI compressor the settings name ("Uncompressed": none).
constexpr bool BurnInTakesAviCompressor(int32_t code)
{
    return BurnInOutputTypeOf(code).encoding == BurnInVideoEncoding::AviCompressor;
}

// The burn-in to the type is the overlay AVI on a transparent background, not a burn-in job.
constexpr bool BurnInWritesOverlayAvi(int32_t code, bool transparentBackground)
{
    return transparentBackground && BurnInOutputTypeOf(code).transparentOverlay;
}

// What the job's words make of the source's sound for its output type (as the burn-in program reads
// them): included, decoded, encoded as AAC.
struct BurnInSoundSwitches {
    bool include = false;
    bool decode = false;
    bool encodeAac = false;
};

constexpr BurnInSoundSwitches BurnInSoundSwitchesOf(const BurnInJobBlock& job)
{
    const BurnInOutputTypeRow& type = BurnInOutputTypeOf(job.BurnFType);
    BurnInSoundSwitches s;
    s.include = job.*type.includeAudio != 0;
    s.decode = type.decodeAudio ? job.*type.decodeAudio != 0 : type.decodeAlways;
    s.encodeAac = type.encodeAac && job.*type.encodeAac != 0;
    return s;
}
