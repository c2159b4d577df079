// CKOBUDlg: the burn-in drawn on a still picture of the frame on screen, by the family's drawing
// object with the settings a video burn-in of the family takes: the DV overlay for every DV family,
// the still-image layers for HDV 1080, AVCHD, program stream and MP4/MOV.

#include "app/KOBUDlg.h"

#include "app/common/DvBurnSettings.h"
#include "app/common/LayerBurnSettings.h"
#include "avchd/AVCLayerGraph.h"
#include "avchd/AVCPlayGraph.h"
#include "avchd/AvcDemultiplexor.h"
#include "dv/DVPlayerGraph.h"
#include "dv/DvBurnInOverlay.h"
#include "families/FamilyTable.h"
#include "hdv/M2TLayerGraph.h"
#include "hdv/M2TPlayGraph.h"
#include "hdv/M2TVideoMetaTrans.h"
#include "mp4/MP4LayerGraph.h"
#include "mp4/MP4PlayGraph.h"
#include "mpegps/PSLayerGraph.h"
#include "mpegps/PSPlayGraph.h"

#include <cstdlib>
#include <memory>
#include <new>

namespace {

// 100 ns per frame of a FrameRateType code.
int64_t FrameDurationOfRate(int32_t code)
{
    switch (code) {
    case 1: return 416667;
    case 2: return 400000;
    case 3: return 333333;
    case 5: return 208333;
    case 6: return 200000;
    case 7: return 166667;
    case 8: return 166833;
    default: return 333667;
    }
}

// A still-image layer with its logo and the burn-in settings; null when it could not be made (the
// user told).
template <class Layer>
std::unique_ptr<Layer> MakeImageLayer(CKOBUDlg& dlg, uint32_t items)
{
    std::unique_ptr<Layer> layer(new (std::nothrow) Layer());
    if (!layer) {
        dlg.MessageBox("Failed to create filter graph (memory)", "Error!", MB_ICONHAND);
        return nullptr;
    }
    const COptionValues& o = dlg.m_options;
    if (!dlg.ReportLogoError(LoadLayerBurnLogo(*layer, o), o.BurnLogoPath))
        return nullptr;
    PushLayerBurnSettings(*layer, o, items);
    layer->m_rotationCode = o.BurnRotT;
    return layer;
}

} // namespace

bool CKOBUDlg::BurnInImage(bool timeStamp, BYTE* bits, int32_t width, int32_t height, int32_t bitCount,
                           int32_t rotation)
{
    if (!CheckLogoFileNameSet(m_hWnd))
        return false;
    const uint32_t items = timeStamp ? 0x30u : static_cast<uint32_t>(m_options.BurnItem);
    if (FileTypeCan(m_nFileType, kCanDvFrames))
        return BurnInDvImage(items, bits, width, height, bitCount);
    switch (m_nFileType) {
    case VideoFileAvchd:
        return BurnInAvchdImage(items, bits, width, height, bitCount);
    case VideoFileMp4:
        return BurnInMp4Image(items, bits, width, height, bitCount, rotation);
    case VideoFileMpeg2Ps:
        return BurnInPsImage(items, bits, width, height, bitCount);
    case VideoFileHdv1080:
        return BurnInHdvImage(items, bits, width, height, bitCount);
    default:
        // HDV 720p keeps no snapshot of its camera data: nothing is drawn, and the caller says so.
        return false;
    }
}

bool CKOBUDlg::BurnInDvImage(uint32_t items, BYTE* bits, int32_t width, int32_t height, int32_t bitCount)
{
    if (!m_pDvGraph || (bitCount != 24 && bitCount != 32) || height <= 0)
        return false;
    auto entry = std::make_unique<metaBufferEntry>();
    SYSTEMTIME time{};
    if (!m_pDvGraph->GetMetaSnapshot(&entry->frameNumber, &time, reinterpret_cast<BYTE*>(&entry->packs)))
        return false;
    entry->flag = 1;
    std::unique_ptr<CDvBurnInOverlay> overlay(new (std::nothrow) CDvBurnInOverlay());
    if (!overlay) {
        MessageBox("Failed to create filter graph (memory)", "Error!", MB_ICONHAND);
        return false;
    }
    if (!ReportLogoError(LoadDvBurnLogo(*overlay, m_options), m_options.BurnLogoPath))
        return false;
    PushDvOverlaySettings(*overlay, m_options, items, FileTypeCan(m_nFileType, kCanMovieTrack));
    overlay->SetSourcePath(m_szFilePath.c_str());
    return overlay->DrawPreview(*entry, time, bits, width, height, bitCount / 8);
}

bool CKOBUDlg::BurnInAvchdImage(uint32_t items, BYTE* bits, int32_t width, int32_t height, int32_t bitCount)
{
    if (!m_pAvchdGraph || !m_pAvchdGraph->Demultiplexer())
        return false;
    int64_t time = 0;
    int32_t pictureType = 0;
    SYSTEMTIME date{};
    auto tags = std::make_unique<MetaTagTable>();
    if (!m_pAvchdGraph->GetCurrentMetadata(&time, &pictureType, &date, tags.get()))
        return false;
    int32_t streamWidth = 0, streamHeight = 0, aspectX = 0, aspectY = 0, rateNum = 0, rateDen = 1, interlace = 0;
    m_pAvchdGraph->Demultiplexer()->GetStreamInfo(&streamWidth, &streamHeight, &aspectX, &aspectY, &rateNum, &rateDen,
                                                  &interlace);
    // The coded heights carry rows below the picture.
    if (streamHeight == 1088)
        streamHeight = 1080;
    else if (streamHeight == 2176)
        streamHeight = 2160;
    auto layer = MakeImageLayer<CAVCLayerGraph>(*this, items);
    if (!layer)
        return false;
    int32_t mode = 0;
    bool valid = false;
    int64_t base = 0;
    m_pAvchdGraph->GetDateSource(&mode, &valid, &base);
    layer->m_dateMode = mode;
    return layer->CreateLayer(m_szFilePath.c_str(), rateNum, rateDen, streamHeight, bits, width, height, bitCount,
                              time, pictureType, *tags, date) == S_OK;
}

bool CKOBUDlg::BurnInMp4Image(uint32_t items, BYTE* bits, int32_t width, int32_t height, int32_t bitCount,
                              int32_t rotation)
{
    if (!m_pMp4Graph)
        return false;
    auto sample = std::make_unique<Mp4MetaSample>();
    SYSTEMTIME date{};
    bool exposurePresent = false;
    Mp4ExposureValues exposure{};
    if (!m_pMp4Graph->GetCurrentMetadata(sample.get(), &date, &exposurePresent, &exposure))
        return false;
    auto layer = MakeImageLayer<CMP4LayerGraph>(*this, items);
    if (!layer)
        return false;
    int32_t mode = 0;
    bool found = false;
    int64_t base = 0;
    m_pMp4Graph->GetDateSource(&mode, &found, &base);
    layer->m_dateMode = mode;
    return layer->CreateLayer(m_szFilePath.c_str(), FrameDurationOfRate(m_pMp4Graph->FrameRateCode()), rotation, bits,
                              width, height, bitCount, *sample, exposurePresent, exposure, date) == S_OK;
}

bool CKOBUDlg::BurnInPsImage(uint32_t items, BYTE* bits, int32_t width, int32_t height, int32_t bitCount)
{
    if (!m_pPsGraph)
        return false;
    BYTE header[MetaField::Header] = {};
    BYTE* record = nullptr;
    SYSTEMTIME date{};
    JpegExifValues thm{};
    if (!m_pPsGraph->GetCurrentMetadata(header, &record, &date, &thm))
        return false;
    const std::unique_ptr<BYTE, decltype(&std::free)> owned(record, &std::free);
    auto layer = MakeImageLayer<CPSLayerGraph>(*this, items);
    if (!layer)
        return false;
    int32_t mode = 0;
    bool valid = false;
    int64_t base = 0;
    m_pPsGraph->GetDateSource(&mode, &valid, &base);
    layer->m_dateMode = mode;
    return layer->CreateLayer(m_szFilePath.c_str(), bits, width, height, bitCount, header, record, &thm, date) == S_OK;
}

bool CKOBUDlg::BurnInHdvImage(uint32_t items, BYTE* bits, int32_t width, int32_t height, int32_t bitCount)
{
    CM2TVideoMetaTrans* panel = m_pHdvGraph ? m_pHdvGraph->Panel1080() : nullptr;
    if (!panel)
        return false;
    M2TMetaHeader header{};
    DvPackTable main{}, frame{};
    bool shortPayload = false;
    int32_t rateType = 0;
    SYSTEMTIME date{};
    panel->GetCurrentMetadata(&header, &main, &frame, &shortPayload, &rateType, &date);
    auto layer = MakeImageLayer<CM2TLayerGraph>(*this, items);
    if (!layer)
        return false;
    int32_t mode = 0;
    bool valid = false;
    int64_t base = 0;
    m_pHdvGraph->GetDateSource(&mode, &valid, &base);
    layer->m_dateMode = mode;
    return layer->CreateLayer(m_szFilePath.c_str(), shortPayload, rateType, bits, width, height, bitCount, header, main,
                              frame, date) == S_OK;
}
