/*
 * Builds the test player around three hidden windows that it owns, and takes the graph down before
 * the windows it presents into.
 */
#include "avchd/tests/AvcPlayerSupport.h"

#include "ui/WinUser.h"

namespace avchdtest {

Player::Player()
    : m_video(HiddenWindow(960, 540)), m_panel(HiddenWindow(700, 100)), m_owner(HiddenWindow(960, 660))
{
    graph.m_hVideoWnd = m_video;
    graph.m_hPanelWnd = m_panel;
    graph.m_hNotifyWnd = m_owner;
}

Player::~Player()
{
    graph.~CAVCPlayGraph();
    // The graph member is destroyed once more after this body, so an empty one is constructed in
    // its place.
    new (&graph) CAVCPlayGraph();
    DestroyWindow(m_video);
    DestroyWindow(m_panel);
    DestroyWindow(m_owner);
}

HRESULT Player::Build(const std::filesystem::path& path, int32_t type, const CLSID& video, const CLSID& audio)
{
    return graph.Build(path.c_str(), type, video, "KOBU H.264 Video Decoder", audio, "MFT Trans", 700, 100);
}

std::vector<LONG> Player::RunToEnd() { return testsupport::RunPlayerToEnd(graph); }

} // namespace avchdtest
