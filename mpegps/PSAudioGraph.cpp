/*
 * Builds a graph from the program-stream reader's audio pin to a sound file and picks the path by
 * the kind of sound. AC-3 goes to its own writer, while LPCM through a sizer and MPEG audio
 * through a decoder both end in the WAV filter and the file writer. Until a Build has succeeded,
 * Run and Stop do nothing and return S_OK.
 */
#include "mpegps/PSAudioGraph.h"

#include "com/ComPtr.h"
#include "core/graph/GraphPins.h"
#include "core/graph/OverlayAviSteps.h"
#include "core/text/Printf.h"
#include "dshow/base/Guids.h"
#include "mpegps/PSDemultiplexor.h"

// The system's text buffer of this graph holds 255 characters and the terminator.
CPSAudioGraph::CPSAudioGraph() : CReaderSoundGraph(256) {}

// Called here and not left to the base class, because m_sinks is destroyed before the base's
// destructor begins.
CPSAudioGraph::~CPSAudioGraph() { SilenceAndStop(); }

// Serves from the first call on the sinks; failures before that go through Fail, as no output has
// been touched yet.
HRESULT CPSAudioGraph::FailBuild(HRESULT hr, const std::string& text)
{
    m_sinks.RemoveOutput();
    return Fail(hr, text);
}

HRESULT CPSAudioGraph::Build(const char* source, const char* output)
{
    const std::string out = output ? output : "";
    // Writing over the recording while reading it would destroy it.
    if (IsSameFile(source ? source : "", out))
        return Fail(E_INVALIDARG, "The output file is the source clip itself. Please choose another output file.");
    HRESULT hr;
    if (FAILED(hr = CreateGraph()))
        return hr;
    m_pReader = new (std::nothrow) PSDemultiplexor();
    if (!m_pReader)
        return Fail(E_FAIL, "Could not create the PS reader");
    // This object's own reference, apart from the one the filter graph takes in AddFilter.
    m_pReader->NonDelegatingAddRef();
    // Preset to a failure, since this value alone decides below whether the load succeeded.
    int32_t reason = PsLoadCannotOpen;
    m_pReader->Load(source ? source : "", &reason);
    if (reason != PsLoaded)
        return Fail(E_FAIL, PsLoadFailureText(reason));
    SetProgressUnit(m_pReader->BlockSize(), m_pReader->FileSize());
    const int32_t kind = m_pReader->AudioKind();
    if (kind == PsAudioLpcm && m_pReader->AudioParams().bitsPerSample != 16)
        return Fail(E_FAIL, Printf("Audio is %d bit PCM. Only 16 bit PCM is currently supported.",
                                   m_pReader->AudioParams().bitsPerSample));
    if (kind != PsAudioLpcm && kind != PsAudioMpeg && kind != PsAudioAc3)
        return Fail(E_FAIL, "Unknown audio type");
    if (FAILED(hr = m_pGraph->AddFilter(m_pReader, "PS reader")))
        return Fail(hr, "Could not add PS reader");
    CComPtr<IPin> audio;
    if (FAILED(hr = GetOutputPinByMajorType(m_pReader, MEDIATYPE_Audio, &audio.p)))
        return Fail(hr, "Could not get audio pin");
    std::string failure;
    if (kind == PsAudioAc3) {
        if (FAILED(hr = m_sinks.ConnectAc3Writer(m_pGraph, audio, out.c_str(), &failure)))
            return FailBuild(hr, failure);
    } else {
        // Added before the paths part, because LPCM and decoded MPEG audio both end in this
        // filter. The file writer follows once the sound is connected.
        if (FAILED(hr = m_sinks.AddWavDest(m_pGraph, &failure)))
            return FailBuild(hr, failure);
        if (kind == PsAudioLpcm) {
            // Program-stream LPCM is big-endian.
            if (FAILED(hr = m_sinks.ConnectThroughSizer(m_pGraph, audio, true, &failure)))
                return FailBuild(hr, failure);
        } else {
            CComPtr<IBaseFilter> decoder;
            if (FAILED(hr = CoCreateInstance(CLSID_CMpegAudioCodec, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&decoder.p))))
                return FailBuild(hr, "Could not create MPEG Audio decoder");
            if (FAILED(hr = m_pGraph->AddFilter(decoder, nullptr)))
                return FailBuild(hr, "Could not add MPEG Audio decoder");
            if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, audio, decoder)))
                return FailBuild(hr, "Could not connect to MPEG audio decoder");
            if (FAILED(hr = ConnectFiltersDirect(m_pGraph, decoder, m_sinks.WavDest())))
                return FailBuild(hr, "Could not connect MPEG audio to WAV");
        }
        if (FAILED(hr = m_sinks.ConnectFileWriter(m_pGraph, out.c_str(), &failure)))
            return FailBuild(hr, failure);
    }
    // The result is passed on unchanged and without a text of its own; only the output has to be
    // taken away.
    if (FAILED(hr = SetNotifyAndNoClock(m_hNotifyWnd, m_uNotifyMsg))) {
        m_sinks.RemoveOutput();
        return hr;
    }
    // Set as the last step, so a build that failed halfway never lets Run reach the graph.
    m_built = true;
    return S_OK;
}

HRESULT CPSAudioGraph::Run() { return m_built ? CFileJobGraph::Run() : S_OK; }

HRESULT CPSAudioGraph::Stop() { return m_built ? CFileJobGraph::Stop() : S_OK; }
