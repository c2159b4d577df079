#pragma once
// The drawing side of the DV burn-in: what is burned in and where (camera items, a free user text,
// a logo), and the drawing of one decoded frame, either in the free layout (every item at its own
// position in percent of the frame, optionally rotated) or in the block layout (the panel grid in a
// band near the bottom). Only a band of rows is copied between the frame and the drawing surface.

#include "core/camera/DvItemTexts.h"
#include "core/overlay/OverlayBand.h"
#include "core/overlay/OverlayLogo.h"
#include "core/overlay/OverlayPositions.h"
#include "core/overlay/OverlaySurface.h"
#include "core/overlay/OverlayTextPainter.h"
#include "core/videofile/MetaBuffer.h"
#include "gdi/WinGdi.h"
#include "win32/WinTypes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class CDvPlanarBand;
struct BurnInSettings;
struct KobuPlanarPicture;

enum DvOverlaySlot : int32_t {
    DvSlotTimecode = 0,
    DvSlotUserBits = 1,
    DvSlotCounter = 2,
    DvSlotRecTime = 4,
    DvSlotRecDate = 5,
    DvSlotShutter = 6,
    DvSlotIris = 7,
    DvSlotStabiliser = 8,
    DvSlotGain = 9,
    DvSlotExposure = 10,
    DvSlotFocusMode = 11,
    DvSlotFocusPosition = 12,
    DvSlotWhiteBalance = 13,
    DvSlotAudioMode = 14,
    DvSlotUserText = 15,
    DvSlotLogo = 16,
};
constexpr int kDvOverlaySlots = 17;
// Every item except the counter.
constexpr uint32_t kDvOverlayDefaultItems = 0xF7F3;

// A rectangle of rows in a bottom-up picture: the first row counted from the bottom, and how many.
struct DvOverlayBand {
    int firstRowFromBottom = 0;
    int rows = 0;
};

class CDvBurnInOverlay {
public:
    CDvBurnInOverlay();
    ~CDvBurnInOverlay();
    CDvBurnInOverlay(const CDvBurnInOverlay&) = delete;
    CDvBurnInOverlay& operator=(const CDvBurnInOverlay&) = delete;

    // Every setting from the burn-in settings but the logo, which LoadLogo loads (0, or the error of a
    // logo that could not be loaded).
    void TakeSettings(const BurnInSettings& settings);
    DWORD LoadLogo(const BurnInSettings& settings);
    // layout 0 free, 1 block 80 %, anything else block 90 %; table: byte 2k = x %, 2k + 1 = y % of
    // the item of selection bit k.
    void SetItemPositions(int layout, const BYTE table[32], bool narrow169);
    void SetItems(uint32_t mask, bool frameNumberMode);
    void SetOpacity(unsigned textPercent, unsigned edgePercent, int blendPercent, bool boxed);
    // position: x % in the high byte, y % in the low byte.
    void SetUserText(bool enable, uint16_t position, const char* text);
    void SetFont(const char* face, int size, int style);
    // 0, or the error of a logo that could not be loaded.
    DWORD SetLogoImage(const char* path, int enable, uint16_t position, int size, int blendPercent);
    // 2 → 90°, 3 → 180°, 4 → 270°, anything else 0°.
    void SetRotation(int setting);
    void SetDateOrder(int order) { m_texts.Settings().dateOrder = order; }
    void SetCenturyPivot(int pivot) { m_centuryPivot = pivot; }
    void SetTwelveHour(bool on) { m_texts.Settings().twelveHour = on; }
    void SetDropSeparatorStyle(int style) { m_texts.Settings().dropSeparatorStyle = style; }
    void SetDateSourceMode(int mode) { m_dateSourceMode = mode; }
    int DateSourceMode() const { return m_dateSourceMode; }
    void SetDateTimeAdjust(bool enable, int years, int months, int days, int hours, int minutes, int seconds);
    // 0 or less turns the base time off.
    void SetBaseTime(int64_t fileTime);
    bool HasBaseTime() const { return m_baseTime > 0; }
    int64_t BaseTime() const { return m_baseTime; }
    // The recording time the container stores (date-source mode 3) or the file's own date and time
    // (modes 7 and 8).
    void SetFileDateTime(int64_t fileTime) { m_fileTime = fileTime; }
    void SetLocale(LCID lcid);
    bool IsRightToLeft() const { return m_rightToLeft; }
    void SetDateFormat(const char* format) { m_texts.SetDateFormat(format); }
    void SetTimeFormat(const char* format) { m_texts.SetTimeFormat(format); }
    void SetSourcePath(const char* path) { m_texts.FileNameTemplate().SetPath(path); }

    // Draws the overlay of the entry's frame into a bottom-up picture of width x height pixels of
    // bytesPerPixel (3 or 4) with rows of width x bytesPerPixel bytes. False when nothing was drawn.
    bool DrawFrame(const metaBufferEntry& entry, BYTE* picture, int width, int height, int bytesPerPixel);
    // The same on the DV codec's own planes: the band is drawn in RGB and only what the drawing
    // changed goes back into the planes.
    bool DrawPlanarFrame(const metaBufferEntry& entry, const KobuPlanarPicture& picture);
    // Whether the last DrawPlanarFrame changed a pixel of the rectangle (rows counted from the top),
    // in whole blocks of 8 × 8 pixels.
    bool PlanarChangeIn(int x, int y, int width, int height) const;
    // The same with the caller's date and time, for the preview of the settings.
    bool DrawPreview(const metaBufferEntry& entry, const SYSTEMTIME& time, BYTE* picture, int width, int height,
                     int bytesPerPixel);

    // The rows the last drawing could change.
    DvOverlayBand Band() const { return m_band; }
    int FontHeight() const { return m_fontHeight; }
    int CellWidth() const { return m_cellWidth; }
    int CellHeight() const { return m_cellHeight; }
    POINT SlotPixel(int slot) const { return m_pixel[static_cast<size_t>(slot)]; }

private:
    bool Prepare(const metaBufferEntry& entry, int width, int height, int bytesPerPixel);
    bool CreateBlockState(const DvPackTable& packs);
    bool CreateFreeState(const DvPackTable& packs);
    bool MakeFont(const char* face, int height, int width);
    void SetBand(int top, int bottom);
    void TakeRate(const DvPackTable& packs);
    SYSTEMTIME FrameTime(const metaBufferEntry& entry);
    void Render(const metaBufferEntry& entry, const SYSTEMTIME& time, BYTE* picture);
    void ReleaseState();
    bool Is169(const DvPackTable& packs) const;

    // Settings.
    int m_layout = 2;
    std::array<BYTE, 32> m_positions{};
    BYTE m_userTextX = 5, m_userTextY = 90;
    BYTE m_logoX = 10, m_logoY = 10;
    bool m_narrow169 = false;
    uint32_t m_items = kDvOverlayDefaultItems;
    int m_textLevel = 188, m_edgeLevel = 94, m_blend = 0;
    bool m_boxed = false;
    bool m_userTextOn = false;
    std::string m_userText;
    std::string m_fontFace = "Courier New";
    int m_fontSize = 50, m_fontStyle = 0;
    COverlayLogo m_logo;
    int m_logoSize = 0, m_logoBlend = 0;
    int m_angle = 0;
    int m_centuryPivot = 90;
    int m_dateSourceMode = 2;
    bool m_adjust = false;
    int m_adjustValues[6] = {};
    int64_t m_baseTime = 0;
    int64_t m_fileTime = 0;
    bool m_rightToLeft = false;
    CDvItemTexts m_texts{DvTextVariant::BurnIn};

    // Drawing state, made on the first drawn frame.
    bool m_ready = false;
    int m_width = 0, m_height = 0, m_bpp = 3;
    COverlaySurface m_surface;
    COverlayPositions m_free;
    OverlayBand m_bandBytes;
    DvOverlayBand m_band;
    std::array<POINT, kDvOverlaySlots> m_pixel{};
    int m_fontHeight = 0, m_cellWidth = 0, m_cellHeight = 0;
    int m_outline = 2, m_margin = 0;
    bool m_blockUserTextOff = false;
    int m_rateType = 0, m_fieldsPerSecond = 60;
    double m_linePeriod = 6.3492e-05;
    DvLastValidDateTime m_lastValid;
    bool m_earlierDate = false, m_earlierTime = false;
    std::unique_ptr<CDvPlanarBand> m_planarBand;
};
