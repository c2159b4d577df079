// The burn-in program's job kinds against the family table: the program runs a job of every file
// type the main program hands it as a job kind, with its family's burner and decoders, and of no other.

#include "burnin/Burner.h"
#include "burnin/FamilyBurner.h"
#include "families/FamilyTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

TEST(BurnInJobKindsTest, TheProgramRunsExactlyTheTypesBurnedInAsJobs)
{
    for (const FamilyDescription* family : AllFamilies()) {
        for (const FileTypeDescription& type : family->types) {
            SCOPED_TRACE(std::string(type.name) + " (type " + std::to_string(type.type) + ")");
            const FamilyDescription* jobFamily = FindJobFamily(type.type);
            EXPECT_EQ(FileTypeCan(type.type, kCanBurnInJob), jobFamily != nullptr);
            if (jobFamily) {
                EXPECT_EQ(family, jobFamily);
                EXPECT_FALSE(jobFamily->burnInDecoders.empty());
                std::unique_ptr<CBurner> burner{CreateFamilyBurner(jobFamily->burnInBurner)};
                EXPECT_NE(nullptr, burner);
            }
        }
    }
    for (int32_t unknown : {int32_t{VideoFileNone}, int32_t{-1}, int32_t{10}, int32_t{0x7FFFFFFF}})
        EXPECT_EQ(nullptr, FindJobFamily(unknown)) << unknown;
    EXPECT_EQ(nullptr, CreateFamilyBurner(BurnInBurner::None));
}
