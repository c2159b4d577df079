// The run report's first frame: the first frame drawn with a record, even when the metadata came a
// frame late for the frames before it.

#include "core/graph/LayerRunReport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

SYSTEMTIME Day(WORD day)
{
    SYSTEMTIME st{};
    st.wYear = 2024;
    st.wMonth = 2;
    st.wDay = day;
    return st;
}

TEST(LayerFirstFrame, TakesTheFirstFrameThatHasARecord)
{
    struct Frame {
        bool record;
        WORD day;   // 0 for no date
    };
    struct Case {
        const char* name;
        std::vector<Frame> frames;
        bool haveRecord;
        int record;    // index of the frame whose record is kept
        WORD day;      // 0 for no date kept
    };
    const Case cases[] = {
        {"a record from the first frame on", {{true, 1}, {true, 2}}, true, 0, 1},
        {"the first frame's record came late", {{false, 0}, {true, 2}, {true, 3}}, true, 1, 2},
        {"a first record without a date is still the first", {{true, 0}, {true, 2}}, true, 0, 0},
        {"no frame had a record", {{false, 0}, {false, 0}}, false, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLayerFirstFrame<int> first;
        for (size_t i = 0; i < c.frames.size(); ++i) {
            const int record = int(i);
            const SYSTEMTIME date = Day(c.frames[i].day);
            first.Take(c.frames[i].record ? &record : nullptr, c.frames[i].day ? &date : nullptr);
        }
        EXPECT_TRUE(first.Seen());
        EXPECT_EQ(first.HasRecord(), c.haveRecord);
        int record = -1;
        EXPECT_EQ(first.GetRecord(&record), c.haveRecord);
        EXPECT_EQ(record, c.record);
        SYSTEMTIME date{};
        EXPECT_EQ(first.GetDate(&date), c.day != 0);
        EXPECT_EQ(date.wDay, c.day);
    }
}

} // namespace
