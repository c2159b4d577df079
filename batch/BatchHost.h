#pragma once
// What the batch window asks of the main window that opened it: its option values, its options
// sheet for a confirmation, its decoder and logo checks, the scene threshold, the taskbar progress,
// and being told that the window is gone. The main window implements it; the batch holds it by
// pointer for the window's life.

#include "options/OptionsPageSet.h"
#include "win32/WinTypes.h"

#include <cstdint>

class COptionValues;

class IBatchHost {
public:
    virtual ~IBatchHost() = default;

    virtual COptionValues& BatchOptions() = 0;
    // Every option value into the registry.
    virtual void SaveBatchOptions() = 0;
    // True while Tools > Options is shown: the batch does not start then.
    virtual bool IsOptionsSheetOpen() const = 0;
    // The options sheet of a confirmation, owned by the batch window, on copies of the option
    // values; after OK the shown values are taken back (for a time-stamp burn-in not the item
    // selection). True for OK.
    virtual bool RunBatchOptionsSheet(OptionsOpener opener, const OptionsPageSetContext& context, HWND owner) = 0;
    virtual void ChooseBatchDefaultDecoders() = 0;
    // Each is true when a decoder of its kind is chosen; otherwise the user was told, in a box
    // owned by the batch window.
    virtual bool CheckMpeg2Decoder(HWND owner) = 0;
    virtual bool CheckAvcDecoder(HWND owner) = 0;
    virtual bool CheckHevcDecoder(HWND owner) = 0;
    virtual bool CheckMpeg4Decoder(HWND owner) = 0;
    virtual bool CheckAc3Decoder(HWND owner) = 0;
    virtual bool CheckAacDecoder(HWND owner) = 0;
    // False, after telling the user, when the logo is burned in without a logo file.
    virtual bool CheckBatchLogoFile(HWND owner) = 0;
    virtual void SetBatchSceneThreshold(uint32_t mask) = 0;
    // Percent of 100 on the main window's taskbar button; nothing without a taskbar.
    virtual void SetBatchTaskbarProgress(uint64_t completed) = 0;
    // True once the crash handler runs: the batch's timer then does nothing.
    virtual bool FatalExceptionRaised() const = 0;
    // The batch window is closing: the host forgets it.
    virtual void BatchWindowClosed() = 0;
};
