// CKOBUDlg: the burn-in drawn on a still picture of the frame on screen, by the family's drawing
// object with the settings a video burn-in of the family takes: the DV overlay for every DV family,
// the family's still layer (from the family table) for the others.

#include "app/KOBUDlg.h"

#include "app/common/BurnInSettingsFromOptions.h"
#include "app/common/ExportSettingsHandOver.h"
#include "core/graph/PlayGraph.h"
#include "core/graph/StillLayerGraph.h"
#include "dv/DVPlayerGraph.h"
#include "dv/DvBurnInOverlay.h"
#include "families/FamilyTable.h"

#include <memory>
#include <new>

bool CKOBUDlg::BurnInImage(bool timeStamp, BYTE* bits, int32_t width, int32_t height, int32_t bitCount,
                           int32_t rotation)
{
    if (!CheckLogoFileNameSet(m_hWnd))
        return false;
    const uint32_t items = timeStamp ? 0x30u : static_cast<uint32_t>(m_options.BurnItem);
    if (FileTypeCan(m_nFileType, kCanDvFrames))
        return BurnInDvImage(items, bits, width, height, bitCount);
    return BurnInLayerImage(items, bits, width, height, bitCount, rotation);
}

bool CKOBUDlg::BurnInDvImage(uint32_t items, BYTE* bits, int32_t width, int32_t height, int32_t bitCount)
{
    CDVPlayerGraph* player = DvPlayer();
    if (!player || (bitCount != 24 && bitCount != 32) || height <= 0)
        return false;
    auto entry = std::make_unique<metaBufferEntry>();
    SYSTEMTIME time{};
    if (!player->GetMetaSnapshot(&entry->frameNumber, &time, reinterpret_cast<BYTE*>(&entry->packs)))
        return false;
    entry->flag = 1;
    std::unique_ptr<CDvBurnInOverlay> overlay(new (std::nothrow) CDvBurnInOverlay());
    if (!overlay) {
        MessageBox("Failed to create filter graph (memory)", "Error!", MB_ICONHAND);
        return false;
    }
    const bool mov = FileTypeCan(m_nFileType, kCanMovieTrack);
    const BurnInSettings settings =
        BurnInSettingsFromOptions(m_options, items, mov ? m_options.MsDVMOV : m_options.MsDVAVI);
    if (!ReportLogoError(overlay->LoadLogo(settings), m_options.BurnLogoPath))
        return false;
    overlay->TakeSettings(settings);
    overlay->SetSourcePath(m_szFilePath.c_str());
    return overlay->DrawPreview(*entry, time, bits, width, height, bitCount / 8);
}

bool CKOBUDlg::BurnInLayerImage(uint32_t items, BYTE* bits, int32_t width, int32_t height, int32_t bitCount,
                                int32_t rotation)
{
    const FamilyDescription* family = FindFamily(m_nFileType);
    CPlayGraph* player = Player();
    if (!family || !family->createStillLayer || !player)
        return false;
    // A player that keeps no camera data of its frame (HDV 720p) gets nothing drawn, and the caller
    // says so.
    const std::unique_ptr<CStillFrame> frame = player->TakeStillFrame();
    if (!frame)
        return false;
    const std::unique_ptr<CStillLayerGraph> layer = family->createStillLayer();
    if (!layer) {
        MessageBox("Failed to create filter graph (memory)", "Error!", MB_ICONHAND);
        return false;
    }
    const BurnInSettings settings =
        BurnInSettingsFromOptions(m_options, items, DateSourceOption(m_options, m_nFileType));
    if (!ReportLogoError(layer->LoadLogo(settings), m_options.BurnLogoPath))
        return false;
    layer->TakeSettings(settings);
    return layer->DrawFrame(m_szFilePath.c_str(), *frame, bits, width, height, bitCount, rotation) == S_OK;
}
