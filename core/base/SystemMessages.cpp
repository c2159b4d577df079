#include "core/base/SystemMessages.h"

#include <algorithm>
#include <iterator>

namespace {

struct Message {
    uint32_t code;
    const char* text;
};

// Sorted by code.
constexpr Message kWin32Messages[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {11, "An attempt was made to load a program with an incorrect format."},
    {12, "The access code is invalid."},
    {13, "The data is invalid."},
    {14, "Not enough memory resources are available to complete this operation."},
    {15, "The system cannot find the drive specified."},
    {17, "The system cannot move the file to a different disk drive."},
    {18, "There are no more files."},
    {19, "The media is write protected."},
    {21, "The device is not ready."},
    {23, "Data error (cyclic redundancy check)."},
    {24, "The program issued a command but the command length is incorrect."},
    {25, "The drive cannot locate a specific area or track on the disk."},
    {27, "The drive cannot find the sector requested."},
    {29, "The system cannot write to the specified device."},
    {30, "The system cannot read from the specified device."},
    {31, "A device attached to the system is not functioning."},
    {32, "The process cannot access the file because it is being used by another process."},
    {33, "The process cannot access the file because another process has locked a portion of the file."},
    {38, "Reached the end of the file."},
    {39, "The disk is full."},
    {50, "The request is not supported."},
    {80, "The file exists."},
    {82, "The directory or file cannot be created."},
    {87, "The parameter is incorrect."},
    {109, "The pipe has been ended."},
    {110, "The system cannot open the device or file specified."},
    {111, "The file name is too long."},
    {112, "There is not enough space on the disk."},
    {120, "This function is not supported on this system."},
    {121, "The semaphore timeout period has expired."},
    {122, "The data area passed to a system call is too small."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {126, "The specified module could not be found."},
    {127, "The specified procedure could not be found."},
    {131, "An attempt was made to move the file pointer before the beginning of the file."},
    {145, "The directory is not empty."},
    {161, "The specified path is invalid."},
    {170, "The requested resource is in use."},
    {183, "Cannot create a file when that file already exists."},
    {193, "%1 is not a valid Win32 application."},
    {203, "The system could not find the environment option that was entered."},
    {206, "The filename or extension is too long."},
    {223, "The file size exceeds the limit allowed and cannot be saved."},
    {234, "More data is available."},
    {258, "The wait operation timed out."},
    {259, "No more data is available."},
    {267, "The directory name is invalid."},
    {288, "Attempt to release mutex not owned by caller."},
    {298, "Too many posts were made to a semaphore."},
    {299, "Only part of a ReadProcessMemory or WriteProcessMemory request was completed."},
    {534, "Arithmetic result exceeded 32 bits."},
    {997, "Overlapped I/O operation is in progress."},
    {998, "Invalid access to memory location."},
    {1006, "The volume for a file has been externally altered so that the opened file is no longer valid."},
    {1013, "The configuration registry key could not be written."},
    {1223, "The operation was canceled by the user."},
    {1314, "A required privilege is not held by the client."},
    {1400, "Invalid window handle."},
    {1410, "Class already exists."},
    {1460, "This operation returned because the timeout period expired."},
    {1617, "The device has been removed."},
    {1785, "The disk media is not recognized. It may not be formatted."},
};

// The general COM codes, sorted by code.
constexpr Message kComMessages[] = {
    {0x8000000Au, "The data necessary to complete this operation is not yet available."},
    {0x8000000Bu, "The operation attempted to access data outside the valid range"},
    {0x80004001u, "Not implemented"},
    {0x80004002u, "No such interface supported"},
    {0x80004003u, "Invalid pointer"},
    {0x80004004u, "Operation aborted"},
    {0x80004005u, "Unspecified error"},
    {0x8000FFFFu, "Catastrophic failure"},
    {0x80010106u, "Cannot change thread mode after it is set."},
    {0x80020005u, "Type mismatch."},
    {0x80020008u, "Bad variable type."},
    {0x8002000Au, "Out of present range."},
    {0x80030001u, "Unable to perform requested operation."},
    {0x80030005u, "Access Denied."},
    {0x80030009u, "Invalid pointer error."},
    {0x80030070u, "There is insufficient disk space to complete operation."},
    {0x80040110u, "Class does not support aggregation (or class object is remote)"},
    {0x80040111u, "ClassFactory cannot supply requested class"},
    {0x80040150u, "Could not read key from registry"},
    {0x80040154u, "Class not registered"},
    {0x800401F0u, "CoInitialize has not been called."},
    {0x800401F3u, "Invalid class string"},
};

constexpr bool BySortedCode(const Message& a, const Message& b) { return a.code < b.code; }
static_assert(std::is_sorted(std::begin(kWin32Messages), std::end(kWin32Messages), BySortedCode));
static_assert(std::is_sorted(std::begin(kComMessages), std::end(kComMessages), BySortedCode));

template <size_t N>
const char* Find(const Message (&table)[N], uint32_t code)
{
    const auto it = std::lower_bound(std::begin(table), std::end(table), code,
                                     [](const Message& m, uint32_t c) { return m.code < c; });
    return it != std::end(table) && it->code == code ? it->text : nullptr;
}

} // namespace

bool LookupSystemMessage(uint32_t code, std::string& text)
{
    const char* found = nullptr;
    if ((code & 0xFFFF0000u) == 0x80070000u)
        found = Find(kWin32Messages, code & 0xFFFFu);
    else if (code < 0x10000u)
        found = Find(kWin32Messages, code);
    else
        found = Find(kComMessages, code);
    if (!found)
        return false;
    text = found;
    text += "\r\n";
    return true;
}

bool LookupMediaErrorText(HRESULT, std::string&)
{
    return false;
}
