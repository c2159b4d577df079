#pragma once
// "Video Decoders": the MPEG-2, AVC/H.264, HEVC/H.265 and MPEG-4 Part 2 decoders that every
// playback and burn-in graph uses. Each choice is held twice: the working one, which the Select
// buttons change and the edits show, and the committed one, which OK takes over and the getter
// returns, so a page never shown hands back what it was given.

#include "options/DecoderChoice.h"
#include "ui/AfxDlgs.h"

class COptCodecs : public CPropertyPage {
public:
    COptCodecs();

    void SetDecoders(const CLSID* mpeg2, LPCTSTR mpeg2Name, const CLSID* avc, LPCTSTR avcName, const CLSID* hevc,
                     LPCTSTR hevcName, const CLSID* mpeg4, LPCTSTR mpeg4Name);
    // dvResolution is always 0: the page has no control for it.
    void GetDecoders(int* dvResolution, CLSID* mpeg2, CString* mpeg2Name, CLSID* avc, CString* avcName, CLSID* hevc,
                     CString* hevcName, CLSID* mpeg4, CString* mpeg4Name) const;

protected:
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    void OnOK() override;
    void OnSelectMpeg2();
    void OnSelectAvc();
    void OnSelectHevc();
    void OnSelectMpeg4();
    LRESULT OnCommandHelp(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    enum Kind { Mpeg2, Avc, Hevc, Mpeg4, Count };
    void Select(Kind kind, DecoderSelectDialog& dialog);
    void ShowChoice(Kind kind, const std::string& mark);

    DecoderChoice m_committed[Count];
    DecoderChoice m_working[Count];
    bool m_created = false;
};
