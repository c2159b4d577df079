#pragma once
// COverlayAviGraph: the base of the families' overlay-AVI graphs, which write an AVI whose frames
// carry only the burned-in camera data on a transparent background (32-bit ARGB through the user's
// compressor, which must keep the alpha), optionally with the recording's sound, for an editor to
// lay over the recording. The video is never decoded: the reader's "Meta" pin feeds the family's
// alpha overlay filter. Build takes the steps every family takes (the output that is the source
// refused, "AVI Mux", the compressor, the file writer, the "INFO/KoBu" placeholder); the family
// loads its reader, sets up its filter, adds its sound and says how the sound is interleaved.
// The graph is the family's COverlayAviJob: the callers see no more of it.
// FileGraph is the family's file-job graph (CFileJobGraph or one derived from it); AlphaFilter
// its filter, made with new and held with one reference.

#include "com/ComPtr.h"
#include "core/graph/GraphHolder.h"
#include "core/graph/GraphPins.h"
#include "core/graph/CreateAudioDecoder.h"
#include "core/graph/OverlayAviJob.h"
#include "core/graph/OverlayAviSteps.h"
#include "core/overlay/OverlayAviSettings.h"
#include "core/overlay/OverlaySettings.h"
#include "core/text/Printf.h"
#include "dshow/base/Guids.h"
#include "win32/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

// What the failure texts and the graph call the family's parts.
struct OverlayAviNames {
    const char* family;          // "AVC": "Could not create the AVC layer", the filter "AVC Alpha"
    const char* sameFile;        // the refusal of an output that is the source itself
    const char* metaPinFailure;  // the reader offers no "Meta" pin
};

template <class FileGraph, class AlphaFilter>
class COverlayAviGraph : public FileGraph, public COverlayAviSettings, public COverlayAviJob {
public:
    ~COverlayAviGraph()
    {
        this->SilenceAndStop();
        ReleaseInterface(m_pMux);
        if (m_pAlpha) {
            m_pAlpha->Release();
            m_pAlpha = nullptr;
        }
    }

    void SetOptions(uint32_t displayOn, uint32_t count, uint32_t countInFrames) override
    {
        COverlayAviSettings::SetOptions(displayOn, count, countInFrames);
    }
    void SetTextLevels(uint32_t textPercent, uint32_t outlinePercent, int32_t transparency, bool box) override
    {
        m_overlay.SetTextLevels(textPercent, outlinePercent, transparency, box);
    }
    void SetCustomText(bool on, uint16_t position, const char* text) override
    {
        m_overlay.SetCustomText(on, position, text);
    }
    void SetFont(const char* face, int32_t height, int32_t style) override { m_overlay.SetFont(face, height, style); }
    void SetDateFormat(const char* format) override { m_overlay.SetDateFormat(format); }
    void SetTimeFormat(const char* format) override { m_overlay.SetTimeFormat(format); }
    void SetTimeOffset(bool enable, int32_t years, int32_t months, int32_t days, int32_t hours, int32_t minutes,
                       int32_t seconds) override
    {
        COverlayAviSettings::SetTimeOffset(enable, years, months, days, hours, minutes, seconds);
    }
    void SetOutputSize(bool resize, int32_t width, int32_t height) override
    {
        COverlayAviSettings::SetOutputSize(resize, width, height);
    }

    HRESULT Run() override { return FileGraph::Run(); }
    HRESULT Stop() override { return FileGraph::Stop(); }
    const std::string& LastError() const override { return FileGraph::LastError(); }

    int64_t GetLostFrames() const override { return m_pAlpha ? m_pAlpha->OutOfOrderCount() : 0; }
    AlphaFilter* Alpha() const { return m_pAlpha; }

protected:
    COverlayAviGraph(size_t errorChars, const OverlayAviNames& names) : FileGraph(errorChars), m_names(names) {}

    // The steps in their order; the hooks between them are the family's.
    HRESULT BuildOverlayAvi(const char* source, const char* output, const char* compressor)
    {
        m_source = source ? source : "";
        m_output = output ? output : "";
        // Writing over the recording would destroy what the overlay is made from.
        if (IsSameFile(m_source, m_output))
            return this->Fail(E_INVALIDARG, m_names.sameFile);
        HRESULT hr = this->CreateGraph();
        if (FAILED(hr) || FAILED(hr = AddSource()))
            return hr;
        CComPtr<IPin> meta;
        if (FAILED(hr = GetOutputPinByMajorType(SourceFilter(), MEDIATYPE_Stream, &meta.p)))
            return this->Fail(hr, m_names.metaPinFailure);
        m_pAlpha = new (std::nothrow) AlphaFilter();
        if (!m_pAlpha)
            return this->Fail(E_FAIL, Printf("Could not create the %s layer", m_names.family));
        m_pAlpha->AddRef();
        if (FAILED(hr = ConfigureOverlay(*m_pAlpha)))
            return hr;
        if (FAILED(hr = this->m_pGraph->AddFilter(m_pAlpha, Printf("%s Alpha", m_names.family).c_str())))
            return this->Fail(hr, Printf("Could not add %s alpha", m_names.family));
        if (FAILED(hr = ConnectPinToFilterDirect(this->m_pGraph, meta, m_pAlpha)))
            return this->Fail(hr, "Could not connect to alpha");

        if (FAILED(hr = CoCreateInstance(CLSID_AviDest, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_pMux))))
            return this->Fail(hr, "Could not create AVI Mux");
        if (FAILED(hr = this->m_pGraph->AddFilter(m_pMux, "AVI Mux")))
            return this->Fail(hr, "Could not add AVI Mux");
        std::string failure;
        if (FAILED(hr = ConnectOverlayCompressor(this->m_pGraph, m_pAlpha, m_pMux, compressor ? compressor : "",
                                                 &failure)))
            return this->Fail(hr, failure);
        bool withSound = false;
        if (FAILED(hr = AddSound(m_pMux, &withSound)))
            return hr;
        if (FAILED(hr = AddOutputWriter()))
            return hr;
        if (withSound)
            InterleaveSound(m_pMux);
        if (FAILED(hr = this->SetNotifyAndNoClock(m_hNotifyWnd, m_uNotifyMsg)))
            return hr;
        if (FAILED(hr = WriteKobuInfoPlaceholder(m_pMux, &failure)))
            return this->Fail(hr, failure);
        return FinishBuild();
    }

    // The family's reader loaded and in the graph, with what the filter needs of it read.
    virtual HRESULT AddSource() = 0;
    // The filter whose "Meta" pin feeds the overlay.
    virtual IBaseFilter* SourceFilter() const = 0;
    // The family's settings handed to its new filter, before it joins the graph.
    virtual HRESULT ConfigureOverlay(AlphaFilter& alpha) = 0;
    // The sound, when asked for and present, connected to the multiplexer; *added says whether it was.
    virtual HRESULT AddSound(IBaseFilter* mux, bool* added) = 0;
    // The file writer behind the multiplexer: by default the output itself, overwritten.
    virtual HRESULT AddOutputWriter()
    {
        return this->AddFileWriter(m_pMux, m_output, "Could not connect avi mux to file writer");
    }
    // How the sound is interleaved with the pictures; by default as the multiplexer does.
    virtual void InterleaveSound(IBaseFilter*) {}
    // The last steps once the placeholder is written.
    virtual HRESULT FinishBuild() { return S_OK; }

    // An AC-3 or AAC decoder by class id (the Media Foundation one made in process), in the graph as
    // "Audio Decoder" and fed from the pin.
    HRESULT AddAudioDecoder(IPin* audio, const CLSID& decoderId, const char* decoderName, IBaseFilter** decoder)
    {
        std::string failure;
        HRESULT hr = CreateAudioDecoder(decoderId, decoderName, decoder, &failure);
        if (FAILED(hr))
            return this->Fail(hr, failure);
        if (FAILED(hr = this->m_pGraph->AddFilter(*decoder, "Audio Decoder")))
            return this->Fail(hr, "Could not add audio decoder");
        if (FAILED(hr = ConnectPinToFilterDirect(this->m_pGraph, audio, *decoder)))
            return this->Fail(hr, "Could not connect to audio decoder");
        return S_OK;
    }

    // The sound as stored (byte-swapped for big-endian PCM) into the multiplexer in whole frames.
    HRESULT AddAudioSizer(IPin* audio, bool byteSwap)
    {
        CComPtr<IBaseFilter> sizer;
        HRESULT hr = CreateOverlayAudioSizer(byteSwap, &sizer.p);
        if (FAILED(hr))
            return this->Fail(hr, "Could not create audio sizer");
        if (FAILED(hr = this->m_pGraph->AddFilter(sizer, "Audio Sizer")))
            return this->Fail(hr, "Could not add audio sizer");
        if (FAILED(hr = ConnectPinToFilterDirect(this->m_pGraph, audio, sizer)))
            return this->Fail(hr, "Could not connect audio to sizer");
        if (FAILED(hr = ConnectFiltersDirect(this->m_pGraph, sizer, m_pMux)))
            return this->Fail(hr, "Could not connect audio sizer to AVI mux");
        return S_OK;
    }

    // The range's end for the filter: a range that starts and stops in one group of pictures ends
    // stopFrame - startFrame frames into it.
    void SetOverlayRangeEnd(int64_t start, int32_t startFrame, int64_t stop, int32_t stopFrame)
    {
        if (!m_pAlpha)
            return;
        if (stop >= 0 && start == stop)
            m_pAlpha->SetRangeEnd(stop, int64_t(stopFrame) - startFrame, true);
        else
            m_pAlpha->SetRangeEnd(stop, stopFrame, false);
    }

    std::string m_source, m_output;
    AlphaFilter* m_pAlpha = nullptr;
    IBaseFilter* m_pMux = nullptr;
    OverlaySettings m_overlay;

private:
    const OverlayAviNames m_names;
};
