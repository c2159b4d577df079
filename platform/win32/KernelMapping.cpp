// File mappings: memfds (page-file backed) or the file's own fd, mapped with mmap.

#include "win32/KernelInternal.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds the platform's file mappings on mmap. CreateFileMapping turns a file handle or
// INVALID_HANDLE_VALUE into an fd wrapped as a Mapping handle, and MapViewOfFile maps a range of
// that fd. munmap needs a length, which the platform's unmap call does not pass, so the length of
// each view is kept in g_views under g_viewLock. UnmapViewOfFile accepts just the base address of
// a view, while FlushViewOfFile takes an address inside one.
std::mutex g_viewLock;
std::map<uintptr_t, size_t> g_views; // base address -> length

} // namespace

using namespace kobu::kernel;

HANDLE CreateFileMapping(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD maximumSizeHigh,
                         DWORD maximumSizeLow, LPCTSTR /*name*/)
{
    const bool inherit = sa && sa->bInheritHandle;
    const uint64_t maximum = (uint64_t{maximumSizeHigh} << 32) | maximumSizeLow;
    // Only the low byte tells the page access; higher bits, such as the SEC_ flags, are dropped
    // without an error.
    const DWORD access = protect & 0xFF;
    const bool writable = access == PAGE_READWRITE || access == PAGE_EXECUTE_READWRITE || access == PAGE_WRITECOPY ||
                          access == 0x80 /* PAGE_EXECUTE_WRITECOPY */;
    if (access != PAGE_READONLY && access != PAGE_READWRITE && access != PAGE_WRITECOPY &&
        access != PAGE_EXECUTE_READ && access != PAGE_EXECUTE_READWRITE && access != 0x80)
        return Fail(ERROR_INVALID_PARAMETER), nullptr;
    int fd;
    if (file == INVALID_HANDLE_VALUE) {
        if (maximum == 0)
            return Fail(ERROR_INVALID_PARAMETER), nullptr;
        fd = ::memfd_create("kobu-mapping", inherit ? 0 : MFD_CLOEXEC);
        if (fd < 0)
            return FailErrno(), nullptr;
        // A new memfd is empty and MapViewOfFile takes its limit from the fd's size, so the
        // maximum must become the size here.
        if (::ftruncate(fd, static_cast<off_t>(maximum)) != 0) {
            ::close(fd);
            return Fail(ERROR_NOT_ENOUGH_MEMORY), nullptr;
        }
    } else {
        Kind kind;
        int source;
        if (!DecodeHandle(file, &kind, &source) || kind != Kind::File)
            return Fail(ERROR_INVALID_HANDLE), nullptr;
        struct stat st;
        if (::fstat(source, &st) != 0)
            return FailErrno(), nullptr;
        if (maximum == 0 && st.st_size == 0)
            return Fail(ERROR_FILE_INVALID), nullptr;
        // A maximum past the end grows the file itself: asking 8192 of a 5000-byte file leaves it
        // 8192 bytes long. Without write access that is refused.
        if (maximum > static_cast<uint64_t>(st.st_size)) {
            if (!writable)
                return Fail(ERROR_NOT_ENOUGH_MEMORY), nullptr;
            // ftruncate gives EBADF or EINVAL for an fd that is not open for writing, hence access
            // denied for both.
            if (::ftruncate(source, static_cast<off_t>(maximum)) != 0)
                return Fail(errno == EBADF || errno == EINVAL ? ERROR_ACCESS_DENIED : KobuWin32ErrorFromErrno(errno)),
                       nullptr;
        }
        // The mapping gets its own fd, so it stays usable after the caller closes the file handle.
        fd = DupFd(source, inherit);
        if (fd < 0)
            return FailErrno(), nullptr;
    }
    // Callers test for ERROR_ALREADY_EXISTS even after a success, so an older code must not
    // remain.
    SetLastError(ERROR_SUCCESS);
    return MakeHandle(Kind::Mapping, fd);
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD fileOffsetHigh, DWORD fileOffsetLow,
                     SIZE_T numberOfBytesToMap)
{
    Kind kind;
    int fd;
    if (!DecodeHandle(mapping, &kind, &fd) || kind != Kind::Mapping)
        return Fail(ERROR_INVALID_HANDLE), nullptr;
    const uint64_t offset = (uint64_t{fileOffsetHigh} << 32) | fileOffsetLow;
    if (offset % static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)) != 0)
        return Fail(ERROR_MAPPED_ALIGNMENT), nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return FailErrno(), nullptr;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (offset >= size && !(offset == 0 && size == 0))
        return Fail(ERROR_ACCESS_DENIED), nullptr;
    // Zero bytes means everything from the offset on: with size 10000 and offset 4096 the view is
    // 5904 bytes long.
    const uint64_t length = numberOfBytesToMap ? numberOfBytesToMap : size - offset;
    if (length == 0 || offset + length > size)
        return Fail(ERROR_ACCESS_DENIED), nullptr;
    int prot = PROT_READ;
    int flags = MAP_SHARED;
    // FILE_MAP_COPY alone asks for a private copy; its bit is also part of FILE_MAP_ALL_ACCESS.
    if ((desiredAccess & ~FILE_MAP_EXECUTE) == FILE_MAP_COPY) {
        prot |= PROT_WRITE;
        flags = MAP_PRIVATE;
    } else if (desiredAccess & FILE_MAP_WRITE) {
        prot |= PROT_WRITE;
    }
    if (desiredAccess & FILE_MAP_EXECUTE)
        prot |= PROT_EXEC;
    void* p = ::mmap(nullptr, length, prot, flags, fd, static_cast<off_t>(offset));
    if (p == MAP_FAILED)
        return Fail(errno == EACCES ? ERROR_ACCESS_DENIED : KobuWin32ErrorFromErrno(errno)), nullptr;
    std::lock_guard<std::mutex> g(g_viewLock);
    // The view no longer depends on the fd once mmap has returned, so the mapping handle may be
    // closed before the view is unmapped.
    g_views[reinterpret_cast<uintptr_t>(p)] = length;
    return p;
}

BOOL UnmapViewOfFile(LPCVOID baseAddress)
{
    size_t length;
    {
        std::lock_guard<std::mutex> g(g_viewLock);
        auto it = g_views.find(reinterpret_cast<uintptr_t>(baseAddress));
        if (it == g_views.end())
            return Fail(ERROR_INVALID_ADDRESS);
        length = it->second;
        // The entry goes before munmap frees the range. In the other order another thread could be
        // given the same address and register it, and its new entry would be erased here.
        g_views.erase(it);
    }
    ::munmap(const_cast<void*>(baseAddress), length);
    return TRUE;
}

BOOL FlushViewOfFile(LPCVOID baseAddress, SIZE_T numberOfBytesToFlush)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(baseAddress);
    uintptr_t base = 0;
    size_t length = 0;
    {
        std::lock_guard<std::mutex> g(g_viewLock);
        // Finds the first view that starts beyond the address; the one before it is the only view
        // that can hold the address.
        auto it = g_views.upper_bound(address);
        if (it == g_views.begin())
            return Fail(ERROR_INVALID_ADDRESS);
        --it;
        if (address >= it->first + it->second)
            return Fail(ERROR_INVALID_ADDRESS);
        base = it->first;
        length = it->second;
    }
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    // msync needs a page-aligned start. With 4096-byte pages, 0x20 bytes at 0x5010 give start
    // 0x5000 and end 0x5030. A count of zero flushes to the end of the view.
    const uintptr_t start = address & ~(page - 1);
    const uintptr_t end = numberOfBytesToFlush ? address + numberOfBytesToFlush : base + length;
    if (::msync(reinterpret_cast<void*>(start), end - start, MS_SYNC) != 0)
        return FailErrno();
    return TRUE;
}
