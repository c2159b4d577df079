// Version information of module files: the system's own ELF note, else the shared library's
// numbered file name.

#include "crash/WinVer.h"

#include "win32/Kernel.h"
#include "win32/WinError.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Turns a module path into four 16-bit version numbers and serves them through three calls: ask
// for the size, fill a buffer, query the buffer. VersionOf does the lookup, and both the size call
// and the fill call run it afresh, so nothing is kept between them. The filled buffer is a
// VersionBlock, and its leading magic is how VerQueryValue recognises it. The query hands back a
// pointer into the caller's buffer, which must therefore outlive that pointer.
constexpr DWORD kBlockMagic = 0x5245564Bu;   // "KVER"

struct VersionBlock {
    DWORD magic;
    VS_FIXEDFILEINFO fixed;
};

// The zeros stand for numbers a file name leaves out: "libfoo.so.59" gives 59.0.0.0.
struct Parts {
    WORD v[4] = {0, 0, 0, 0};
};

// A short read counts as a failure, so a header cut off by the end of the file is not used half
// filled.
bool ReadAt(int fd, void* out, size_t size, off_t offset)
{
    return ::pread(fd, out, size, offset) == static_cast<ssize_t>(size);
}

bool FromNote(const char* path, Parts& parts)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool found = false;
    Elf64_Ehdr eh;
    // The entry size has to match because the loop steps through the table by sizeof ph.
    if (ReadAt(fd, &eh, sizeof eh, 0) && std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 &&
        eh.e_ident[EI_CLASS] == ELFCLASS64 && eh.e_phentsize == sizeof(Elf64_Phdr)) {
        for (int i = 0; i < eh.e_phnum && !found; ++i) {
            Elf64_Phdr ph;
            if (!ReadAt(fd, &ph, sizeof ph, static_cast<off_t>(eh.e_phoff + i * sizeof ph)))
                break;
            // The limit is the size of the buffer below; a larger note segment is passed over, not
            // read in part.
            if (ph.p_type != PT_NOTE || ph.p_filesz > 16384)
                continue;
            char notes[16384];
            if (!ReadAt(fd, notes, ph.p_filesz, static_cast<off_t>(ph.p_offset)))
                continue;
            size_t at = 0;
            while (at + sizeof(Elf64_Nhdr) <= ph.p_filesz) {
                Elf64_Nhdr nh;
                std::memcpy(&nh, notes + at, sizeof nh);
                const size_t name = at + sizeof nh;
                // Name and descriptor are each padded to four bytes. For "KOBU" n_namesz is 5 and
                // takes 8, so the descriptor starts 12 + 8 = 20 bytes into the note.
                const size_t desc = name + ((nh.n_namesz + 3) & ~3u);
                const size_t next = desc + ((nh.n_descsz + 3) & ~3u);
                if (next > ph.p_filesz)
                    break;
                // The sizeof of the owner counts its closing zero, as n_namesz does. A descriptor
                // longer than the four parts is accepted and its tail ignored.
                if (nh.n_type == kKobuVersionNoteType && nh.n_namesz == sizeof kKobuVersionNoteOwner &&
                    std::memcmp(notes + name, kKobuVersionNoteOwner, sizeof kKobuVersionNoteOwner) == 0 &&
                    nh.n_descsz >= sizeof parts.v) {
                    std::memcpy(parts.v, notes + desc, sizeof parts.v);
                    found = true;
                    break;
                }
                at = next;
            }
        }
    }
    ::close(fd);
    return found;
}

// "name.so.59.37.100" of the file the path leads to.
bool FromFileName(const char* path, Parts& parts)
{
    char real[PATH_MAX];
    // Links are resolved first, since a link such as "libfoo.so.59" carries fewer numbers than the
    // file behind it.
    if (!::realpath(path, real))
        return false;
    const char* name = std::strrchr(real, '/');
    name = name ? name + 1 : real;
    const char* so = std::strstr(name, ".so.");
    if (!so)
        return false;
    const char* p = so + 4;
    int count = 0;
    while (count < 4 && *p >= '0' && *p <= '9') {
        unsigned long value = 0;
        while (*p >= '0' && *p <= '9') {
            // Clamping at each digit keeps a long run from overflowing: "70000" goes 7, 70, 700,
            // 7000, then 65535.
            value = std::min<unsigned long>(value * 10 + static_cast<unsigned long>(*p - '0'), 0xFFFF);
            ++p;
        }
        parts.v[count++] = static_cast<WORD>(value);
        if (*p == '.')
            ++p;
        else
            break;
    }
    // The name must be used up: a fifth number or a letter, as in "libx.so.1a", means no version.
    return count > 0 && *p == '\0';
}

// The note wins over the name. FromNote writes parts only on a match, so FromFileName starts from
// zeros.
bool VersionOf(const char* path, Parts& parts)
{
    return FromNote(path, parts) || FromFileName(path, parts);
}

} // namespace

DWORD GetFileVersionInfoSize(LPCTSTR fileName, LPDWORD handle)
{
    if (handle)
        *handle = 0;
    if (!fileName || !*fileName)
        return SetLastError(ERROR_INVALID_PARAMETER), 0;
    // Tells a missing or unreadable file apart from one that merely has no version.
    if (::access(fileName, R_OK) != 0)
        return SetLastError(ERROR_FILE_NOT_FOUND), 0;
    Parts parts;
    if (!VersionOf(fileName, parts))
        return SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND), 0;
    SetLastError(ERROR_SUCCESS);
    return sizeof(VersionBlock);
}

BOOL GetFileVersionInfo(LPCTSTR fileName, DWORD /*handle*/, DWORD len, LPVOID data)
{
    if (!fileName || !data)
        return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    Parts parts;
    if (!VersionOf(fileName, parts))
        return SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND), FALSE;
    // Checked after the lookup, so a file without a version reports that even when the buffer is
    // too small.
    if (len < sizeof(VersionBlock))
        return SetLastError(ERROR_INSUFFICIENT_BUFFER), FALSE;
    // Zeroed so that the flags, type and date fields left unset below read as 0.
    VersionBlock block{};
    block.magic = kBlockMagic;
    block.fixed.dwSignature = VS_FFI_SIGNATURE;
    block.fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
    block.fixed.dwFileVersionMS = static_cast<DWORD>(parts.v[0]) << 16 | parts.v[1];
    block.fixed.dwFileVersionLS = static_cast<DWORD>(parts.v[2]) << 16 | parts.v[3];
    block.fixed.dwProductVersionMS = block.fixed.dwFileVersionMS;
    block.fixed.dwProductVersionLS = block.fixed.dwFileVersionLS;
    std::memcpy(data, &block, sizeof block);
    return TRUE;
}

BOOL VerQueryValue(LPCVOID block, LPCTSTR subBlock, LPVOID* buffer, PUINT len)
{
    if (!block || !subBlock || !buffer)
        return FALSE;
    const auto* b = static_cast<const VersionBlock*>(block);
    if (b->magic != kBlockMagic || std::strcmp(subBlock, "\\") != 0)
        return FALSE;
    *buffer = const_cast<VS_FIXEDFILEINFO*>(&b->fixed);
    if (len)
        *len = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
}
