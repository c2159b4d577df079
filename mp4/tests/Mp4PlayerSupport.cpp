/*
 * Wraps the playback graph with three hidden windows of its own, so tests can build, run and grab
 * pictures with nothing on screen. The constructor creates the windows and hands them to the
 * graph, which must happen before Build. After Build, a test either runs to the end and reads the
 * event codes, or pauses and asks for the current image. The windows must outlive the graph, which
 * decides the order of teardown.
 */
#include "Mp4PlayerSupport.h"

#include "codecs/CodecIds.h"
#include "com/ComPtr.h"
#include "core/codecs/MFTAudioDecoderFilter.h"
#include "core/testsupport/PlayerTestSupport.h"
#include "dshow/base/Errors.h"
#include "win32/Kernel.h"
#include "ui/WinUser.h"

#include <chrono>

namespace mp4play {

DecoderSet InstalledDecoders()
{
    DecoderSet d;
    d.mpeg2 = {CLSID_KobuMpeg2VideoDecoder, "KOBU MPEG-2 Video Decoder"};
    d.avc = {CLSID_KobuH264VideoDecoder, "KOBU H.264 Video Decoder"};
    d.hevc = {CLSID_KobuHevcVideoDecoder, "KOBU HEVC Video Decoder"};
    d.mpeg4 = {CLSID_KobuMpeg4VideoDecoder, "KOBU MPEG-4 Video Decoder"};
    d.aac = {CLSID_KobuAacAudioDecoder, "KOBU AAC Audio Decoder"};
    d.ac3 = {CLSID_MFTAudioDecoderFilter, "Microsoft AC-3"};
    return d;
}

Player::Player()
    : m_video(testsupport::HiddenPlayerWindow(960, 540)), m_panel(testsupport::HiddenPlayerWindow(800, 100)),
      m_owner(testsupport::HiddenPlayerWindow(960, 660))
{
    graph.m_hVideoWnd = m_video;
    graph.m_hPanelWnd = m_panel;
    graph.m_hOwnerWnd = m_owner;
    graph.m_hNotifyWnd = m_owner;
    graph.m_notifyMessage = WM_APP + 5;
}

Player::~Player()
{
    // The member graph would normally be destroyed after this body, when its windows are already
    // gone, so it is destroyed by hand first.
    graph.~CMP4PlayGraph();
    // A fresh, unbuilt graph fills the storage again, because the member's destructor still runs
    // after this body.
    new (&graph) CMP4PlayGraph();
    DestroyWindow(m_video);
    DestroyWindow(m_panel);
    DestroyWindow(m_owner);
}

HRESULT Player::Build(const std::filesystem::path& path, int32_t renderer, const DecoderSet& d, int32_t* missing)
{
    int32_t none = 0;
    return graph.Build(path.c_str(), renderer, false, d.mpeg2, d.avc, d.hevc, d.mpeg4, d.aac, d.ac3, 700, 100,
                       missing ? missing : &none);
}

std::vector<LONG> Player::RunToEnd()
{
    return testsupport::RunPlayerToEnd(graph, [&](LONG* code, LONG_PTR* parameter) { return graph.GetEvent(code, parameter); });
}

QImage Player::CurrentImage()
{
    QImage shown;
    // Tries up to 100 times, 20 ms apart, so about two seconds pass before a null image is
    // returned.
    for (int i = 0; i < 100 && shown.isNull(); ++i) {
        BITMAPINFOHEADER header{};
        BYTE* dib = nullptr;
        if (SUCCEEDED(graph.GetCurrentImage(&header, &dib)))
            shown = testsupport::GrabbedImage(header, dib);
        if (shown.isNull())
            Sleep(20);
    }
    return shown;
}

} // namespace mp4play
