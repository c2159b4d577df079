// The File > Properties pages each family's description names: every type a family reads names
// its pages once, each its own kind.

#include "core/base/VideoFileType.h"
#include "families/FamilyTable.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Expected {
    int32_t type;
    FilePropertyPages pages;
};

constexpr Expected kTypes[] = {
    {VideoFileDvAvi1, FilePropertyPages::DvFile},       {VideoFileDvAvi2, FilePropertyPages::DvFile},
    {VideoFileRawDv, FilePropertyPages::DvFile},        {VideoFileHdv1080, FilePropertyPages::HdvStream},
    {VideoFileHdv720, FilePropertyPages::HdvStream},    {VideoFileAvchd, FilePropertyPages::AvchdStream},
    {VideoFileMpeg2Ps, FilePropertyPages::PsStream},    {VideoFileMp4, FilePropertyPages::Mp4Movie},
    {VideoFileDvMov, FilePropertyPages::DvMovie},
};

// The pages of every row of the family's that names the type.
std::vector<FilePropertyPages> PagesNamed(const FamilyDescription& family, int32_t type)
{
    // The search doesn't stop at the first match, so a type named twice gives a size of 2 and an
    // unnamed one gives 0; both tests rely on seeing either mistake.
    std::vector<FilePropertyPages> pages;
    for (const TypePropertyPages& row : family.propertyPages)
        if (row.type == type)
            pages.push_back(row.pages);
    return pages;
}

} // namespace

TEST(PropertyPagesFamilies, EveryTypeOfAFamilyNamesItsPagesOnce)
{
    // The table is checked in both directions: from each type to its row, then from each row back
    // to the family that reads its type. The first pass alone would miss a surplus row for a type
    // outside the family.
    for (const FamilyDescription* family : AllFamilies()) {
        SCOPED_TRACE(family->name);
        for (const FileTypeDescription& type : family->types)
            EXPECT_EQ(PagesNamed(*family, type.type).size(), 1u) << type.name;
        for (const TypePropertyPages& row : family->propertyPages)
            EXPECT_EQ(FindFamily(row.type), family) << "a family names the pages of its own types only";
    }
}

TEST(PropertyPagesFamilies, EachTypeGetsItsKindOfPages)
{
    // Comparing with a one-element vector catches a missing row, a duplicate and the wrong kind of
    // pages at once.
    for (const Expected& e : kTypes) {
        SCOPED_TRACE(e.type);
        const FamilyDescription* family = FindFamily(e.type);
        // A fatal check, because the next line dereferences the family.
        ASSERT_NE(family, nullptr);
        EXPECT_EQ(PagesNamed(*family, e.type), std::vector<FilePropertyPages>{e.pages});
    }
}
