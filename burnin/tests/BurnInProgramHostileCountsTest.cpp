// kobubi-32 on a phone's MP4 whose sample table claims far more entries than the file holds: the
// job ends within seconds, says why in words, leaves no output, and its memory stays bounded (an
// index sized by the claimed count would take gigabytes).

#include "FamilyJobs.h"

#include "burnin/Burner.h"
#include "core/testsupport/HostileInputs.h"
#include "core/testsupport/UserMessageCheck.h"
#include "fixtures/Mp4BoxWriter.h"
#include "fixtures/Tools.h"

#include <sys/resource.h>

#include <chrono>

namespace {

namespace fs = std::filesystem;
using namespace burnintest;

constexpr long kPeakMegabytes = 200;
constexpr auto kSecondsAllowed = std::chrono::seconds(testsupport::kHostileSecondsAllowed);

class HostileCountIntegration : public RealBurnerJobs {};

TEST_F(HostileCountIntegration, AnMp4WhoseSampleTableClaimsTooMuchEndsAtOnceWithAReason)
{
    std::string error;
    const auto valid = testsupport::PhoneMovie(&error);
    ASSERT_FALSE(valid.empty()) << error;
    for (const testsupport::SampleTableCount& count : testsupport::kSampleTableCounts) {
        SCOPED_TRACE(count.name);
        const auto bytes = testsupport::WithHostileCount(valid, count);
        ASSERT_FALSE(bytes.empty()) << "no " << count.box << " box";
        const fs::path source = m_dir / (std::string(count.name) + ".mp4");
        ASSERT_TRUE(fixtures::WriteBytes(source, bytes));
        const fs::path output = m_dir / (std::string(count.name) + "-burned.avi");

        const auto start = std::chrono::steady_clock::now();
        const JobOutcome o = RunJob(VideoFileMp4, source, output, BurnOutAvi);
        EXPECT_LT(std::chrono::steady_clock::now() - start, kSecondsAllowed);
        if (o.exit == DWORD{kBurnInStateComplete}) {
            // A table the reader could bound still burns what the file holds.
            EXPECT_TRUE(fs::exists(output));
        } else {
            EXPECT_EQ(testsupport::UserMessageFault(o.text), "") << o.text;
            EXPECT_FALSE(fs::exists(output));
        }
        EXPECT_EQ(fixtures::ReadBytes(source), bytes) << "the source is never changed";
    }
    // The largest of the jobs (and of the ffmpeg that made the clip, far below the bound).
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    EXPECT_LT(children.ru_maxrss / 1024, kPeakMegabytes);
}

} // namespace
