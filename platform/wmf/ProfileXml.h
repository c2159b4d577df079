#pragma once
// Reads a profile in the runtime's XML form: a <profile> element whose <streamconfig> children
// give each stream's type, number, names, bit rate and buffer window, its <videomediaprops>
// (key-frame spacing, quality) and its <wmmediatype> with a <waveformatex> or <videoinfoheader>.
// Element and attribute names are compared without regard to case; other elements are skipped.

#include "wmf/StreamConfig.h"

#include <string_view>
#include <vector>

struct KobuProfileData {
    WMT_VERSION version = WMT_VER_9_0;
    std::string name;
    std::vector<KobuStreamSettings> streams;
};

// NS_E_INVALIDPROFILE for text that is not such a profile (badly formed, a stream without a
// number from 1 to 127 or with a number taken, a type other than audio or video, a value out of
// its range).
HRESULT KobuReadProfileXml(std::string_view text, KobuProfileData* profile);
