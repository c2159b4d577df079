// The message rule the hostile-input tables hold every error box and log line to: the texts that
// gave a user a code, a parser's word or a context without its reason fail it; the same texts with
// the reason in words pass.

#include "core/testsupport/UserMessageCheck.h"

#include <gtest/gtest.h>

namespace {

struct MessageCase {
    const char* text;
    bool passes;
};

const MessageCase kMessages[] = {
    // What the window and the batch said of damaged files.
    {"Could not load AVI file (reason 6)", false},
    {"Could not load AVI file (reason 5)", false},
    {"Could not load PS file (reason 7)", false},
    {"ERROR: Build failed - Could not load PS file (reason 8)", false},
    {"Failure while exporting - parse error", false},
    {"parse error.", false},
    {"ERROR: Failed to open file - parse error", false},
    {"ERROR: Parse error", false},
    {"Graph build failure - Failed to get MP4 info", false},
    {"Failed to read input file", false},
    {"ERROR: Build failed - Failed to index input file", false},
    {"Failed to read input file\n\nThe operation completed successfully.", false},
    {"Unable to index the AVI file\n\nThe operation completed successfully.", false},
    {"Failure while exporting\n\nError Code: 0x8004022f", false},
    {"ERROR: Run failed - 0x80004005", false},
    {"Failure while exportingparse error", false},
    // The same with the reason in words.
    {"Could not load AVI file (reason 6)\r\n\r\nNo video frame was found in the file: neither its index nor its "
     "movie data names one.",
     true},
    {"ERROR: Build failed - Could not load PS file (reason 8)\r\n> No sound the player can play was found.", true},
    {"Failure while exporting - parse error\n\nThe file's data is not laid out as its format says: it may be damaged "
     "or cut short.",
     true},
    {"ERROR: Failed to open file - parse error - The file's data is not laid out as its format says.", true},
    {"Graph build failure - Failed to get MP4 info\r\n\r\nThe movie's video track could not be described.", true},
    {"Failed to read input file\n\nThe file is damaged or is not in a format that this operation reads.", true},
    {"Unable to read the requested file:\r\n\r\n/home/a/00001.MTS\r\n\r\nThe file ends before its first whole frame: "
     "it may have been cut off while it was copied.",
     true},
    {"Failed to get duration of file", true},
};

} // namespace

TEST(UserMessageCheck, ACodeAParsersWordOrAContextAloneIsNoReason)
{
    for (const MessageCase& c : kMessages) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(testsupport::UserMessageFault(c.text).empty(), c.passes) << testsupport::UserMessageFault(c.text);
    }
}
