// The burn-in job's texts that name what its family needs: the decoder found incompatible, by the
// decoder the job needed or, for a job that chose it by its track, by the track's codec; and the
// missing metadata of the families whose camcorders may store none.

#include "MainWindowFixture.h"

#include "core/base/VideoFileType.h"

#include <string>

const char* MetadataNotFoundText(int32_t type);

namespace {

class BurnInJobTextsTest : public MainWindowTest {};

std::string IncompatibleText(const char* kind, const char* filter, const char* name)
{
    return std::string("Third-party ") + kind + " " + filter +
           " filter is not compatible with the burn-in tool:\r\n\r\nName:\t" + name +
           "\r\nGUID:\t{00000000-0000-0000-0000-000000000000}";
}

} // namespace

TEST_F(BurnInJobTextsTest, AnIncompatibleDecoderIsNamedAfterTheOneTheJobNeeded)
{
    struct Case {
        int32_t type;
        int32_t coding;   // the job's video codec: 1 AVC, 2 HEVC, 3 MPEG-4, else MPEG-2
        std::string text;
    };
    const Case cases[] = {
        {VideoFileHdv1080, 1, IncompatibleText("MPEG-2", "Decoder", "Mpeg2 decoder")},
        {VideoFileHdv720, 0, IncompatibleText("MPEG-2", "Decoder", "Mpeg2 decoder")},
        {VideoFileMpeg2Ps, 2, IncompatibleText("MPEG-2", "Decoder", "Mpeg2 decoder")},
        {VideoFileAvchd, 2, IncompatibleText("AVC", "Video Decoder", "Avc decoder")},
        {VideoFileMp4, 1, IncompatibleText("AVC/H.264", "Video Decoder", "Avc decoder")},
        {VideoFileMp4, 2, IncompatibleText("HEVC/H.265", "Video Decoder", "Hevc decoder")},
        {VideoFileMp4, 3, IncompatibleText("MPEG-4", "Video Decoder", "Mpeg4 decoder")},
        {VideoFileMp4, 4, IncompatibleText("MPEG-2", "Video Decoder", "Mpeg2 decoder")},
    };
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        // The decoders' class ids are cleared; their names tell which one a text names.
        dlg.m_options.Mpeg2Guid = dlg.m_options.AvcVGuid = dlg.m_options.HevcVGuid = dlg.m_options.Mpeg4VGuid = GUID{};
        dlg.m_options.Mpeg2Name = "Mpeg2 decoder";
        dlg.m_options.AvcVName = "Avc decoder";
        dlg.m_options.HevcVName = "Hevc decoder";
        dlg.m_options.Mpeg4VName = "Mpeg4 decoder";
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << ", coding " << c.coding);
            KobuClearRecordedMessageBoxes();
            dlg.ShowIncompatibleDecoder(c.type, c.coding);
            const auto boxes = KobuRecordedMessageBoxes();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.text);
            EXPECT_EQ(boxes[0].caption, "Incompatible Video Decoder");
        }
    }));
}

TEST(BurnInJobTexts, MissingMetadataIsToldOfTheFamiliesWhoseCamcordersMayStoreNone)
{
    const auto text = [](const char* files) {
        return std::string("A source of metadata could not be found for this file.\n\nNot all camcorders which "
                           "create ") +
               files +
               " video files are capable of storing metadata, so you may have a camcorder that does not store "
               "metadata. Alternatively you may have selected an inappropriate \"Metadata Source\" in the menu "
               "Tools>Options>Metadata\u00A0Sources. Please see the \"Options - Metadata Sources\" help topic "
               "which describes how to choose a metadata source.";
    };
    EXPECT_EQ(MetadataNotFoundText(VideoFileMpeg2Ps), text("MPEG-2 PS"));
    EXPECT_EQ(MetadataNotFoundText(VideoFileMp4), text("MP4 and MOV"));
}
