#pragma once
// CSplitSourceGraph: writes one split or captured DV AVI file of type 1 or 2: "Push Source" takes
// the frames of one scene from the frame queue, ("DV Splitter" for type 2,) "AVI Mux" with the
// "INFO/KoBu" placeholder, and the file writer. A new graph is built for every file; its stream
// ends at the next new-file marker or at the end of the run, and the graph reports completion.

#include "dv/DVConvertGraphBase.h"

#include "com/ComPtr.h"

class CDVFrameQueue;
class CPushSourceSplitter;
class CSplitOwner;

class CSplitSourceGraph : public CDVConvertGraphBase {
public:
    CSplitSourceGraph();
    ~CSplitSourceGraph();

    // Failures go to the owner's error text with " (source)" behind them.
    void SetOwner(CSplitOwner* pOwner) { m_pOwner = pOwner; }
    HRESULT Build(const char* outputPath, CDVFrameQueue* queue, int32_t dvType);
    HRESULT Run();
    // The completion code and its first parameter when the graph completed, was aborted or failed.
    bool HasFinished(LONG* code, LONG_PTR* param);
    // The DVINFO learned from the frames written; false when the graph has no push source.
    bool GetDvInfo(BYTE info[32]);

    // The text of the placeholder: "kobu" 28 times between single spaces (139 characters).
    static std::string PlaceholderText();

private:
    HRESULT BuildSteps(const char* outputPath, CDVFrameQueue* queue, int32_t dvType);
    HRESULT Report(HRESULT hr);

    CSplitOwner* m_pOwner = nullptr;
    CDVFrameQueue* m_pQueue = nullptr;
    CPushSourceSplitter* m_pSource = nullptr;   // held by m_source
    CComPtr<IBaseFilter> m_source;
    DVINFO m_dvInfo{};
};
