#pragma once
// Moving the option values between the main window's record and the pages of the options sheet:
// each page gets copies (some brought into range on the copy only) and gives them back after OK.
// Pages the set does not hold are skipped, and their values stay as they were.

#include "app/common/OptionValues.h"

class COptionsPages;

struct OptionsHandOverContext {
    int32_t renderers = 0;         // renderer bits found at start
    CString openFilePath{};        // the file a playback graph plays; empty keeps the example path
};

void HandOptionsToPages(const COptionValues& options, const OptionsHandOverContext& context, COptionsPages& pages);
// Values come back into `options`; values of pages the set lacks keep what `options` holds.
// "DvDecoderRes" always keeps the held value (no page edits it), and the Display Map page gives back
// nothing (it writes its token itself).
void TakeOptionsFromPages(const COptionsPages& pages, COptionValues& options);
