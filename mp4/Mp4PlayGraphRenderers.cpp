// The MP4/MOV player's display: fitting the picture (turned and with a forced display aspect) and
// the panel into their areas, turning madVR's output, the picture on screen, and the renderer
// rebuilds after a display change or a change of the rendering option.

#include "mp4/MP4PlayGraph.h"

#include "com/ComPtr.h"
#include "core/codecs/MakerCodecInterfaces.h"
#include "core/graph/GraphPins.h"
#include "core/graph/PlayerRenderers.h"
#include "dshow/base/Errors.h"
#include "win32/Kernel.h"

namespace {

// The two madVR interfaces the player uses, as far as it calls them.
struct IMadVrInfo : IUnknown {
    virtual HRESULT GetInt(LPCSTR name, int* value) = 0;
};
KOBU_INTERFACE_ID(IMadVrInfo, 0x8FAB7F31, 0x06EF, 0x444C, 0xA7, 0x98, 0x10, 0x31, 0x4E, 0x18, 0x55, 0x32);

struct IMadVrCommand : IUnknown {
    virtual HRESULT SendCommandInt(LPCSTR command, int parameter) = 0;
    virtual HRESULT SendCommandDouble(LPCSTR command, double parameter) = 0;
};
KOBU_INTERFACE_ID(IMadVrCommand, 0x5E9599D1, 0xC4DB, 0x4A84, 0x98, 0xA9, 0x09, 0xBC, 0x5F, 0x8F, 0x1B, 0x79);

// Rounds a non-negative angle to the nearest quarter turn: 100 gives (100 + 45) / 90 * 90 = 90,
// and 135 gives 180. Angles from 315 to 359 come out as 360 rather than 0, which the tests for 90
// and 270 treat as not turned.
int32_t QuarterTurns(int32_t degrees) { return (degrees % 360 + 45) / 90 * 90; }

} // namespace

// Under a windowed renderer the stored sizes with non-square pixels are widened to 16:9: 720 x 480
// becomes 853 x 480, and 1440 becomes 1920. Other widths and other renderers keep the size the
// base class reports.
HRESULT CMP4PlayGraph::GetDisplaySize(LONG* width, LONG* height)
{
    const HRESULT hr = CGraphHolder::GetDisplaySize(width, height);
    if (SUCCEEDED(hr) && IsWindowedRenderer(m_rendererKind)) {
        if (*width == 360 || *width == 720)
            *width = *height * 16 / 9;
        else if (*width == 1440)
            *width = 1920;
    }
    return hr;
}

// The angle is relative: it is added to the rotation madVR reports now, so 270 and a further 90
// end at 0. Other renderers, and angles of 360 or more, are refused with false.
bool CMP4PlayGraph::RotateVideo(int32_t angle)
{
    if (m_rendererKind != RendererMadVr || angle >= 360 || !m_pVideoRenderer)
        return false;
    CComQIPtr<IMadVrCommand> command(m_pVideoRenderer);
    CComQIPtr<IMadVrInfo> info(m_pVideoRenderer);
    int current = 0;
    if (!command || !info || FAILED(info->GetInt("rotation", &current)))
        return false;
    return SUCCEEDED(command->SendCommandInt("rotate", QuarterTurns(current + angle)));
}

// Asks madVR for the rotation, or else the presenter; with neither it stays 0. On the presenter
// path it also clears the forced aspect, so SetVideoWindowRect has to set it again after this call
// when one is wanted.
int32_t CMP4PlayGraph::ReadRotationBack()
{
    int rotation = 0;
    if (CComQIPtr<IMadVrInfo> info{m_pVideoRenderer}) {
        info->GetInt("rotation", &rotation);
    } else if (CComQIPtr<IMakerPresenterSettings> settings{m_presenter}) {
        settings->GetRotation(&rotation);
        settings->SetForcedAspect(0, 0);
    }
    return QuarterTurns(rotation);
}

// Hands PlaceVideo the picture size as it appears after turning: a 1920 x 1080 source turned by 90
// goes in as 1080 x 1920. A forced aspect first derives the new width from the unturned source
// height, and for a turned picture that width becomes the height. The renderer is told the same
// ratio, 4:3 for aspect code 1 and 16:9 for any other code.
HRESULT CMP4PlayGraph::SetVideoWindowRect(const RECT& source, RECT& destination)
{
    const int32_t r = ReadRotationBack();
    const bool turned = r == 90 || r == 270;
    const LONG sw = source.right - source.left, sh = source.bottom - source.top;
    LONG width = turned ? sh : sw, height = turned ? sw : sh;
    if (m_forceAspect) {
        const bool wide = m_aspectCode != 1;
        const LONG stretched = ForcedWidth(sh);
        if (turned) {
            height = stretched;
            width = sh;
        } else {
            width = stretched;
            height = sh;
        }
        if (CComQIPtr<IMadVrCommand> command{m_pVideoRenderer})
            command->SendCommandDouble("setArOverride", wide ? 16.0 / 9.0 : 4.0 / 3.0);
        if (CComQIPtr<IMakerPresenterSettings> settings{m_presenter})
            settings->SetForcedAspect(wide ? 16 : 4, wide ? 9 : 3);
    }
    return PlaceVideo(source, destination, width, height);
}

// Windowed renderers and madVR are turned away here, so GrabRendererImage only runs for the
// remaining kinds.
HRESULT CMP4PlayGraph::GetCurrentImage(BITMAPINFOHEADER* header, BYTE** image)
{
    if (IsWindowedRenderer(m_rendererKind) || m_rendererKind == RendererMadVr)
        return E_FAIL;
    return GrabRendererImage(*this, m_videoDestination, m_videoSource, header, image, !m_customPresenter);
}

// The presenter belongs to the renderer being removed, so it is let go only once the base class
// has succeeded; after a failure both stay in use.
HRESULT CMP4PlayGraph::RemoveVideoRenderer(IPin** peer)
{
    const HRESULT hr = CFramePlayGraph::RemoveVideoRenderer(peer);
    if (SUCCEEDED(hr)) {
        m_presenter.Release();
        m_customPresenter = false;
    }
    return hr;
}

// The position has to be read before Stop and set again after it. If it cannot be read, no seek is
// made.
void CMP4PlayGraph::StopForRebuild()
{
    LONGLONG current = 0;
    const bool known = m_pSeeking && SUCCEEDED(m_pSeeking->GetCurrentPosition(&current));
    Stop();
    Sleep(10);
    // A stopped graph starts again where it was last sent, not where it played to.
    if (known)
        m_pSeeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

// The pin is lent without a reference of its own, so the caller must not release it. With madVR it
// is the panel's input pin that is watched instead of the video's.
IPin* CMP4PlayGraph::WatchedRendererPin() const { return m_rendererKind == RendererMadVr ? m_panelIn : m_pRendererIn; }

// After the reset, stepping by zero frames seeks to the current frame again, which makes the graph
// send a fresh picture. Only a failed reset is reported; the results of the pause and the step are
// dropped.
HRESULT CMP4PlayGraph::RecoverFromDisplayChange()
{
    const HRESULT hr = ResetMetaRenderer();
    if (FAILED(hr))
        return hr;
    Pause();
    StepFrames(0);
    return S_OK;
}

// Each step runs only if the one before succeeded, and the first failure is returned. The frame is
// written only when the whole chain succeeds.
HRESULT CMP4PlayGraph::PauseAfterRendererChange(bool running, int64_t* frame)
{
    HRESULT hr = Pause();
    if (SUCCEEDED(hr))
        hr = StepFrames(0);
    if (SUCCEEDED(hr))
        hr = running ? Pause() : AlignToFrame();
    if (SUCCEEDED(hr))
        hr = GetFramePosition(frame);
    return hr;
}

// m_rotation counts only where the renderer can really turn the picture, which is madVR or EVR
// with the custom presenter. A half turn leaves width and height in place and is not sideways.
bool CMP4PlayGraph::TurnedSideways() const
{
    const bool turns = m_rendererKind == RendererMadVr || (m_rendererKind == RendererEvr && m_customPresenter);
    return turns && (m_rotation == 90 || m_rotation == 270);
}

// Any rotation counts here, 180 included, unlike in TurnedSideways. madVR is absent because
// GetCurrentImage refuses it.
bool CMP4PlayGraph::GrabbedTurned() const
{
    return m_rotation != 0 && m_rendererKind == RendererEvr && m_customPresenter;
}

// On success the caller receives a reference of its own to the new output pin and must release it,
// while m_decoderOut keeps another.
HRESULT CMP4PlayGraph::RecreateQuickSyncDecoder(IPin** decoderOut)
{
    // The decoder that was in use (AVC or MPEG-2), under the name the build gave it.
    std::string error;
    const HRESULT hr = RecreateMakerDecoder(m_pGraph, m_decoderClsid, "Video Decoder", m_decoder, m_decoderOut, &error);
    if (FAILED(hr))
        return Fail(hr, error);
    *decoderOut = m_decoderOut;
    (*decoderOut)->AddRef();
    return S_OK;
}

// Swaps the video renderer in a stopped graph and then rebuilds the panel's renderer to match.
// S_OK means the new kind is in place; S_FALSE means the decoder could not feed it and the
// previous kind was put back. A failure after the old renderer is removed returns at once, with
// the graph left partly built.
HRESULT CMP4PlayGraph::ChangeRenderer(int32_t kind, bool rotationRenderer)
{
    if (kind > RendererMadVr)
        return E_FAIL;
    if (!m_pGraph)
        return E_NOINTERFACE;
    StopForRebuild();
    CComPtr<IPin> peer;
    HRESULT hr = RemoveVideoRenderer(&peer);
    if (FAILED(hr))
        return hr;
    // The decoder is made anew in this case, so the pin kept from the removed renderer is dropped
    // and replaced by the new decoder's output.
    if (m_quickSync) {
        peer.Release();
        if (FAILED(hr = RecreateQuickSyncDecoder(&peer)))
            return hr;
    }

    // Both values are saved for the way back: the previous kind, and whether it was set up for a
    // turned picture under EVR, which decides the setup call used to restore it.
    const int32_t previous = m_rendererKind;
    const bool presenterBefore = m_rotation != 0 && previous == RendererEvr;
    int32_t created = kind;
    // The kind made is written to created, so the steps from here on go by created and not by the
    // kind asked for. The turning presenter is requested only when the picture is in fact turned.
    if (FAILED(hr = CreateRenderer(kind, m_rotation != 0 && rotationRenderer, &m_pVideoRenderer, &created)))
        return Fail(hr, "Could not add renderer");
    if (FAILED(hr = SetUpVideoRenderer(created, m_pVideoRenderer)))
        return Fail(hr, m_lastError.empty() ? "Could not change video renderer" : m_lastError);
    hr = ConnectPinToFilterDirect(m_pGraph, peer, m_pVideoRenderer);
    bool restored = false;
    // Only these two results mean that the formats do not match, and they alone lead back to the
    // previous renderer. Any other failure ends the change.
    if (hr == VFW_E_CANNOT_CONNECT || hr == VFW_E_NO_ACCEPTABLE_TYPES) {
        // The decoder cannot feed the new kind: back to the previous one, the panel left as it is.
        restored = true;
        m_pGraph->RemoveFilter(m_pVideoRenderer);
        ReleaseRendererControls(false);
        m_presenter.Release();
        m_customPresenter = false;
        m_pVideoRenderer.Release();
        if (FAILED(hr = CreateVideoRenderer(&m_pVideoRenderer, previous)))
            return Fail(hr, "Could not add prev renderer");
        created = previous;
        if (FAILED(hr = presenterBefore ? SetUpVideoRenderer(previous, m_pVideoRenderer)
                                        : ConfigureRenderer(previous, m_pVideoRenderer, false)))
            return Fail(hr, "Could not change prev video renderer");
        if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, peer, m_pVideoRenderer)))
            return Fail(hr, "Could not reconnect prev renderer");
    } else if (FAILED(hr)) {
        return Fail(hr, "Could not connect new renderer");
    }
    // The renderer's input pin is found from the decoder's side, so the same line serves both the
    // new and the restored renderer.
    if (FAILED(hr = peer->ConnectedTo(&m_pRendererIn)))
        return Fail(hr, "Could not get renderer pin");
    // The member changes only after a successful connection, so until then it still names the old
    // kind.
    m_rendererKind = created;
    if (TakesOwnWindow(created) && FAILED(hr = SetUpWindowed(m_pVideoRenderer, false)))
        return hr;
    if (FAILED(hr = SetAspectMode(false)))
        return hr;
    // The panel's renderer was never touched on this path, so it still fits the restored kind, and
    // m_rotationRenderer keeps its old value.
    if (restored)
        return S_FALSE;

    // The panel follows the new kind.
    m_panelIn.Release();
    // Everything behind the panel is taken out of the graph before the references to the old
    // renderer are dropped; ConnectPanelRenderer then starts from a panel with nothing attached.
    RemoveDownstream(m_pGraph, m_panel);
    ReleaseRendererControls(true);
    m_pPanelRenderer.Release();
    m_rotationRenderer = rotationRenderer;
    if (FAILED(hr = ConnectPanelRenderer("Could not re-add Meta renderer", "Could not connect meta to renderer")))
        return hr;
    return SetAspectMode(true);
}
