/*
 * Keeps one constant row of settings per stream kind and hands rows out by reference, so the
 * search, the test connection and the dialog each run one code path and take the differences from
 * the row. The reject lists are put together from shared class ids, and the rows refer to them
 * through spans. Rows, lists and texts have static storage, so a dialog can keep its row for as
 * long as it lives. Rows are found by position: their order has to match the enumerators of
 * DecoderStreamKind.
 */
#include "decoders/DecoderKinds.h"

#include "codecs/CodecIds.h"
#include "core/codecs/MakerCodecInterfaces.h"
#include "resources/ResourceIds.h"

namespace {

// Decoders of other makers that pass the test but do not work in the system's graphs.
constexpr CLSID kAudioReject1{0x214CD0D1, 0xFC06, 0x41B1, {0x8B, 0xB8, 0x84, 0xDA, 0x4C, 0xFB, 0x17, 0xD9}};
constexpr CLSID kAudioReject2{0x866DFE40, 0x5582, 0x4FA6, {0xB4, 0xBC, 0x66, 0x57, 0x81, 0xA0, 0x07, 0xE6}};
// This id and six below it (kAudioReject4, both kAnyReject ids, kVideoReject4 to kVideoReject6)
// differ in the first field alone. Class ids are compared whole, so each variant needs its own
// entry, and one wrong digit there turns one reject into another.
constexpr CLSID kAudioReject3{0x25AD5730, 0x4DE0, 0x4CF8, {0x95, 0x2A, 0x2A, 0xEF, 0x53, 0xAC, 0x43, 0x21}};
constexpr CLSID kAudioReject4{0x25AD5770, 0x4DE0, 0x4CF8, {0x95, 0x2A, 0x2A, 0xEF, 0x53, 0xAC, 0x43, 0x21}};
// The two kAnyReject ids stand in all five lists, so they are refused for audio and video alike.
constexpr CLSID kAnyReject1{0x25AD5780, 0x4DE0, 0x4CF8, {0x95, 0x2A, 0x2A, 0xEF, 0x53, 0xAC, 0x43, 0x21}};
constexpr CLSID kAnyReject2{0x25AD5720, 0x4DE0, 0x4CF8, {0x95, 0x2A, 0x2A, 0xEF, 0x53, 0xAC, 0x43, 0x21}};
// Stands only in kAvcRejects, which the AVC and HEVC rows share.
constexpr CLSID kAvcHevcReject{0xCCCE52FD, 0x02CB, 0x482C, {0xAC, 0x81, 0x1E, 0x55, 0xEF, 0x1D, 0x61, 0xEE}};
constexpr CLSID kMpeg2Reject{0x936E6340, 0x19A8, 0x4A58, {0x92, 0xAE, 0x69, 0x5F, 0xD6, 0x4B, 0x94, 0x18}};
// The six kVideoReject ids go into all three video lists and into neither audio list.
constexpr CLSID kVideoReject1{0xFF890B51, 0xA4C5, 0x4B19, {0x87, 0xCF, 0x65, 0xD8, 0x6E, 0xC1, 0x2F, 0x1C}};
constexpr CLSID kVideoReject2{0xFF890B41, 0xA4C5, 0x4B19, {0x87, 0xCF, 0x65, 0xD8, 0x6E, 0xC1, 0x2F, 0x1C}};
constexpr CLSID kVideoReject3{0xFF890B61, 0xA4C5, 0x4B19, {0x87, 0xCF, 0x65, 0xD8, 0x6E, 0xC1, 0x2F, 0x1C}};
constexpr CLSID kVideoReject4{0x25AD5750, 0x4DE0, 0x4CF8, {0x95, 0x2A, 0x2A, 0xEF, 0x53, 0xAC, 0x43, 0x21}};
constexpr CLSID kVideoReject5{0x25AD5740, 0x4DE0, 0x4CF8, {0x95, 0x2A, 0x2A, 0xEF, 0x53, 0xAC, 0x43, 0x21}};
constexpr CLSID kVideoReject6{0x25AD5760, 0x4DE0, 0x4CF8, {0x95, 0x2A, 0x2A, 0xEF, 0x53, 0xAC, 0x43, 0x21}};

// TestMoniker looks here for the class id that the bound filter itself reports; a match ends the
// candidate before any test connection. Entries put first by AddFirstEntry are not screened
// against these lists.
constexpr CLSID kAacRejects[] = {kAudioReject1, kAudioReject2, kAudioReject3, kAudioReject4, kAnyReject1, kAnyReject2};
// The AAC list plus one more id.
constexpr CLSID kAc3Rejects[] = {kAudioReject1, kAudioReject2, kAudioReject3, kAudioReject4,
                                 kAnyReject1,   kAnyReject2,   CLSID_DtvDvdAudioDecoder};
// Serves two rows: an id added here is refused for HEVC as well as AVC.
constexpr CLSID kAvcRejects[] = {kAnyReject1,   kAnyReject2,   kAvcHevcReject, kVideoReject1, kVideoReject2,
                                 kVideoReject3, kVideoReject4, kVideoReject5,  kVideoReject6};
constexpr CLSID kMpeg4Rejects[] = {kAnyReject1,   kAnyReject2,   kVideoReject1, kVideoReject2,
                                   kVideoReject3, kVideoReject4, kVideoReject5, kVideoReject6};
constexpr CLSID kMpeg2Rejects[] = {kAnyReject1,   kAnyReject2,   kMpeg2Reject,  kVideoReject1, kVideoReject2,
                                   kVideoReject3, kVideoReject4, kVideoReject5, kVideoReject6};

// Macros, because only adjacent string literals are joined at compile time. The text stops after
// "as an ", and the row supplies the codec name: "as an " "H.264" " video decoder in KOBU Pro."
#define KOBU_REMOVAL_START "The property changes you made have rendered the decoder no longer suitable as an "
// Begins with a space because the codec name comes directly before it. The two audio rows write
// their own shorter ending.
#define KOBU_VIDEO_REMOVAL_END                                                                                      \
    " video decoder in KOBU Pro. The decoder has therefore been removed from the list.\r\n\r\nSome decoders are "   \
    "supplied with a separate configuration program that you can use to change the decoder's properties back to " \
    "their previous settings. The decoder will then reappear in the list."

// Aac is 0 and Mpeg2 is 5, so a new kind needs its row at the same position as its enumerator.
// Fields are filled by position too: a member inserted in DecoderKindInfo has to be inserted in
// every row. The QuickSync class id and name are null unless firstEntry is QuickSync;
// AddFirstEntry relies on this when it dereferences them.
const DecoderKindInfo kKinds[] = {
    {DecoderStreamKind::Aac, IDD_AAC_DECODER_SELECT, &MEDIATYPE_Audio, &MEDIASUBTYPE_RAW_AAC1, DecoderOutputCheck::Audio,
     DecoderFirstEntry::None, nullptr, nullptr, "Codec Found", false, "options_audio_decoders.html?anchor=aac",
     "Failed to examine installed AAC audio decoders", "No suitable installed AAC audio decoders could be found",
     KOBU_REMOVAL_START "AAC audio decoder in KOBU Pro. The decoder has therefore been removed from the list.",
     kAacRejects},
    {DecoderStreamKind::Ac3, IDD_AC3_DECODER_SELECT, &MEDIATYPE_Audio, &MEDIASUBTYPE_DOLBY_AC3, DecoderOutputCheck::Audio,
     DecoderFirstEntry::BuiltInAc3, nullptr, nullptr, "Codec test results", false,
     "options_audio_decoders.html?anchor=ac3", "Failed to examine installed AC-3 audio decoders",
     "No suitable installed AC-3 audio decoders could be found",
     KOBU_REMOVAL_START "AC-3 audio decoder in KOBU Pro. The decoder has therefore been removed from the list.",
     kAc3Rejects},
    {DecoderStreamKind::Avc, IDD_AVC_DECODER_SELECT, &MEDIATYPE_Video, &MEDIASUBTYPE_H264,
     DecoderOutputCheck::Video1080, DecoderFirstEntry::QuickSync, &CLSID_QsvAvcDecoder,
     "Intel QuickSync AVC/H.264 Video Decoder", "Codec test results", true, "options_video_decoders.html?anchor=avc",
     "Failed to examine installed AVC video decoders", "No suitable installed AVC/H.264 video decoders could be found",
     KOBU_REMOVAL_START "H.264" KOBU_VIDEO_REMOVAL_END, kAvcRejects},
    {DecoderStreamKind::Hevc, IDD_HEVC_DECODER_SELECT, &MEDIATYPE_Video, &MEDIASUBTYPE_HVC1,
     DecoderOutputCheck::Video1080, DecoderFirstEntry::None, nullptr, nullptr, "Codec test results", true,
     "options_video_decoders.html?anchor=hevc", "Failed to examine installed HEVC video decoders",
     "No suitable installed HEVC/H.265 video decoders could be found",
     KOBU_REMOVAL_START "H.265" KOBU_VIDEO_REMOVAL_END, kAvcRejects},
    {DecoderStreamKind::Mpeg4, IDD_MPEG4_DECODER_SELECT, &MEDIATYPE_Video, &MEDIASUBTYPE_MP4V,
     DecoderOutputCheck::Video720, DecoderFirstEntry::None, nullptr, nullptr, "Codec test results", false,
     "options_video_decoders.html?anchor=mpeg4", "Failed to examine installed MPEG-4 Part 2 video decoders",
     "No suitable installed MPEG-4 Part 2 video decoders could be found",
     KOBU_REMOVAL_START "MPEG-4 Part 2" KOBU_VIDEO_REMOVAL_END, kMpeg4Rejects},
    {DecoderStreamKind::Mpeg2, IDD_MPEG2_DECODER_SELECT, &MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO,
     DecoderOutputCheck::Video1080, DecoderFirstEntry::QuickSync, &CLSID_QsvMpeg2Decoder,
     "Intel QuickSync MPEG-2 Video Decoder", "Codec test results", true, "options_video_decoders.html?anchor=mpeg2",
     "Failed to examine installed MPEG-2 video decoders", "No suitable installed MPEG-2 video decoders could be found",
     KOBU_REMOVAL_START "MPEG-2" KOBU_VIDEO_REMOVAL_END, kMpeg2Rejects},
};

#undef KOBU_REMOVAL_START
#undef KOBU_VIDEO_REMOVAL_END

} // namespace

// The enumerator's value is the index, so Hevc (3) gives the fourth row. The argument has to be
// one of the six enumerators.
const DecoderKindInfo& DecoderKindOf(DecoderStreamKind kind) { return kKinds[static_cast<int>(kind)]; }
