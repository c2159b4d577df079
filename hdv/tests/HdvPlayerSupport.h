#pragma once
// The HDV player off screen, as the player's and the still pictures' tests build it: hidden video,
// panel and owner windows, the installed MPEG-2 decoder.

#include "HdvTestSupport.h"

#include "codecs/CodecIds.h"
#include "core/testsupport/PlayerTestSupport.h"
#include "hdv/M2TPlayGraph.h"

#include <new>

namespace hdvtest {

struct Player {
    CM2TPlayGraph graph;
    HWND video = testsupport::HiddenPlayerWindow(960, 540), panel = testsupport::HiddenPlayerWindow(700, 100),
         owner = testsupport::HiddenPlayerWindow(960, 660);

    Player()
    {
        graph.m_hVideoWnd = video;
        graph.m_hPanelWnd = panel;
        graph.m_hNotifyWnd = owner;
        graph.m_notifyMessage = WM_APP + 2;
    }
    ~Player()
    {
        graph.~CM2TPlayGraph();
        new (&graph) CM2TPlayGraph();
        DestroyWindow(video);
        DestroyWindow(panel);
        DestroyWindow(owner);
    }
    HRESULT Build(const fixtures::HdvClip& clip, int32_t type = RendererVmr9Windowless,
                  const CLSID& decoder = CLSID_KobuMpeg2VideoDecoder)
    {
        graph.m_is720 = clip.format == fixtures::HdvFormat::Hdv720p;
        return graph.Build(clip.path.c_str(), type, decoder, "KOBU MPEG-2 Video Decoder", 700, 100);
    }
};

} // namespace hdvtest
