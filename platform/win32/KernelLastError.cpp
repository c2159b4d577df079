// The thread's last error, the platform's codes for errno values, and the errno behind a code, so
// that a failure of a system call is told in this system's words.

#include "win32/KernelInternal.h"

#include <cerrno>
#include <cstring>

namespace kobu::kernel {

namespace {

thread_local DWORD t_lastError = 0;
// The errno the last error was made from (0: none), and the newest errno made into a code that
// has not become the last error yet (a code handed on as an HRESULT, or about to be set).
thread_local int t_lastErrno = 0;
thread_local DWORD t_madeCode = 0;
thread_local int t_madeErrno = 0;

void SetError(DWORD error)
{
    t_lastError = error;
    t_lastErrno = error != ERROR_SUCCESS && error == t_madeCode ? t_madeErrno : 0;
    t_madeCode = 0;
    t_madeErrno = 0;
}

struct UsualErrno {
    DWORD code;
    int err;
};

// The errno that gives each code of a file-system condition. Codes that the platform also gives
// for its own reasons (a bad parameter or handle, a sharing conflict) are left out: they are told
// by errno only when one made them.
constexpr UsualErrno kUsualErrnos[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_OUTOFMEMORY, ENOMEM},
    {ERROR_NOT_SAME_DEVICE, EXDEV},
    {ERROR_WRITE_PROTECT, EROFS},
    {ERROR_SEEK, ESPIPE},
    {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {ERROR_FILE_EXISTS, EEXIST},
    {ERROR_BROKEN_PIPE, EPIPE},
    {ERROR_BUFFER_OVERFLOW, ENAMETOOLONG},
    {ERROR_DISK_FULL, ENOSPC},
    {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
    {ERROR_ALREADY_EXISTS, EEXIST},
    {ERROR_BAD_EXE_FORMAT, ENOEXEC},
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    {ERROR_FILE_TOO_LARGE, EFBIG},
    {ERROR_IO_DEVICE, EIO},
    {ERROR_CANT_RESOLVE_FILENAME, ELOOP},
};

} // namespace

BOOL Fail(DWORD error)
{
    SetError(error);
    return FALSE;
}

BOOL FailErrno()
{
    return Fail(KobuWin32ErrorFromErrno(errno));
}

} // namespace kobu::kernel

DWORD GetLastError() { return kobu::kernel::t_lastError; }
void SetLastError(DWORD error) { kobu::kernel::SetError(error); }

DWORD KobuWin32ErrorFromErrno(int err)
{
    DWORD code = ERROR_GEN_FAILURE;
    switch (err) {
    case 0: code = ERROR_SUCCESS; break;
    case ENOENT: code = ERROR_FILE_NOT_FOUND; break;
    case ENOTDIR: code = ERROR_PATH_NOT_FOUND; break;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: code = ERROR_ACCESS_DENIED; break;
    case EEXIST: code = ERROR_FILE_EXISTS; break;
    case EBADF: code = ERROR_INVALID_HANDLE; break;
    case ENOMEM: code = ERROR_NOT_ENOUGH_MEMORY; break;
    case EMFILE:
    case ENFILE: code = ERROR_TOO_MANY_OPEN_FILES; break;
    case ENOSPC:
    case EDQUOT: code = ERROR_DISK_FULL; break;
    case EFBIG: code = ERROR_FILE_TOO_LARGE; break;
    case EINVAL: code = ERROR_INVALID_PARAMETER; break;
    case ENAMETOOLONG: code = ERROR_FILENAME_EXCED_RANGE; break;
    case ENOTEMPTY: code = ERROR_DIR_NOT_EMPTY; break;
    case EBUSY: code = ERROR_BUSY; break;
    case EXDEV: code = ERROR_NOT_SAME_DEVICE; break;
    case EIO: code = ERROR_IO_DEVICE; break;
    case EPIPE: code = ERROR_BROKEN_PIPE; break;
    case ESPIPE: code = ERROR_SEEK; break;
    case ELOOP: code = ERROR_CANT_RESOLVE_FILENAME; break;
    case ENOEXEC: code = ERROR_BAD_EXE_FORMAT; break;
    case ESRCH: code = ERROR_INVALID_PARAMETER; break;
    case ECHILD: code = ERROR_INVALID_HANDLE; break;
    case ETIMEDOUT: code = ERROR_TIMEOUT; break;
    case EAGAIN: code = ERROR_NOT_ENOUGH_MEMORY; break;
    case ENOSYS: code = ERROR_CALL_NOT_IMPLEMENTED; break;
    case EOPNOTSUPP: code = ERROR_NOT_SUPPORTED; break;
    case EFAULT: code = ERROR_NOACCESS; break;
    case ETXTBSY: code = ERROR_SHARING_VIOLATION; break;
    default: break;
    }
    kobu::kernel::t_madeCode = code;
    kobu::kernel::t_madeErrno = err;
    return code;
}

int KobuErrnoOfError(DWORD code)
{
    using namespace kobu::kernel;
    if ((code & 0xFFFF0000u) == 0x80070000u)
        code &= 0xFFFFu;
    if (code == ERROR_SUCCESS)
        return 0;
    if (code == t_lastError && t_lastErrno != 0)
        return t_lastErrno;
    if (code == t_madeCode && t_madeErrno != 0)
        return t_madeErrno;
    for (const UsualErrno& u : kUsualErrnos)
        if (u.code == code)
            return u.err;
    return 0;
}

std::string KobuErrnoText(int err)
{
    char buffer[256];
    return strerror_r(err, buffer, sizeof buffer);
}
