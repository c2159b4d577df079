// The virtual camera's script: what it reads, and the items it refuses.

#include "platform/capture/VirtualDvScript.h"

#include <gtest/gtest.h>

TEST(VirtualDvScript, ReadsEveryItemAndTheFramesTheyName)
{
    VirtualDvScript script;
    std::string error;
    // Eight entries give six items, because camera and polled only set flags. Items keep the order
    // of the text, not of the frames: record@2 is the fifth. Blanks around an entry do not matter.
    ASSERT_TRUE(VirtualDvScript::Parse(" camera, polled,drop@5+3, drop@9, stall@40 ,unplug@50,record@2,recpause@7",
                                       &script, &error));
    EXPECT_TRUE(script.camera);
    EXPECT_TRUE(script.polled);
    ASSERT_EQ(script.items.size(), 6u);
    EXPECT_EQ(script.items[4].action, VirtualDvScript::Action::Record);
    EXPECT_EQ(script.items[5].frame, 7);
    // drop@5+3 covers frames 5, 6 and 7, and drop@9 covers just 9.
    for (int64_t frame : {5, 6, 7, 9})
        EXPECT_TRUE(script.Drops(frame)) << frame;
    for (int64_t frame : {4, 8, 10})
        EXPECT_FALSE(script.Drops(frame)) << frame;
    // Parsing into a used script must clear what the earlier text set.
    ASSERT_TRUE(VirtualDvScript::Parse("", &script, &error));
    EXPECT_FALSE(script.camera);
    EXPECT_TRUE(script.items.empty());
}

TEST(VirtualDvScript, RefusesWhatItDoesNotKnowNamingTheItem)
{
    // The valid camera entry in front shows that the error names the refused item alone, not the
    // whole script.
    for (const char* bad : {"dropp@3", "drop@", "drop@x", "drop@3+0", "drop@3+", "stall", "unplug@-1",
                            "record@99999999999999999"}) {
        VirtualDvScript script;
        std::string error;
        EXPECT_FALSE(VirtualDvScript::Parse(std::string("camera,") + bad, &script, &error)) << bad;
        EXPECT_EQ(error, bad);
    }
}
