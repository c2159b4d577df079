// The recovery index file on its own: its place, records and flushes.

#include "MuxTestSupport.h"
#include "SampleFactory.h"

#include "fixtures/Tools.h"
#include "writers/RecoveryIndex.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace muxtest;
using namespace Mpeg4MuxNamespace;

TEST(RecoveryIndex, RecordsSamplesAndFlushesEvery1024)
{
    const auto dir = fixtures::ScratchDir("mux-index-unit");
    const char* old = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the pointer; afterwards old only tells whether the
    // variable was set.
    const std::string saved = old ? old : "";
    setenv("TMPDIR", dir.c_str(), 1);
    {
        RecoveryIndex index;
        ASSERT_TRUE(index.Open("/some/folder/out.mp4"));
        const std::filesystem::path path = index.Path();
        EXPECT_EQ(path.filename(), "out.mp4-Index.tmp");
        EXPECT_EQ(path.parent_path().parent_path(), dir);
        EXPECT_EQ(std::filesystem::file_size(path), RecoveryIndex::kHeaderSize);

        CMediaType mt = WaveType(WAVE_FORMAT_PCM, 2, 48000, 16);
        index.WriteStream(3, mt);
        // The stream record reaches the file at once, without waiting for a flush.
        EXPECT_EQ(std::filesystem::file_size(path),
                  RecoveryIndex::kHeaderSize + RecoveryIndex::kStreamRecordSize + sizeof(WAVEFORMATEX));

        SampleFactory samples(2, 16);
        IMediaSample* s = samples.Make(16, 1000, 1500, true);
        // The first 1023 records stay in memory. The next one completes the batch and causes the
        // single flush.
        for (int i = 0; i < 1023; ++i)
            index.NoteSample(1, 4096, s, 16);
        EXPECT_EQ(index.Flushes(), 0u);
        index.NoteSample(1, 4096, s, 16);
        EXPECT_EQ(index.Records(), 1024u);
        EXPECT_EQ(index.Flushes(), 1u);
        // A null sample is ignored: the count stays at 1024.
        index.NoteSample(1, 4096, nullptr, 16);
        EXPECT_EQ(index.Records(), 1024u);
        s->Release();

        // A second run starts the file anew.
        ASSERT_TRUE(index.Open("/some/folder/out.mp4"));
        // Opening again without closing resets the count and cuts the file back to its header, so
        // records of the previous run cannot mix with new ones.
        EXPECT_EQ(index.Records(), 0u);
        EXPECT_EQ(std::filesystem::file_size(path), RecoveryIndex::kHeaderSize);
        index.CloseAndDelete();
        // The index has to be gone and closed while TMPDIR still points at the test folder, which
        // is restored after this scope.
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_FALSE(index.IsOpen());
    }
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}
