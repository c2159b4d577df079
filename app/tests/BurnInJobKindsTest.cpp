// The burn-in program's job table against the family table: the program runs a job of every file
// type the main program hands it as a job kind, and of no other.

#include "burnin/BurnInJobKind.h"
#include "families/FamilyTable.h"

#include <gtest/gtest.h>

#include <string>

TEST(BurnInJobKindsTest, TheProgramRunsExactlyTheTypesBurnedInAsJobs)
{
    for (const FamilyDescription* family : AllFamilies()) {
        for (const FileTypeDescription& type : family->types) {
            SCOPED_TRACE(std::string(type.name) + " (type " + std::to_string(type.type) + ")");
            const BurnInJobKind* row = FindBurnInJobKind(type.type);
            EXPECT_EQ(FileTypeCan(type.type, kCanBurnInJob), row != nullptr);
            if (row) {
                EXPECT_EQ(type.type, row->kind);
                EXPECT_FALSE(row->decoders.empty());
                EXPECT_NE(nullptr, row->createBurner);
            }
        }
    }
    for (int32_t unknown : {int32_t{VideoFileNone}, int32_t{-1}, int32_t{10}, int32_t{0x7FFFFFFF}})
        EXPECT_EQ(nullptr, FindBurnInJobKind(unknown)) << unknown;
}
