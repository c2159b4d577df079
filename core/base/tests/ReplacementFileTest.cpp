// The new version of a file written beside it: put in its place when complete, deleted on failure,
// and when a job writing one is killed, removed by the next job on the same file or the next open.

#include "core/base/ReplacementFile.h"

#include "fixtures/FileContents.h"
#include "fixtures/Tools.h"
#include "fixtures/WaitingChild.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& path)
{
    return fixtures::FileContents(path);
}

std::set<std::string> Names(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// A child that starts a new version of target, writes a megabyte into it and waits there to be
// killed, as a job does in the middle of its copy.
pid_t WriterChild(const fs::path& target)
{
    return fixtures::StartWaitingChild([&] {
        auto* copy = new CReplacementFile;   // kept until the kill
        DWORD error = 0, written = 0;
        HANDLE h = copy->Create(target.c_str(), &error);
        const std::string block(1 << 20, 'n');
        return h && WriteFile(h, block.data(), DWORD(block.size()), &written, nullptr);
    });
}

} // namespace

TEST(ReplacementFile, CommitPutsTheNewVersionInPlaceAndAbandonLeavesTheOriginal)
{
    const fs::path dir = fixtures::ScratchDir("replacement-commit");
    const fs::path target = dir / "clip.avi";
    std::ofstream(target) << "old";
    for (const bool commit : {false, true}) {
        CReplacementFile copy;
        DWORD error = 0;
        HANDLE h = copy.Create(target.c_str(), &error);
        ASSERT_NE(h, nullptr) << error;
        EXPECT_EQ(copy.Path().rfind((dir / ".clip.avi.").string(), 0), 0u) << copy.Path();
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(h, "new", 3, &written, nullptr));
        if (commit)
            EXPECT_TRUE(copy.Commit(&error)) << error;
        else
            copy.Abandon();
        EXPECT_EQ(Read(target), commit ? "new" : "old");
        EXPECT_EQ(Names(dir), std::set<std::string>{"clip.avi"});
    }
}

// A job killed while it wrote its copy leaves the copy; the next job on the file removes it before
// it starts, and so does the next open of the file. Copies of running processes, of other files,
// and names that only look like copies stay.
TEST(ReplacementFile, CopiesOfKilledWritersAreRemovedByTheNextJob)
{
    const fs::path dir = fixtures::ScratchDir("replacement-killed");
    const fs::path target = dir / "clip.2.avi";
    std::ofstream(target) << "recording";
    const fs::path other = dir / "other.avi";
    std::ofstream(other) << "other recording";

    const pid_t killed = WriterChild(target);
    const pid_t killedOther = WriterChild(other);
    const pid_t running = WriterChild(target);
    ASSERT_GT(killed, 0);
    ASSERT_GT(killedOther, 0);
    ASSERT_GT(running, 0);
    fixtures::KillChild(killed);
    fixtures::KillChild(killedOther);
    const std::set<std::string> lookAlikes = {".clip.2.avi.x-1.kobu-new", ".clip.2.avi.12.kobu-new",
                                              "clip.2.avi.1-1.kobu-new", ".clip.2.avi.-1.kobu-new",
                                              ".clip.2.avi.1-1.kobu-new.part"};
    for (const std::string& name : lookAlikes)
        std::ofstream(dir / name) << "not a copy";
    auto copiesOf = [&](pid_t pid, const fs::path& file) {
        int n = 0;
        const std::string prefix = "." + file.filename().string() + "." + std::to_string(pid) + "-";
        for (const std::string& name : Names(dir))
            n += name.rfind(prefix, 0) == 0;
        return n;
    };
    ASSERT_EQ(copiesOf(killed, target), 1) << "the killed job left its copy";
    ASSERT_EQ(copiesOf(killedOther, other), 1);

    CReplacementFile next;
    DWORD error = 0;
    ASSERT_NE(next.Create(target.c_str(), &error), nullptr) << error;
    EXPECT_EQ(copiesOf(killed, target), 0);
    EXPECT_EQ(copiesOf(running, target), 1);
    EXPECT_EQ(copiesOf(killedOther, other), 1);
    for (const std::string& name : lookAlikes)
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    next.Abandon();
    EXPECT_EQ(Read(target), "recording");

    // The copy of the running job goes once it is killed, at the next look.
    fixtures::KillChild(running);
    EXPECT_EQ(CReplacementFile::RemoveStaleCopies(target.c_str()), 1);
    EXPECT_EQ(copiesOf(running, target), 0);
    EXPECT_EQ(CReplacementFile::RemoveStaleCopies(other.c_str()), 1);
    EXPECT_EQ(Names(dir).size(), 2 + lookAlikes.size());
}
