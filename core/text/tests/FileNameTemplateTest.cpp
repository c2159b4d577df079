// The at-sign codes of custom overlay texts.

#include "core/text/FileNameTemplate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The returned end pointer gives the length of the text, because Expand writes no terminator. The
// string is first filled to the full room and then cut back to end.
std::string Expand(const CFileNameTemplate& t, const char* templ, size_t room = 512)
{
    std::string out(room, '\0');
    char* end = t.Expand(templ, out.data(), out.data() + room);
    out.resize(size_t(end - out.data()));
    return out;
}

} // namespace

TEST(FileNameTemplate, EveryCode)
{
    CFileNameTemplate t;
    t.SetPath("C:\\Videos\\2024\\trip.avi");
    const std::pair<const char*, const char*> rows[] = {
        {"@P", "C:\\Videos\\2024\\trip.avi"},
        {"@F", "trip.avi"},
        {"@f", "trip"},
        {"@e", "avi"},
        {"@@", "@"},
        {"Clip @f (@e) @@ home", "Clip trip (avi) @ home"},
        {"@x@F", "trip.avi"},
        {"ends with @", "ends with "},
        {"plain text", "plain text"},
    };
    // An unknown code such as "@x" yields nothing, and so does a lone "@" at the end of the text.
    for (const auto& [templ, expected] : rows)
        EXPECT_EQ(Expand(t, templ), expected) << templ;
}

TEST(FileNameTemplate, MissingParts)
{
    CFileNameTemplate unset;
    EXPECT_FALSE(unset.IsSet());
    EXPECT_EQ(Expand(unset, "[@P|@F|@f|@e|@@]"), "[||||@]");

    CFileNameTemplate noExt;
    // The dot in the folder name "clips.2024" must not be taken for the start of an extension.
    noExt.SetPath("/home/me/clips.2024/trip");
    EXPECT_EQ(Expand(noExt, "[@F|@f|@e]"), "[trip|trip|]");

    CFileNameTemplate slash;
    slash.SetPath("/media/card/DCIM/MVI_0001.MOV");
    EXPECT_EQ(Expand(slash, "@f.@e"), "MVI_0001.MOV");

    CFileNameTemplate folder;
    // A path that ends in a separator has an empty file name, so both codes expand to nothing.
    folder.SetPath("D:\\clips\\");
    EXPECT_EQ(Expand(folder, "[@F|@f]"), "[|]");
}

TEST(FileNameTemplate, LongPathsAndSmallBuffers)
{
    std::string path = "/";
    for (int i = 0; i < 300; ++i)
        path += "é";
    CFileNameTemplate t;
    t.SetPath(path.c_str());
    const std::string p = Expand(t, "@P", 2000);
    // The path set has 301 characters, and the expansion keeps the first 259: "/" and 258 times
    // "é", or 517 bytes.
    EXPECT_EQ(p.size(), 1u + 258u * 2u); // 259 characters, "é" taking two bytes

    CFileNameTemplate u;
    u.SetPath("x/naïve.mp4");
    char buf[8];
    std::memset(buf, 'X', sizeof buf);
    // The room given is 3 bytes of the 8, so buf[3] shows a write past the end.
    char* end = u.Expand("@F", buf, buf + 3);
    EXPECT_EQ(std::string(buf, size_t(end - buf)), "na"); // "ï" does not fit in the one byte left
    EXPECT_EQ(buf[3], 'X');
}
