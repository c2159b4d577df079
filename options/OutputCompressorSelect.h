#pragma once
// "Select AVI Video Compressor": the modal choice of the installed video compressor with which a
// burn-in writes the video of an AVI file. On opening, a worker lists every compressor of the
// video compressor category that takes the burn-in's 1920 x 1080 picture and hands "AVI Mux" a
// picture of full height (each is placed between the test source and "AVI Mux" to see); the list
// begins with "Uncompressed", which is not tested. OK hands back the chosen friendly name.
//
// The opener sets m_currentName before DoModal; after IDOK it holds the choice (without the code
// that the list shows). Cancel while the search runs stops it before its next candidate.

#include "decoders/CodecSearchDialog.h"

#include <vector>

// The four-character code of a subtype of the form XXXXXXXX-0000-0010-8000-00AA00389B71, else 0.
DWORD FourccFromSubtype(const GUID& subtype);

class COutputCompressorSelect : public CCodecSearchDialog {
public:
    explicit COutputCompressorSelect(CWnd* pParent = nullptr);
    ~COutputCompressorSelect() override;

    // The test graph: source, the candidate and "AVI Mux". The candidate passes when both
    // connections succeed and the multiplexer gets a VIDEOINFOHEADER picture of 1080 lines; *code
    // is then the four-character code of what it gets.
    bool BuildTestGraph() override;
    bool TestCompressor(IMoniker* moniker, DWORD* code);
    bool TestCompressorFilter(IBaseFilter* filter, DWORD* code);
    void ReleaseTestGraph() override;

    CString m_currentName = "Uncompressed";

    // The listed entries, parallel: entry 0 is "Uncompressed"; index i is list item i.
    std::vector<CString> m_candidateNames;
    std::vector<DWORD> m_candidateFourccs;

    CComPtr<IPin> m_muxPin;

protected:
    void OnOK() override;
    void EnumerateCandidates() override;
    LRESULT OnSearchDone(WPARAM wParam, LPARAM lParam) override;
    void OnProperties() override;
    void UpdatePropertiesButton() override;

private:
    CString ItemText(size_t index) const;
};
