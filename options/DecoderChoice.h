#pragma once
// A decoder choice of the decoder options pages (class id and friendly name), how a Select button
// changes it through the kind's selection dialog, and the QuickSync support mark shown after the
// maker's QuickSync decoders.

#include "decoders/DecoderSelectDialog.h"
#include "ui/AfxWin.h"

#include <string>

struct DecoderChoice {
    CLSID clsid{};
    CString name;
};

struct QuickSyncQueryResult {
    HRESULT hr = E_FAIL;
    bool intelCpu = false;
    int32_t implementation = -1;
    bool partialAcceleration = false;
};

// The mark for one answer of the Media SDK, e.g. " (hardware)".
std::string QuickSyncSupportMark(const QuickSyncQueryResult& result);

// Asks QueryQuickSyncSupport; tests put in their own.
using QuickSyncQuery = QuickSyncQueryResult (*)();
extern QuickSyncQuery g_queryQuickSync;

// Runs the kind's dialog (with its test report while Shift is down) from the page; on IDOK the
// working choice becomes the dialog's and true is returned.
bool SelectDecoder(DecoderSelectDialog& dialog, DecoderChoice& working);
