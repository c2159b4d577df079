#pragma once
// A media object in the DMO wrapper filter between a scripted source and a capturing renderer.

#include "com/ComPtr.h"
#include "dshow/base/DmoWrapper.h"
#include "dshow/base/VideoFormats.h"
#include "dshow/testsupport/ScriptedFilters.h"

#include <functional>
#include <vector>

namespace dmotest {

struct DmoRun {
    HRESULT init = E_FAIL;
    HRESULT input = E_FAIL;
    HRESULT output = E_FAIL;
    LONG code = 0;
    std::vector<scripted::Received> samples;
};

// Wraps the object, lets configure set it up through the wrapper, and runs the script through it;
// outputType null: the object's first output type.
inline DmoRun RunWrapped(REFCLSID clsid, REFCLSID category, const std::function<void(IBaseFilter*)>& configure,
                         const CMediaType& inputType, std::vector<scripted::Sample> script,
                         const CMediaType* outputType, LONG bufferSize)
{
    DmoRun run;
    CComPtr<IBaseFilter> wrapper;
    run.init = CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&wrapper));
    if (FAILED(run.init))
        return run;
    CComQIPtr<IDMOWrapperFilter> init(wrapper);
    run.init = init ? init->Init(clsid, category) : E_NOINTERFACE;
    if (FAILED(run.init))
        return run;
    if (configure)
        configure(wrapper);
    HRESULT hr = S_OK;
    auto* source = new scripted::ScriptSource(&hr, inputType, std::move(script), 2, bufferSize);
    CComPtr<IBaseFilter> sourceRef(source);
    auto* sink = new scripted::CaptureRenderer(&hr);
    CComPtr<IBaseFilter> sinkRef(sink);
    scripted::Graph graph;
    graph.Add(source, "Source");
    graph.Add(wrapper, "DMO");
    graph.Add(sink, "Sink");
    run.input = graph.builder->ConnectDirect(source->Output(), scripted::PinOf(wrapper, PINDIR_INPUT), nullptr);
    if (FAILED(run.input))
        return run;
    run.output = graph.builder->ConnectDirect(scripted::PinOf(wrapper, PINDIR_OUTPUT), sink->Input(), outputType);
    if (FAILED(run.output))
        return run;
    run.code = graph.RunToEnd(20000);
    graph.control->Stop();
    run.samples = sink->Samples();
    return run;
}

} // namespace dmotest
