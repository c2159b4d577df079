// The date and time at the end of a file name: both forms, the range of every field, and names too
// short or of another form.

#include "core/text/FileNameDate.h"

#include <gtest/gtest.h>

#include <optional>

TEST(FileNameDate, ReadsBothFormsAndRefusesTheRest)
{
    struct Case {
        const char* name;
        std::optional<FileNameDateTime> expected;
    };
    const Case cases[] = {
        {"Holiday 11-07-23 14.05.09", FileNameDateTime{11, 7, 23, 14, 5, 9}},
        {"11-07-23 14.05.09", FileNameDateTime{11, 7, 23, 14, 5, 9}},
        {"Clip 11-07-23", FileNameDateTime{11, 7, 23, 0, 0, 0}},
        {"11-07-23", FileNameDateTime{11, 7, 23, 0, 0, 0}},
        {"tape 99-12-31 23.59.59", FileNameDateTime{99, 12, 31, 23, 59, 59}},
        // A time that does not read leaves the date at the end of the name.
        {"Clip 11-07-23 14.05.xx 11-07-24", FileNameDateTime{11, 7, 24, 0, 0, 0}},
        {"Clip 11-13-23", std::nullopt},
        {"Clip 11-07-32", std::nullopt},
        {"Trip 11-07-23 24.00.00", std::nullopt},
        {"Trip 11-07-23 12.60.00", std::nullopt},
        {"Trip 11-07-23 12.00.60", std::nullopt},
        {"1-07-23", std::nullopt},
        {"", std::nullopt},
        {"Holiday", std::nullopt},
        {"Clip 11.07.23", std::nullopt},
        {"Clip 11-07-23 extra", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileNameDateTime got;
        const bool read = DateTimeFromFileName(c.name, &got);
        ASSERT_EQ(read, c.expected.has_value());
        if (!read)
            continue;
        const FileNameDateTime& e = *c.expected;
        EXPECT_EQ(got.year, e.year);
        EXPECT_EQ(got.month, e.month);
        EXPECT_EQ(got.day, e.day);
        EXPECT_EQ(got.hour, e.hour);
        EXPECT_EQ(got.minute, e.minute);
        EXPECT_EQ(got.second, e.second);
    }
}
