// The version information of module files: the system's own version note, the numbers of a shared
// library's file name, and files without either.

#include "crash/WinVer.h"
#include "win32/Kernel.h"
#include "win32/WinError.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace {

// Makes small files in a temporary folder and asks the version functions about each, going through
// size, fill and query as a caller would. Each case has a function that creates its file in the
// shared folder and returns the path to ask about. Note and WriteElfWithNotes lay out the ELF
// bytes by hand, so the note parser meets a complete file without a linker being involved. The
// folder name holds the process id, leftovers are cleared before use, and the test removes the
// folder at its end.
std::filesystem::path TempFolder(const std::string& name)
{
    auto dir = std::filesystem::temp_directory_path() / ("kobu-version-" + name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace

namespace {

// A 64-bit ELF file with one note segment holding the notes given.
void WriteElfWithNotes(const std::filesystem::path& path, const std::vector<std::vector<char>>& notes)
{
    // The notes are joined without gaps. Note has already padded each to four bytes, so the next
    // one starts where the parser looks for it.
    std::vector<char> segment;
    for (const auto& n : notes)
        segment.insert(segment.end(), n.begin(), n.end());
    Elf64_Ehdr eh{};
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = ELFCLASS64;
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    eh.e_type = ET_DYN;
    eh.e_machine = EM_X86_64;
    eh.e_version = EV_CURRENT;
    // The one program header follows the ELF header directly, and the notes follow that: 64 + 56
    // puts them at offset 120.
    eh.e_phoff = sizeof eh;
    eh.e_ehsize = sizeof eh;
    eh.e_phentsize = sizeof(Elf64_Phdr);
    eh.e_phnum = 1;
    Elf64_Phdr ph{};
    ph.p_type = PT_NOTE;
    ph.p_offset = sizeof eh + sizeof ph;
    ph.p_filesz = segment.size();
    ph.p_memsz = segment.size();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&eh), sizeof eh);
    out.write(reinterpret_cast<const char*>(&ph), sizeof ph);
    out.write(segment.data(), static_cast<std::streamsize>(segment.size()));
}

// Builds one note: three 4-byte sizes and type, the owner, then the words. For "KOBU" with four
// words that is 12 + 8 + 8 = 28 bytes.
std::vector<char> Note(const char* owner, uint32_t type, std::vector<uint16_t> words)
{
    // The closing zero counts as part of the name, so "KOBU" has size 5, which the parser
    // compares.
    const uint32_t nameSize = static_cast<uint32_t>(std::strlen(owner) + 1);
    const uint32_t descSize = static_cast<uint32_t>(words.size() * 2);
    // Filled with zeros so that the padding after name and words is defined.
    std::vector<char> n(12 + ((nameSize + 3) & ~3u) + ((descSize + 3) & ~3u), 0);
    std::memcpy(n.data(), &nameSize, 4);
    std::memcpy(n.data() + 4, &descSize, 4);
    std::memcpy(n.data() + 8, &type, 4);
    std::memcpy(n.data() + 12, owner, nameSize);
    std::memcpy(n.data() + 12 + ((nameSize + 3) & ~3u), words.data(), descSize);
    return n;
}

// One file and the answer expected for it; ms and ls are not looked at when hasVersion is false.
struct VersionCase {
    const char* name;
    // Gets the folder and returns the path to query, which may be a link to the file it made.
    std::function<std::filesystem::path(const std::filesystem::path&)> make;
    bool hasVersion;
    DWORD ms;
    DWORD ls;
};

} // namespace

TEST(FileVersion, ComesFromTheNoteOrTheLibrarysNumberedName)
{
    const auto dir = TempFolder("version");
    // In the first case the GNU note takes 12 + 4 + 20 = 36 bytes, so the parser must step over it
    // to find the right one. The second has the right type and words and differs in the owner
    // alone. In the third, 59, 37 and 100 are 0x3B, 0x25 and 0x64.
    const VersionCase cases[] = {
        {"own note after another note",
         [](const auto& d) {
             const auto p = d / "program";
             WriteElfWithNotes(p, {Note("GNU", 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), Note("KOBU", 1, {7, 5, 11, 2})});
             return p;
         },
         true, 0x00070005, 0x000B0002},
        {"note of another owner only",
         [](const auto& d) {
             const auto p = d / "other";
             WriteElfWithNotes(p, {Note("GNU", 1, {7, 5, 11, 2})});
             return p;
         },
         false, 0, 0},
        {"numbered library name reached through a link",
         [](const auto& d) {
             std::ofstream(d / "libfoo.so.59.37.100") << "x";
             std::filesystem::create_symlink(d / "libfoo.so.59.37.100", d / "libfoo.so.59");
             return d / "libfoo.so.59";
         },
         true, 0x003B0025, 0x00640000},
        {"library without numbers",
         [](const auto& d) {
             std::ofstream(d / "libbar.so") << "x";
             return d / "libbar.so";
         },
         false, 0, 0},
        {"name with blanks and no version",
         [](const auto& d) {
             std::ofstream(d / "lib crash probe.so") << "x";
             return d / "lib crash probe.so";
         },
         false, 0, 0},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.make(dir).string();
        // Starts at 1 so that the reset to 0 can be seen, also for files without a version.
        DWORD handle = 1;
        const DWORD size = GetFileVersionInfoSize(path.c_str(), &handle);
        EXPECT_EQ(handle, 0u);
        if (!c.hasVersion) {
            EXPECT_EQ(size, 0u);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
            continue;
        }
        ASSERT_GT(size, 0u);
        // Exactly the reported size, which must be enough; one byte less is refused further down.
        std::vector<char> data(size);
        ASSERT_TRUE(GetFileVersionInfo(path.c_str(), 0, size, data.data()));
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValue(data.data(), "\\", reinterpret_cast<LPVOID*>(&fixed), &length));
        EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
        EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
        EXPECT_EQ(fixed->dwFileVersionMS, c.ms);
        EXPECT_EQ(fixed->dwFileVersionLS, c.ls);
        // Only the root block exists, so a string table query has to fail even on a good buffer.
        EXPECT_FALSE(VerQueryValue(data.data(), "\\StringFileInfo", reinterpret_cast<LPVOID*>(&fixed), &length));
        EXPECT_FALSE(GetFileVersionInfo(path.c_str(), 0, size - 1, data.data()));
    }
    // A null handle is allowed, and a missing file gives another error than a file without a
    // version.
    EXPECT_EQ(GetFileVersionInfoSize((dir / "missing").c_str(), nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    std::filesystem::remove_all(dir);
}
