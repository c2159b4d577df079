/*
 * Builds a graph that copies the audio pin of the AVC reader into a file, and runs it. Build
 * creates the graph, loads the reader, picks the sinks by the clip's audio type and sets m_built
 * as its last step. Run and Stop depend on that flag and do nothing while it is false. A failure
 * after the reader is loaded goes through FailBuild, so that no partial output stays behind.
 */
#include "avchd/AVCAudioGraph.h"

#include "avchd/AvcDemultiplexor.h"
#include "com/ComPtr.h"
#include "core/graph/GraphPins.h"
#include "core/graph/OverlayAviSteps.h"

// The system's text buffer of this graph holds 255 characters and the terminator.
CAVCAudioGraph::CAVCAudioGraph() : CReaderSoundGraph(256) {}

CAVCAudioGraph::~CAVCAudioGraph() { SilenceAndStop(); }

// Takes the output away before the error is recorded.
HRESULT CAVCAudioGraph::FailBuild(HRESULT hr, const std::string& text)
{
    m_sinks.RemoveOutput();
    return Fail(hr, text);
}

HRESULT CAVCAudioGraph::Build(const char* source, const char* output)
{
    const std::string out = output ? output : "";
    // Compared before a sink can open the output over the clip that is to be read. Null paths
    // count as empty strings.
    if (IsSameFile(source ? source : "", out))
        return FailBuild(E_INVALIDARG, "The output file is the source clip itself. Please choose another output file.");
    HRESULT hr;
    // No sink exists yet, so these failures have no output to remove.
    if (FAILED(hr = CreateGraph()) || FAILED(hr = LoadReader(source)))
        return hr;
    SetProgressUnit(m_pReader->Layout().ChunkSize(), m_pReader->ClipLength());
    const int32_t type = m_pReader->AudioType();
    if (type != AvcAudioLpcm && type != AvcAudioAc3)
        return FailBuild(E_FAIL, "Unknown audio type");
    if (FAILED(hr = m_pGraph->AddFilter(m_pReader, "AVC reader")))
        return FailBuild(hr, "Could not add AVC reader");
    CComPtr<IPin> audio;
    if (FAILED(hr = GetOutputPinByMajorType(m_pReader, MEDIATYPE_Audio, &audio.p)))
        return FailBuild(hr, "Could not get audio pin");
    std::string failure;
    // AC-3 needs one writer. The other branch chains three steps, and the first failure skips the
    // rest and leaves its code in hr.
    if (type == AvcAudioAc3) {
        if (FAILED(hr = m_sinks.ConnectAc3Writer(m_pGraph, audio, out.c_str(), &failure)))
            return FailBuild(hr, failure);
    } else if (FAILED(hr = m_sinks.AddWavDest(m_pGraph, &failure)) ||
               FAILED(hr = m_sinks.ConnectThroughSizer(m_pGraph, audio, false, &failure)) ||
               FAILED(hr = m_sinks.ConnectFileWriter(m_pGraph, out.c_str(), &failure))) {
        return FailBuild(hr, failure);
    }
    // The message is already in m_lastError; passing it through FailBuild keeps it and removes the
    // output.
    if (FAILED(hr = SetNotifyAndNoClock(m_hNotifyWnd, m_uNotifyMsg))) {
        FailBuild(hr, m_lastError);
        return hr;
    }
    m_built = true;
    return S_OK;
}

HRESULT CAVCAudioGraph::Run() { return m_built ? CAvcFileGraph::Run() : S_OK; }

HRESULT CAVCAudioGraph::Stop() { return m_built ? CAvcFileGraph::Stop() : S_OK; }

bool CAVCAudioGraph::GetEvent(LONG* code, LONG_PTR* param) { return TakeEndEvent(code, param); }
