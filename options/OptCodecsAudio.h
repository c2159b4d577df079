#pragma once
// "Audio Decoders": the AC-3 and AAC decoders of the playback graphs, held like the video
// decoders (a working and a committed choice; OK commits). The caller reads the committed
// choices after the sheet ended with OK.

#include "options/DecoderChoice.h"
#include "ui/AfxDlgs.h"

class COptCodecsAudio : public CPropertyPage {
public:
    COptCodecsAudio();

    void SetDecoders(const CLSID* ac3, LPCTSTR ac3Name, const CLSID* aac, LPCTSTR aacName);
    const DecoderChoice& Ac3() const { return m_committed[0]; }
    const DecoderChoice& Aac() const { return m_committed[1]; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnSelectAc3();
    void OnSelectAac();
    LRESULT OnCommandHelp(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    DecoderChoice m_committed[2];
    DecoderChoice m_working[2];
    bool m_created = false;
};
