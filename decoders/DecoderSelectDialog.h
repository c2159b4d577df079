#pragma once
// The decoder selection dialogs: one modal dialog per stream kind (AAC, AC-3, AVC/H.264,
// HEVC/H.265, MPEG-4 Part 2, MPEG-2 video) lets the user choose the installed decoder that the
// system's graphs use for that kind. On opening it starts a search worker that lists every
// installed decoder passing the test connection; the user picks one, may open its property pages
// (it is tested again afterwards) and OK hands back its class id and name. The same object, never
// shown, serves the start-up check of one class id (ValidateDecoder).
//
// The opener sets m_currentClsid (all zero: none) and, when the user held Shift, m_showTestReport
// before DoModal; after IDOK m_currentClsid and m_currentName hold the choice.

#include "decoders/CodecSearchDialog.h"
#include "decoders/DecoderKinds.h"

#include <vector>

class DecoderSelectDialog : public CCodecSearchDialog {
public:
    DecoderSelectDialog(DecoderStreamKind kind, CWnd* pParent);
    ~DecoderSelectDialog() override;

    const DecoderKindInfo& Kind() const { return m_kind; }

    // The start-up check: true when m_currentClsid can serve as the kind's decoder (a QuickSync
    // class id always can). Creates, connects and releases; shows nothing.
    bool ValidateDecoder();

    // The test connection (also for the options pages): builds the kind's test graph into m_graph
    // and m_sourcePin; tests a candidate against it and leaves the graph as it found it. With a
    // name and m_showTestReport, each failed step is reported in a box.
    bool BuildTestGraph() override;
    bool TestDecoderConnection(IBaseFilter* candidate, const char* name);

    // How the maker's QuickSync decoders are created (CreateMakerCodec); tests put in their own.
    using MakerCodecFactory = HRESULT (*)(REFCLSID clsid, IBaseFilter** filter);
    static MakerCodecFactory s_createMakerCodec;

    // In and out (see above).
    CLSID m_currentClsid{};
    CString m_currentName;
    BYTE m_showTestReport = 0;

    // The listed decoders, parallel: entry i is combo item i. Appended only by the worker.
    std::vector<CLSID> m_candidateClsids;
    std::vector<CString> m_candidateNames;

    BYTE m_firstIsBuiltIn = 0;     // AC-3: the system's own Media Foundation decoder is entry 0
    BYTE m_firstIsQuickSync = 0;   // AVC, MPEG-2: the maker's QuickSync decoder is entry 0
    BYTE m_quickSyncHardware = 0;

protected:
    void OnOK() override;
    void EnumerateCandidates() override;
    LRESULT OnSearchDone(WPARAM wParam, LPARAM lParam) override;
    void OnProperties() override;
    void UpdatePropertiesButton() override;
    void OnHelpButton();
    LRESULT OnCommandHelp(WPARAM wParam, LPARAM lParam);
    BOOL OnHelpInfo(HELPINFO* info);

    DECLARE_MESSAGE_MAP()

private:
    void AddFirstEntry();
    void TestMoniker(IMoniker* moniker);
    void Report(const char* format, const char* name, HRESULT hr = S_OK) const;
    // The decoder of a listed class id: a filter, not registered classes tried twice where the kind says so.
    HRESULT CreateDecoder(const CLSID& clsid, IBaseFilter** filter) const;
    bool IsSpecialFirst(int index) const;

    const DecoderKindInfo& m_kind;
};

// The message box with a Help button of the video kinds: owned by the dialog; Help opens the topic.
int ShowDecoderMessage(CWnd* owner, DWORD helpTopic, const char* text, const char* caption, UINT style);

// The six dialogs by kind.
#define KOBU_DECODER_SELECT(name, kindValue)                                                                    \
    class name final : public DecoderSelectDialog {                                                             \
    public:                                                                                                     \
        explicit name(CWnd* pParent = nullptr) : DecoderSelectDialog(DecoderStreamKind::kindValue, pParent) {} \
    };
KOBU_DECODER_SELECT(CAACDecoderSelect, Aac)
KOBU_DECODER_SELECT(CAC3DecoderSelect, Ac3)
KOBU_DECODER_SELECT(CAVCDecoderSelect, Avc)
KOBU_DECODER_SELECT(CHEVCDecoderSelect, Hevc)
KOBU_DECODER_SELECT(CMPEG4DecoderSelect, Mpeg4)
KOBU_DECODER_SELECT(CMpegDecoderSelect, Mpeg2)
#undef KOBU_DECODER_SELECT
