#pragma once
// The six stream kinds the user chooses an installed decoder for, and what differs between them:
// the media type asked of the filter mapper, the test source and its output check, the entry put
// first in the list, the class ids never offered, the texts and help pages of the dialogs.

#include "dshow/base/DShow.h"

#include <span>

enum class DecoderStreamKind { Aac, Ac3, Avc, Hevc, Mpeg4, Mpeg2 };

// What a candidate must offer on its output once the test source is connected.
enum class DecoderOutputCheck { Audio, Video1080, Video720 };

// The entry a search puts first without testing it.
enum class DecoderFirstEntry { None, BuiltInAc3, QuickSync };

struct DecoderKindInfo {
    DecoderStreamKind kind;
    UINT dialogId;
    const GUID* majorType;
    const GUID* subtype;
    DecoderOutputCheck outputCheck;
    DecoderFirstEntry firstEntry;
    const CLSID* quickSyncClsid;   // QuickSync kinds only
    const char* quickSyncName;     // the name stored when it is chosen
    const char* promptCaption;     // of the "Test this decoder ?" prompt
    // AVC, HEVC and MPEG-2: a decoder that is not registered is tried once more, "Properties" is
    // disabled when it cannot be created, and the no-decoder box has a Help button.
    bool videoDialogRules;
    const char* helpPage;
    const char* failureText;
    const char* noDecoderText;
    const char* removalText;
    std::span<const CLSID> rejects;
};

const DecoderKindInfo& DecoderKindOf(DecoderStreamKind kind);

// The Media Foundation AC-3 decoder behind the system's own wrapper filter
// (CLSID_MFTAudioDecoderFilter), as it is listed.
inline constexpr char kBuiltInAc3DecoderName[] = "Microsoft AC-3 Audio Decoder";

// Help topics of the boxes with a Help button.
inline constexpr DWORD kHelpDecoderRecommendations = 1010;
inline constexpr DWORD kHelpHardwareAcceleration = 1016;
