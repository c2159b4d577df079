#pragma once
// Where the four burners' output chains differ: each family burner fills one of these (the
// defaults are the AVCHD burner's), and the chain's building steps read it.

#include <cstdint>

// How the MPG and DVD outputs judge the source's frame rate.
enum class BurnInRateCheck {
    Exact,        // the exact frame durations of the two tables
    DvdSizeOnly,  // the rate comes from the stream's own code: only the DVD size is forced
    Snapped,      // durations snapped to the standard values first (a converter takes the rest)
};

// The audio the source side hands the chain.
enum class BurnInAudioRoad {
    Ac3OrLpcm,         // AC-3 (decoded where the output needs it) or LPCM
    MpegAudioDecoder,  // always through the MPEG audio decoder; no sizer, no resampler
};

// The MPEG audio decoder's steps: created and added ("Could not create" or "add", the name and
// "decoder"), connected from the reader, its output pin.
struct BurnInMpegAudioTexts {
    const char* name = "MPEG Audio";
    const char* connect = "Could not connect to MPEG audio decoder";
    const char* output = "Could not get audio decoder output";
};

// The metadata branch: the reader's "Meta" pin into the grabber ("Could not connect to" and the
// grabber's name), the grabber into the renderer.
struct BurnInMetaBranchTexts {
    const char* grabberName = "grabber";
    const char* toRenderer = "Could not connect from grabber";
};

// Where the MPEG-2 frame-size check comes in the build.
enum class BurnInFrameSizeCheck {
    AfterAudio,    // after the source's audio branch
    BeforeReader,  // straight after the rate checks, before the reader's pins are asked
    None,          // not checked
};

// Where the grabber on the reader's metadata pin goes in the build.
enum class BurnInMetaBranchPlace {
    InVideoPath,        // between the reader and the decoder, as part of the family's video path
    AfterLayer,         // once the video reaches the encoder
    AfterAudio,         // once the audio reaches the multiplexer
    AfterDecoderCheck,  // once the decoder is found connected
};

struct BurnInFamilyTraits {
    // The order of the build where the families differ.
    BurnInFrameSizeCheck frameSizeCheck = BurnInFrameSizeCheck::AfterAudio;
    bool audioAfterVideo = false;  // the audio branch once the video reaches the encoder
    BurnInMetaBranchPlace metaBranchPlace = BurnInMetaBranchPlace::InVideoPath;
    // The reader offers no video pin.
    const char* noVideoPinText = "Failed to get source outputs";
    // Graph interfaces: also media seeking, and the text of its failure (none: not asked).
    const char* mediaSeekingText = nullptr;
    BurnInRateCheck rateCheck = BurnInRateCheck::Exact;
    // Type 2 frames at most 1920 × 1080, checked before the 50-frames limit.
    bool mpgAtMost1080 = false;
    // The overlay takes 32-bit RGB for type 0 when the compressor is "Xvid MPEG-4 Codec".
    bool xvidTakesRgb32 = false;
    // Paths without a resizer read the overlay's input type.
    bool readsUnresizedOverlayType = true;
    // The resizer chain without rate or decimation (the pre-resizer takes the frame duration) and
    // with the HDV texts.
    bool plainResizer = false;
    // A coded height of 2176 counts as 2160.
    bool uhdPaddedHeight = false;
    // Uncompressed AVI and WMV video goes through a "Copy" transform for the decoders that need
    // it; otherwise straight, and "Could not connect uncompressed video to" the multiplexer's name
    // when it fails.
    bool copyForDecoders = true;
    const char* uncompressedAviMuxName = "Mux";
    const char* uncompressedWmvMuxName = "Mux";
    // An AVI compressor that cannot reach the AVI multiplexer.
    const char* compressorToAviMuxText = "Could not connect compressor to AVI mux";
    // The MP4 encoders get a colour converter when they refuse the overlay's type; without it the
    // refusal is final, with the encoder's own text.
    bool colourFallbackForMp4 = true;
    // The MP4 multiplexer is told the rotation (else only the overlay turns the picture).
    bool rotationToMp4Mux = true;
    // The MPG colour converter that cannot reach the multiplexer: with a text, any failure says
    // it; without, a refusal says that the multiplexer will not accept the source's type.
    const char* converterToMpgMuxText = nullptr;
    BurnInAudioRoad audioRoad = BurnInAudioRoad::Ac3OrLpcm;
    // The MPEG audio decoder's texts.
    BurnInMpegAudioTexts mpegAudioTexts;
    // A resampler goes in where the AAC encoder or a multiplexer refuses PCM (else the refusal
    // stands).
    bool resamplesAudio = true;
    // "Could not add", the name and "encoder".
    const char* aacEncoderName = "aac";
    // The AAC encoder that cannot reach the MP4 multiplexer (none: "Could not connect to MP4 Mux").
    const char* aacToMp4MuxText = nullptr;
    // LPCM reaches the sizer big-endian and is swapped.
    bool lpcmByteSwap = false;
    // AVI interleaving of 50 ms above 45 frames a second (else always 100 ms).
    bool fastAviInterleaving = true;
    // The WMV writer learns the decoded audio type at its set-up.
    bool wmvAudioTypeAtSetUp = true;
    BurnInMetaBranchTexts metaBranch;
    // The video decoder as the family's message for one that left a pin unconnected names it.
    const char* decoderName = "Third-party AVC Video Decoder";
};
