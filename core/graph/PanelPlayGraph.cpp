// The panel players' graph, transport and positions: building the parts every such player has,
// pauses by the family's rule, seeks with the VMR-7 bracket, frame and GOP steps; and the
// tear-down.

#include "core/graph/PanelPlayGraph.h"

#include "com/ComPtr.h"
#include "com/ObjBase.h"
#include "core/codecs/MakerCodecs.h"
#include "core/graph/GraphPins.h"
#include "core/graph/PlayerRenderers.h"
#include "core/text/StatusText.h"
#include "dshow/base/DmoWrapper.h"
#include "dshow/base/Errors.h"
#include "dshow/base/Guids.h"
#include "ui/WinUser.h"
#include "win32/Kernel.h"

#include <cstdio>

namespace {

constexpr DWORD kStateWait = 5000;
constexpr PlayGraphTraits kPanelPlayerTraits{false, false, false, 250, 1};

// The format must take three strings in the order kind, name, GUID. A null name becomes an empty
// string, and text beyond 1023 characters is cut off.
std::string DecoderText(const char* format, const char* kind, const char* name, const CLSID& clsid)
{
    char guid[40] = {};
    StringFromGUID2(clsid, guid, int(sizeof guid));
    char text[1024];
    std::snprintf(text, sizeof text, format, kind, name ? name : "", guid);
    return text;
}

} // namespace

// The codec and the pause rule are copied, but quickSync stays a pointer, so the CLSID it points
// to must outlive the player.
CPanelPlayGraph::CPanelPlayGraph(const PlayGraphVideoCodec& codec, const PlayGraphPauseRule& pauseRule,
                                 const PlayGraphEventRule& eventRule)
    : CPlayGraph(kPanelPlayerTraits, eventRule), m_codec(codec), m_pauseRule(pauseRule)
{
}

// ---- Building

HRESULT CPanelPlayGraph::AddVideoRenderer(int32_t type)
{
    // Kept even when no video is wanted, because the panel renderer is made of the same type.
    m_rendererKind = type;
    if (!m_wantVideo)
        return S_OK;
    HRESULT hr;
    if (FAILED(hr = CreateVideoRenderer(&m_pVideoRenderer, type)))
        return Fail(hr, "Could not add renderer");
    if (FAILED(hr = ConfigureRenderer(type, m_pVideoRenderer, false)))
        return Fail(hr, "Could not initialise video renderer");
    return S_OK;
}

// Creates the decoder and adds it to the graph without connecting it; ConnectVideoChain does that
// later. Unlike its neighbours it does not look at m_wantVideo, so the caller decides whether a
// decoder is needed.
HRESULT CPanelPlayGraph::AddVideoDecoder(const CLSID& clsid, const char* name)
{
    HRESULT hr;
    if (clsid == *m_codec.quickSync) {
        m_quickSync = true;
        if (FAILED(hr = CreateMakerCodec(clsid, &m_pDecoder)))
            return Fail(hr, "Failed to load Intel QuickSync video decoder. Try reinstalling KOBU Pro.");
    } else {
        m_quickSync = false;
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&m_pDecoder));
        if (hr == REGDB_E_CLASSNOTREG)
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&m_pDecoder));
        if (hr == E_NOINTERFACE) {
            // A DirectX media object: through the DMO wrapper filter.
            CComPtr<IBaseFilter> wrapper;
            if (SUCCEEDED(
                    CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&wrapper)))) {
                // hr stays E_NOINTERFACE until Init succeeds, so a wrapper that cannot host the
                // object ends in the load error below.
                CComQIPtr<IDMOWrapperFilter> init(wrapper);
                if (init && SUCCEEDED(init->Init(clsid, DMOCATEGORY_VIDEO_DECODER))) {
                    m_pDecoder = wrapper;
                    hr = S_OK;
                }
            }
        }
        if (FAILED(hr))
            return Fail(hr, FormatThirdPartyLoadError(clsid, name, (std::string(m_codec.kind) + " video decoder").c_str()));
    }
    if (FAILED(hr = m_pGraph->AddFilter(m_pDecoder, m_codec.filterName)))
        return Fail(hr, std::string("Could not add third-party ") + m_codec.kind + " video decoder");
    return S_OK;
}

// Runs after AddVideoDecoder and AddVideoRenderer, whose filters it joins. The decoder's output
// pin is kept in m_pDecoderOut, from which the renderer is connected.
HRESULT CPanelPlayGraph::ConnectVideoChain(IBaseFilter* reader, const CLSID& clsid, const char* name)
{
    if (!m_wantVideo)
        return S_OK;
    HRESULT hr;
    if (FAILED(hr = ConnectFiltersDirect(m_pGraph, reader, m_pDecoder)))
        return Fail(hr, DecoderText("Could not connect video to third-party %s video decoder filter:\r\n\r\n"
                                    "Name:\t%s\r\nGUID:\t%s",
                                    m_codec.kind, name, clsid));
    if (FAILED(hr = FindFilterPin(m_pDecoder, PINDIR_OUTPUT, &m_pDecoderOut)))
        return Fail(hr, DecoderText("Could not find an output pin for third-party %s video decoder filter:"
                                    "\r\n\r\nName:\t%s\r\nGUID:\t%s",
                                    m_codec.kind, name, clsid));
    return ConnectDecoderToRenderer(m_pDecoderOut);
}

HRESULT CPanelPlayGraph::ReadDuration()
{
    HRESULT hr;
    if (FAILED(hr = m_pSeeking->GetDuration(&m_duration)))
        return Fail(hr, "Could not get duration");
    if (m_wantVideo && IsWindowedRenderer(m_rendererKind) && FAILED(hr = SetUpWindowed(m_pVideoRenderer, false)))
        return hr;
    return S_OK;
}

// ---- Transport

HRESULT CPanelPlayGraph::Run()
{
    if (!m_pControl)
        return E_NOINTERFACE;
    const HRESULT hr = m_pControl->Run();
    if (FAILED(hr))
        return Fail(hr, "Could not run filter graph");
    OAFilterState state;
    return WaitState(hr, 2, kStateWait, S_OK, &state);
}

HRESULT CPanelPlayGraph::Stop()
{
    if (!m_pControl)
        return E_NOINTERFACE;
    OAFilterState state;
    return WaitState(m_pControl->Stop(), 2, kStateWait, S_OK, &state);
}

std::string CPanelPlayGraph::PauseFailureText() { return "Failed to get paused graph state"; }

// Up to two waits of five seconds for the paused state.
HRESULT CPanelPlayGraph::WaitPaused()
{
    // With the AVCHD and HDV rule both S_OK and VFW_S_STATE_INTERMEDIATE end as S_OK here; the
    // exact rule hands back whichever of its two accepted answers came.
    OAFilterState state;
    const HRESULT hr = WaitState(E_FAIL, 2, kStateWait, m_pauseRule.settled, &state);
    // Another success code, such as VFW_S_CANT_CUE, is no pause either. It is turned into E_FAIL
    // so that callers testing with FAILED notice it, while the exact rule passes it on unchanged.
    if (hr != S_OK && hr != m_pauseRule.settled)
        return Fail(FAILED(hr) || m_pauseRule.exact ? hr : E_FAIL, PauseFailureText());
    return m_pauseRule.exact ? hr : S_OK;
}

HRESULT CPanelPlayGraph::PauseNow()
{
    const HRESULT hr = m_pControl->Pause();
    Sleep(0);
    if (FAILED(hr))
        return Fail(hr, "Could not pause filter graph");
    return WaitPaused();
}

// Looks at the state first and pauses only if the graph is not paused yet. Without the exact rule
// the result can be VFW_S_STATE_INTERMEDIATE, so callers should test it with FAILED and not
// compare it with S_OK.
HRESULT CPanelPlayGraph::Pause()
{
    if (!m_pControl)
        return E_NOINTERFACE;
    OAFilterState state = State_Stopped;
    const HRESULT hr = WaitState(E_FAIL, 2, kStateWait, S_OK, &state);
    if (state == State_Paused && (hr == S_OK || !m_pauseRule.exact))
        return m_pauseRule.exact ? S_OK : hr;
    return PauseNow();
}

HRESULT CPanelPlayGraph::PauseAndConfirm()
{
    // The exact rule goes through Pause, which leaves a paused graph alone; the other rule issues
    // the pause again regardless.
    HRESULT hr = m_pauseRule.exact ? Pause() : PauseNow();
    if (FAILED(hr))
        return hr;
    OAFilterState state = State_Stopped;
    // A timeout of 0 polls without waiting. Only the state counts, not the answer: a graph still
    // on its way to paused already reports State_Paused, and a call that writes nothing leaves
    // State_Stopped and so fails the check.
    m_pControl->GetState(0, &state);
    if (state != State_Paused)
        return Fail(E_FAIL, "Failed to confirm pause");
    return S_OK;
}

// Notes the position of the shown frame before pausing, because frames go on moving until the
// pause takes hold, and afterwards seeks back to it so that picture and panel start from the same
// place.
HRESULT CPanelPlayGraph::PauseAndSyncMeta()
{
    if (!m_pControl)
        return E_NOINTERFACE;
    int64_t position = 0;
    PanelFramePosition(&position);
    if (m_pVideoDisplay) {
        // The EVR knows the time of the frame on screen; the panel shows the frame of that time.
        LONGLONG time = 0;
        int64_t aligned = 0;
        // If either call fails, the panel's own position read above stays in use.
        if (SUCCEEDED(ShownPictureTime(&time)) && PanelPositionAt(time, &aligned))
            position = aligned;
    }
    if (const HRESULT hr = PauseAndConfirm(); FAILED(hr))
        return hr;
    SeekToTime(position);
    return S_OK;
}

// GetCurrentImage gives the time only along with a copy of the picture. The copy is allocated for
// the caller and must be freed here, and biSize has to be filled in before the call.
HRESULT CPanelPlayGraph::ShownPictureTime(LONGLONG* time)
{
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    BYTE* image = nullptr;
    DWORD size = 0;
    const HRESULT hr = m_pVideoDisplay->GetCurrentImage(&header, &image, &size, time);
    if (image)
        CoTaskMemFree(image);
    return hr;
}

HRESULT CPanelPlayGraph::PauseAndRefresh()
{
    if (!m_pControl)
        return E_NOINTERFACE;
    if (const HRESULT hr = PauseAndConfirm(); FAILED(hr))
        return hr;
    return PlaceReaderOnLastFrame();
}

// The plain seek, without the VMR-7 bracket. A negative position becomes 0, the stop position is
// left alone, and the success code of SetPositions is returned as it came.
HRESULT CPanelPlayGraph::SeekToTime(int64_t position)
{
    if (!m_pSeeking)
        return Fail(E_NOINTERFACE, "Could not set position");
    LONGLONG at = position < 0 ? 0 : position;
    const HRESULT hr = m_pSeeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    return FAILED(hr) ? Fail(hr, "Could not set position") : hr;
}

// The results are dropped so that SetPosition and Step can return the outcome of the seek or step
// itself; a failed wait still leaves its text through WaitPaused. The caller has already checked
// m_pControl.
void CPanelPlayGraph::PauseAfterBracket()
{
    m_pControl->Pause();
    Sleep(0);
    WaitPaused();
}

HRESULT CPanelPlayGraph::SetPosition(int64_t position)
{
    // The VMR-7 repositions only through a stopped graph.
    const bool bracket = IsVmr7Renderer(m_rendererKind) && m_pControl;
    // With the bracket the graph ends up paused even if it was running before; other renderers
    // keep the state they had.
    if (bracket)
        Stop();
    const HRESULT hr = SeekToTime(position);
    if (bracket)
        PauseAfterBracket();
    return hr;
}

// Uses the same bracket as SetPosition, with one addition: a step is relative, so after the stop
// the reader is first put back at its own start position and StepReader moves on from there. An
// absolute seek does not need that.
HRESULT CPanelPlayGraph::Step(bool gop, bool forward)
{
    const bool bracket = IsVmr7Renderer(m_rendererKind) && m_pControl;
    if (bracket) {
        Stop();
        RecueReader();
    }
    const HRESULT hr = StepReader(gop, forward);
    if (bracket)
        PauseAfterBracket();
    return hr;
}

HRESULT CPanelPlayGraph::StepGop(bool forward) { return Step(true, forward); }

HRESULT CPanelPlayGraph::StepFrame(bool forward) { return Step(false, forward); }

HRESULT CPanelPlayGraph::Recue() { return RecueReader(); }

// The value read once by ReadDuration during building; 0 until then.
HRESULT CPanelPlayGraph::GetLength(int64_t* length)
{
    *length = m_duration;
    return S_OK;
}
