// The start-up check of one decoder class id on a selection object that is never shown.

#include "decoders/DecoderSelectDialog.h"

#include "FakeDecoders.h"
#include "SearchDialogRun.h"
#include "codecs/CodecIds.h"
#include "com/ComObject.h"
#include "core/codecs/MakerCodecInterfaces.h"

#include <gtest/gtest.h>

using fakedec::Behaviour;
using fakedec::Registration;
using fakedec::TestClsid;

namespace {

// A registered class that is neither a filter nor anything else the check can use.
class NotAFilter final : public KobuComObject<NotAFilter, IUnknown> {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return HandOut(riid, ppv, {}); }
};

// Runs the check on a fresh dialog object that is given its class id and no DoModal, so a result
// cannot carry over from an earlier case. The expectations hold that the check leaves no window,
// worker thread, graph or source pin behind, whichever way it decides.
template <class Dialog>
bool Validate(const CLSID& clsid)
{
    Dialog dialog;
    dialog.m_currentClsid = clsid;
    const bool valid = dialog.ValidateDecoder();
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    EXPECT_EQ(dialog.m_workerThread, nullptr);
    EXPECT_EQ(dialog.m_graph, nullptr);
    EXPECT_EQ(dialog.m_sourcePin, nullptr);
    return valid;
}

} // namespace

TEST(ValidateDecoderGraph, JudgesOneClassIdWithoutABox)
{
    searchtest::BoxRecorder boxes;
    Behaviour small;
    small.subtype = &MEDIASUBTYPE_H264;
    small.outputs = {{&MEDIASUBTYPE_NV12, &FORMAT_VideoInfo2, 720}};
    Registration avcSmall(TestClsid(50), "Small AVC Test Decoder", small);
    small.subtype = &MEDIASUBTYPE_MPEG2_VIDEO;
    Registration mpegSmall(TestClsid(51), "Small MPEG-2 Test Decoder", small);
    // Once the query has run, the lambda gives up its own reference, so a successful caller holds
    // the object alone and a refused one leaves nothing behind.
    KobuRegisterClass(TestClsid(52), "Not a filter", [](IUnknown*, REFIID riid, void** ppv) {
        auto* object = new NotAFilter;
        const HRESULT hr = object->QueryInterface(riid, ppv);
        object->Release();
        return hr;
    });
    // The factory is a static shared by the dialogs, so it is put back at the end; otherwise later
    // tests in this process would still get E_FAIL from it.
    DecoderSelectDialog::MakerCodecFactory previous = DecoderSelectDialog::s_createMakerCodec;
    DecoderSelectDialog::s_createMakerCodec = [](REFCLSID, IBaseFilter**) { return E_FAIL; };

    // Case refers to its class id instead of copying it, so these constants are kept beside the
    // table. Number 53 gets no registration in this test.
    const CLSID avc720 = TestClsid(50), mpeg720 = TestClsid(51), notFilter = TestClsid(52), unknown = TestClsid(53);
    struct Case {
        const char* what;
        const CLSID& clsid;
        bool avc;
        bool mpeg2;
    };
    const Case cases[] = {
        {"none", GUID_NULL, false, false},
        {"the platform's DTV-DVD decoder", CLSID_DtvDvdVideoDecoder, true, true},
        {"our H.264 decoder", CLSID_KobuH264VideoDecoder, true, false},
        {"our MPEG-2 decoder", CLSID_KobuMpeg2VideoDecoder, false, true},
        {"a 720-line H.264 decoder", avc720, false, false},
        {"a 720-line MPEG-2 decoder", mpeg720, false, false},
        {"registered, but no filter", notFilter, false, false},
        {"not registered", unknown, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each id is judged for both codecs: CLSID_KobuH264VideoDecoder, for example, must give
        // true here and false for MPEG-2.
        EXPECT_EQ(Validate<CAVCDecoderSelect>(c.clsid), c.avc);
        EXPECT_EQ(Validate<CMpegDecoderSelect>(c.clsid), c.mpeg2);
    }
    // The maker's QuickSync decoders pass without being made, also where their libraries cannot.
    EXPECT_TRUE(Validate<CAVCDecoderSelect>(CLSID_QsvAvcDecoder));
    EXPECT_TRUE(Validate<CMpegDecoderSelect>(CLSID_QsvMpeg2Decoder));
    // A pass without creation still depends on the codec: the MPEG-2 id is refused by the H.264
    // selection.
    EXPECT_FALSE(Validate<CAVCDecoderSelect>(CLSID_QsvMpeg2Decoder));

    // Checked after all the cases, so it covers the refusals too: they are reported by the return
    // value alone.
    EXPECT_TRUE(boxes.Boxes().empty());
    DecoderSelectDialog::s_createMakerCodec = previous;
    KobuUnregisterClass(TestClsid(52));
}
