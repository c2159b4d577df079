// A new user's first H.264 MP4 opens without a warning about a decoder's known problem: the
// decoders chosen on a fresh installation carry none. A user who chooses that decoder is still
// warned.

#include "PlayerSupport.h"

#include "codecs/CodecIds.h"
#include "core/base/ProcessHelpers.h"
#include "mp4/MP4PlayGraph.h"

namespace fs = std::filesystem;
using namespace playertest;

namespace {

size_t DecoderWarnings()
{
    size_t count = 0;
    for (const auto& box : KobuRecordedMessageBoxes())
        count += box.caption == "Microsoft decoder warning";
    return count;
}

} // namespace

TEST_F(PlayerWindowUi, AFreshInstallationsMp4OpensWithoutADecoderWarning)
{
    const auto mp4 = Make(Family::Mp4);
    ASSERT_TRUE(mp4) << "ffmpeg could not make the MP4";
    // The platform the program reports at start, under which the DTV-DVD decoder is offered.
    const WindowsVersionRecord before = WindowsVersion;
    QueryWindowsVersion();
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        OpenPath(dlg, *mp4);
        EXPECT_TRUE(WaitFor([&] { return PlayerAs<CMP4PlayGraph>(dlg) && dlg.m_bGraphReady; }, kSettle));
        EXPECT_EQ(DecoderWarnings(), 0u);
        EXPECT_NE(dlg.m_options.AvcVGuid, CLSID_DtvDvdVideoDecoder);

        dlg.OnFileClose();
        KobuClearRecordedMessageBoxes();
        dlg.m_options.AvcVGuid = CLSID_DtvDvdVideoDecoder;
        dlg.m_options.AvcVName = "Microsoft DTV-DVD Video Decoder";
        OpenPath(dlg, *mp4);
        EXPECT_EQ(DecoderWarnings(), 1u);
        EXPECT_TRUE(WaitFor([&] { return PlayerAs<CMP4PlayGraph>(dlg) && dlg.m_bGraphReady; }, kSettle)) << "the file plays on";
    }));
    WindowsVersion = before;
}
