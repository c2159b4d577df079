/*
 * Runs file readers against damaged files, each read in a child process, so that a crash, a hang
 * or runaway memory becomes a message instead of ending the test program. HostileCases crosses the
 * reader rows with the damages; RunHostileCase takes one such case, has MakeDamaged prepare the
 * file in a temporary folder, forks, and turns the way the child ended into text. The child speaks
 * through its exit code: 0 for an acceptable end, 2 for a valid file without a result, 3 when
 * rights could not be dropped, 4 from Insane. The byte helpers serve the rows and tests that
 * damage one chosen field of a file.
 */
#include "core/testsupport/HostileInputs.h"

#include "fixtures/FileContents.h"
#include "fixtures/Tools.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

namespace testsupport {

namespace {

namespace fs = std::filesystem;

constexpr int kCuts = 4;
constexpr int kFlipRuns = 4;
#if defined(KOBU_SANITIZED)
constexpr long kPeakKilobytesAllowed = 1536 * 1024; // the sanitizer's own shadow and quarantine
#else
// In kilobytes, because it is compared with ru_maxrss, which Linux reports in that unit.
constexpr long kPeakKilobytesAllowed = 384 * 1024;
#endif
// Just past what 32 bits can hold: 4294971296 bytes, which a reader that cuts the size to 32 bits
// would take for 4096.
constexpr uint64_t kSparseSize = (uint64_t{4} << 30) + 4096;
// The user and group the child changes to when the tests run as root, whom a file mode of 0 would
// not keep out.
constexpr uid_t kNobody = 65534;

const char* DamageName(HostileDamage d)
{
    switch (d) {
    case HostileDamage::Valid: return "Valid";
    case HostileDamage::Empty: return "Empty";
    case HostileDamage::OneByte: return "OneByte";
    case HostileDamage::Cut: return "Cut";
    case HostileDamage::ByteFlips: return "ByteFlips";
    case HostileDamage::Sparse4GiB: return "Sparse4GiB";
    case HostileDamage::SizeFieldAtMaximum: return "SizeFieldAtMaximum";
    case HostileDamage::Directory: return "Directory";
    case HostileDamage::NoReadPermission: return "NoReadPermission";
    case HostileDamage::Fifo: return "Fifo";
    }
    return "Unknown";
}

std::vector<uint8_t> ReadAll(const fs::path& path)
{
    return fixtures::FileContents<std::vector<uint8_t>>(path);
}

bool WriteAll(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A folder that a user without rights may enter, removed with what it holds.
class Folder {
public:
    Folder()
    {
        std::string templ = (fs::temp_directory_path() / "kobu-hostile-XXXXXX").string();
        // mkdtemp fills in the X characters in place and makes the folder for its owner only, so
        // the mode is widened for the child that gives up root. On failure m_dir stays empty,
        // which RunHostileCase checks.
        if (mkdtemp(templ.data())) {
            m_dir = templ;
            chmod(m_dir.c_str(), 0755);
        }
    }
    ~Folder()
    {
        // The error code keeps remove_all from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    const fs::path& Dir() const { return m_dir; }

private:
    fs::path m_dir;
};

// Where this build of the test program keeps the valid files of its rows: its name, size and time
// name the folder, so a program built anew (a changed maker) makes them again. Empty when unknown.
fs::path ValidFilesDir()
{
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    struct stat st {};
    if (ec || stat(exe.c_str(), &st) != 0)
        return {};
    const std::string program = exe.filename().string();
    const fs::path root = fixtures::CacheDir() / "hostile";
    // The leaf reads like program-81920-1700000000.5: after the name come only digits, dashes and
    // dots, which the clearing below relies on to recognise such folders.
    const fs::path dir = root / (program + "-" + std::to_string(st.st_size) + "-" + std::to_string(st.st_mtim.tv_sec) +
                                 "." + std::to_string(st.st_mtim.tv_nsec));
    fs::create_directories(root, ec);
    // True only for the process that really created the folder, so of several cases started
    // together just one does the clearing.
    if (fs::create_directory(dir, ec)) {
        // The first case of this build clears those of the program's earlier builds.
        for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string leaf = it->path().filename().string();
            // The name alone is not enough: for a program called Media, the folder of Media-Extra
            // begins with the same text, but its letters after the dash keep it from being
            // removed.
            if (it->path() != dir && leaf.rfind(program + "-", 0) == 0 &&
                leaf.find_first_not_of("0123456789-.", program.size() + 1) == std::string::npos) {
                std::error_code ignored;
                fs::remove_all(it->path(), ignored);
            }
        }
    }
    // Asks for the folder itself and not for ec, which may hold an error from the clearing that
    // does not matter here.
    return fs::is_directory(dir) ? dir : fs::path{};
}

// Puts the reader's valid file (with whatever its maker writes beside it) at path. Every case of a
// row starts from the same valid file, so the maker runs once for the test program, not once a
// damage: each case is a process of its own, so the files are kept under the fixture cache.
bool MakeValid(const HostileReader& r, const fs::path& path)
{
    const fs::path cache = ValidFilesDir();
    if (cache.empty())
        return r.makeValid(path);
    // Rows of two tables in one program may share a name.
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string table = test ? test->test_suite_name() : "";
    // The suite name of a parameterised test contains a slash, as in Hostile/Suite, which would
    // otherwise name a subfolder.
    std::replace(table.begin(), table.end(), '/', '_');
    const fs::path made = cache / (table + "_" + r.name);
    std::error_code ec;
    if (!fs::is_directory(made)) {
        // Made aside and renamed: cases run side by side each see a whole file or none.
        const fs::path temp = made.string() + ".tmp" + std::to_string(getpid());
        // The process id keeps makers running side by side apart; a folder left by an earlier
        // process with the same id is removed first.
        fs::remove_all(temp, ec);
        fs::create_directory(temp, ec);
        chmod(temp.c_str(), 0755);
        if (!r.makeValid(temp / r.fileName)) {
            fs::remove_all(temp, ec);
            return false;
        }
        // Fails when another process has put its filled folder there first. That is no error for
        // the case: this copy is dropped and the other one is used.
        fs::rename(temp, made, ec);
        if (ec)
            fs::remove_all(temp, ec);
    }
    ec.clear();
    // Copies the contents of the folder, not the folder itself, so the valid file lands at path
    // only if path ends in r.fileName, as RunHostileCase makes it.
    fs::copy(made, path.parent_path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    // A copy that failed (another build of the program clearing the folder) makes its own.
    return (!ec && fs::exists(path)) || r.makeValid(path);
}

// The damaged file at path; false with a reason when it could not be made.
bool MakeDamaged(const HostileCase& c, const fs::path& path, std::string& why)
{
    const HostileReader& r = *c.reader;
    // These damages need no valid file, so they return before the maker is run. A plain open of
    // the fifo for reading waits for a writer that never comes, so a reader that does not look at
    // the kind of file first runs into the alarm.
    switch (c.damage) {
    case HostileDamage::Directory:
        fs::create_directory(path);
        return true;
    case HostileDamage::Fifo:
        if (mkfifo(path.c_str(), 0644) != 0) {
            why = "mkfifo failed";
            return false;
        }
        return true;
    case HostileDamage::Empty:
        return WriteAll(path, {});
    default:
        break;
    }
    if (!MakeValid(r, path)) {
        why = "the valid file could not be made";
        return false;
    }
    std::vector<uint8_t> bytes = ReadAll(path);
    if (bytes.empty()) {
        why = "the valid file is empty";
        return false;
    }
    // The seed depends on the variant alone, 17 for 0 and 7936 for 1, so a failing case meets the
    // same damage when it is run again.
    std::mt19937 random(static_cast<unsigned>(c.variant * 7919 + 17));
    switch (c.damage) {
    case HostileDamage::OneByte:
        bytes.resize(1);
        return WriteAll(path, bytes);
    case HostileDamage::Cut:
        // From 1 to size - 1 bytes remain, so the file is neither empty nor whole; this needs a
        // valid file of at least two bytes.
        bytes.resize(std::uniform_int_distribution<size_t>(1, bytes.size() - 1)(random));
        return WriteAll(path, bytes);
    case HostileDamage::ByteFlips:
        // Flips one bit in each of eight rounds; a bit drawn twice returns to its old value, so
        // fewer than eight may differ in the end.
        for (int i = 0; i < 8; ++i)
            bytes[std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(random)] ^=
                static_cast<uint8_t>(1u << (random() % 8));
        return WriteAll(path, bytes);
    case HostileDamage::Sparse4GiB:
        fs::resize_file(path, kSparseSize);
        return true;
    case HostileDamage::SizeFieldAtMaximum:
        // Called without a check, because HostileCases makes this case only for rows that set the
        // function.
        r.maximizeSizeField(bytes);
        return WriteAll(path, bytes);
    case HostileDamage::NoReadPermission:
        return chmod(path.c_str(), 0) == 0;
    default:
        // The Valid case ends here, with the file as MakeValid left it.
        return true;
    }
}

// Counts distance from the start of the tag: with the tag at offset 100, distance -4 and width 4
// fill bytes 96 to 99. The file stays unchanged when the tag is absent or the field would reach
// outside it, and callers can tell that by comparing.
void FillFieldAfter(std::vector<uint8_t>& file, const std::string& tag, std::ptrdiff_t distance, size_t width,
                    uint8_t value)
{
    const auto at = std::search(file.begin(), file.end(), tag.begin(), tag.end());
    const std::ptrdiff_t start = (at - file.begin()) + distance;
    if (at == file.end() || start < 0 || static_cast<size_t>(start) + width > file.size())
        return;
    std::fill_n(file.begin() + start, width, value);
}

} // namespace

// Must run in the child of RunHostileCase, since it ends the whole process; code 4 is what the
// parent turns into its message.
void Insane(const std::string& what)
{
    std::fprintf(stderr, "insane result: %s\n", what.c_str());
    std::fflush(stderr);
    _exit(4);
}

void MaximizeFieldAfter(std::vector<uint8_t>& file, const std::string& tag, std::ptrdiff_t distance, size_t width)
{
    FillFieldAfter(file, tag, distance, width, 0xFF);
}

void ClearFieldAfter(std::vector<uint8_t>& file, const std::string& tag, std::ptrdiff_t distance, size_t width)
{
    FillFieldAfter(file, tag, distance, width, 0);
}

void PutBigEndian32After(std::vector<uint8_t>& file, const std::string& tag, std::ptrdiff_t distance, uint32_t value)
{
    const auto at = std::search(file.begin(), file.end(), tag.begin(), tag.end());
    const std::ptrdiff_t start = (at - file.begin()) + distance;
    if (at == file.end() || start < 0 || static_cast<size_t>(start) + 4 > file.size())
        return;
    // Highest byte first, with shifts of 24, 16, 8 and 0: 0x0FFFFFFF becomes 0F FF FF FF.
    for (int i = 0; i < 4; ++i)
        file[static_cast<size_t>(start + i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

std::vector<uint8_t> PhoneMovie(std::string* error, bool withSound)
{
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25"};
    if (withSound)
        args.insert(args.end(), {"-f", "lavfi", "-i", "sine=sample_rate=48000", "-c:a", "aac", "-shortest"});
    // 0.4 seconds at 25 frames a second give 10 frames, and a key frame at least every 5 gives
    // more than one group. Output options come last because ffmpeg applies options to the input or
    // output named after them.
    args.insert(args.end(), {"-t", "0.4", "-c:v", "libx264", "-preset", "ultrafast", "-g", "5", "-pix_fmt", "yuv420p"});
    const auto clip = fixtures::FfmpegClip(args, ".mp4", error);
    return clip ? fixtures::FileContents<std::vector<uint8_t>>(*clip) : std::vector<uint8_t>{};
}

std::vector<uint8_t> WithHostileCount(const std::vector<uint8_t>& movie, const SampleTableCount& count, uint32_t value)
{
    std::vector<uint8_t> bytes = movie;
    PutBigEndian32After(bytes, count.box, count.distance, value);
    // An unchanged copy shows that nothing was written, so it is emptied and cannot pass for a
    // damaged movie. The same happens if the count already had this value.
    if (bytes == movie)
        bytes.clear();
    return bytes;
}

std::vector<uint8_t> WithBadBoxSize(const std::vector<uint8_t>& movie, const char* box)
{
    std::vector<uint8_t> bytes = movie;
    // The 32-bit size of an MP4 box stands directly before its type, hence -4.
    MaximizeFieldAfter(bytes, box, -4, 4);
    if (bytes == movie)
        bytes.clear();
    return bytes;
}

// Wraps a read for use in a reader row. The peak is that of the whole process, so memory held
// before the read counts too, and going over the limit ends the process through Insane; a limit of
// 64 is compared as 65536 KB.
std::function<bool(const fs::path& path)> WithinMemory(long megabytes, std::function<bool(const fs::path& path)> read)
{
    return [megabytes, read = std::move(read)](const fs::path& path) {
        const bool result = read(path);
#if !defined(KOBU_SANITIZED)
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        if (usage.ru_maxrss > megabytes * 1024)
            Insane("the read took " + std::to_string(usage.ru_maxrss / 1024) + " MB at its peak, more than " +
                   std::to_string(megabytes));
#else
        (void)megabytes;
#endif
        return result;
    };
}

std::string HostileCase::Name() const
{
    // The variant is added only for damages that occur several times, giving names such as
    // Reader_Cut2 beside Reader_Empty, so the names of one row stay distinct.
    std::string name = reader->name + "_" + DamageName(damage);
    if (damage == HostileDamage::Cut || damage == HostileDamage::ByteFlips)
        name += std::to_string(variant);
    return name;
}

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.Name(); }

std::vector<HostileCase> HostileCases(const std::vector<HostileReader>& readers)
{
    std::vector<HostileCase> out;
    for (const HostileReader& r : readers) {
        // The cases of a row share one copy of it, so they may outlive the vector passed in. A row
        // gives 16 cases, or 15 without maximizeSizeField.
        auto shared = std::make_shared<const HostileReader>(r);
        for (HostileDamage d : {HostileDamage::Valid, HostileDamage::Empty, HostileDamage::OneByte,
                                HostileDamage::Sparse4GiB, HostileDamage::SizeFieldAtMaximum, HostileDamage::Directory,
                                HostileDamage::NoReadPermission, HostileDamage::Fifo})
            if (d != HostileDamage::SizeFieldAtMaximum || r.maximizeSizeField)
                out.push_back({shared, d, 0});
        for (int v = 0; v < kCuts; ++v)
            out.push_back({shared, HostileDamage::Cut, v});
        for (int v = 0; v < kFlipRuns; ++v)
            out.push_back({shared, HostileDamage::ByteFlips, v});
    }
    return out;
}

std::string RunHostileCase(const HostileCase& c)
{
    Folder folder;
    if (folder.Dir().empty())
        return "no temporary folder";
    const fs::path path = folder.Dir() / c.reader->fileName;
    std::string why;
    if (!MakeDamaged(c, path, why))
        return why;

    // The file is made before the fork, with the full rights of the parent; only the read is done
    // by the child.
    const pid_t pid = fork();
    if (pid < 0)
        return "fork failed";
    if (pid == 0) {
        // A read that never ends is stopped by the alarm, and the parent says so.
        signal(SIGALRM, SIG_DFL);
        // The default action was restored first because a child inherits an ignored signal, and
        // the alarm would then pass unnoticed.
        alarm(kHostileSecondsAllowed);
        // The group must change before the user: once root is given up, the process may no longer
        // change its group.
        if (c.damage == HostileDamage::NoReadPermission && geteuid() == 0 &&
            (setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(3);
        // The child leaves by _exit, which runs no destructors, so it does not remove the folder
        // that the parent still owns.
        const bool result = c.reader->read(path);
        // The valid file must give a result; the rest may give either.
        _exit(c.damage == HostileDamage::Valid && !result ? 2 : 0);
    }
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child, whereas the total for all children would keep the
    // highest peak of earlier cases.
    if (wait4(pid, &status, 0, &usage) != pid)
        return "the child was lost";
    // Comes before the exit codes, which mean something only for a child that ended by itself.
    if (WIFSIGNALED(status))
        return WTERMSIG(status) == SIGALRM ? "the read did not end within " + std::to_string(kHostileSecondsAllowed) + " s"
                                           : "the read died of signal " + std::to_string(WTERMSIG(status));
    if (WEXITSTATUS(status) == 2)
        return "the valid file gave no result";
    if (WEXITSTATUS(status) == 4)
        return "the read gave an insane result (see its output)";
    if (WEXITSTATUS(status) != 0)
        return "the read exited with " + std::to_string(WEXITSTATUS(status));
    // Reached only after a normal end, so a crash or a timeout is reported in preference to the
    // memory used.
    if (usage.ru_maxrss > kPeakKilobytesAllowed)
        return "the read took " + std::to_string(usage.ru_maxrss / 1024) + " MB";
    return {};
}

} // namespace testsupport
