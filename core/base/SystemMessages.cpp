/*
 * Turns an error code into text by binary search in constant tables sorted by code.
 * LookupSystemMessage asks first for an errno that matches a Win32 error and uses its text; only
 * without one does it choose between the Win32 and the COM table by the code's upper half.
 * LookupMediaErrorText searches the media table alone. Both go through Find, which relies on the
 * order that the static_asserts check when the program is built. Neither keeps any state, and both
 * leave the caller's string untouched when they return false.
 */
#include "core/base/SystemMessages.h"

#include "win32/Kernel.h"

#include <algorithm>
#include <iterator>

namespace {

// One row of a table. In kWin32Messages the code is the bare error number, such as 87; in the
// other two tables it is the whole 32-bit HRESULT, such as 0x80004005. A row entered in the wrong
// form would never be found by the lookups.
struct Message {
    // Unsigned, so that codes with the top bit set sort above the small ones instead of counting
    // as negative.
    uint32_t code;
    // Stored without a line end, because LookupSystemMessage adds one and LookupMediaErrorText
    // adds none.
    const char* text;
};

// Sorted by code. The codes a failing system call gives are told by its errno instead.
constexpr Message kWin32Messages[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {6, "The handle is invalid."},
    {11, "An attempt was made to load a program with an incorrect format."},
    {12, "The access code is invalid."},
    {13, "The data is invalid."},
    {15, "The system cannot find the drive specified."},
    {18, "There are no more files."},
    {21, "The device is not ready."},
    {23, "Data error (cyclic redundancy check)."},
    {24, "The program issued a command but the command length is incorrect."},
    {27, "The drive cannot find the sector requested."},
    {29, "The system cannot write to the specified device."},
    {30, "The system cannot read from the specified device."},
    {31, "A device attached to the system is not functioning."},
    {32, "The process cannot access the file because it is being used by another process."},
    {33, "The process cannot access the file because another process has locked a portion of the file."},
    {38, "Reached the end of the file."},
    {50, "The request is not supported."},
    {82, "The directory or file cannot be created."},
    {87, "The parameter is incorrect."},
    {110, "The system cannot open the device or file specified."},
    {120, "This function is not supported on this system."},
    {121, "The semaphore timeout period has expired."},
    {122, "The data area passed to a system call is too small."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {126, "The specified module could not be found."},
    {127, "The specified procedure could not be found."},
    {131, "An attempt was made to move the file pointer before the beginning of the file."},
    {161, "The specified path is invalid."},
    {170, "The requested resource is in use."},
    {203, "The system could not find the environment option that was entered."},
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

// The media-graph layer's failures, in words a user can act on: a bare code tells them nothing.
constexpr Message kMediaGraphMessages[] = {
    {0x80040200u, "The media type is not valid."},
    {0x80040201u, "The media subtype is not valid."},
    {0x80040202u, "This object can only be created as part of another object."},
    {0x80040203u, "The list of items changed while it was being read."},
    {0x80040204u, "One of the pins is already connected."},
    {0x80040205u, "The operation cannot be done while the filter is active."},
    {0x80040206u, "One of the pins offers no media types."},
    {0x80040207u, "The two pins have no media type in common."},
    {0x80040208u, "Two pins of the same direction cannot be connected."},
    {0x80040209u, "The operation needs a connected pin."},
    {0x8004020Au, "No sample buffer allocator is available."},
    {0x8004020Bu, "A run-time error occurred in the media pipeline."},
    {0x8004020Cu, "No buffer space has been set."},
    {0x8004020Du, "The buffer is not big enough."},
    {0x8004020Eu, "The buffer alignment is not valid."},
    {0x8004020Fu, "The allocator cannot be changed after it has been committed."},
    {0x80040210u, "One or more buffers are still in use."},
    {0x80040211u, "The allocator is not committed, so no samples can be taken."},
    {0x80040212u, "The buffer size has not been set."},
    {0x80040213u, "No reference clock is available."},
    {0x80040214u, "No event sink has been set."},
    {0x80040215u, "A required interface is not supported."},
    {0x80040216u, "An object or name was not found."},
    {0x80040217u, "No combination of filters could be found to connect the pins."},
    {0x80040218u, "No combination of filters could be found to play the stream."},
    {0x80040219u, "The media format could not be changed."},
    {0x8004021Au, "No colour key has been set."},
    {0x8004021Bu, "The connection does not carry an overlay."},
    {0x8004021Cu, "The connection does not carry samples."},
    {0x8004021Du, "A palette is set on this connection."},
    {0x8004021Eu, "A colour key is set on this connection."},
    {0x8004021Fu, "No colour key is available."},
    {0x80040220u, "No palette is available."},
    {0x80040221u, "The display has no palette."},
    {0x80040222u, "Too many colours for the current display settings."},
    {0x80040223u, "The state changed while waiting for the operation."},
    {0x80040224u, "The operation needs the media pipeline to be stopped first."},
    {0x80040225u, "The operation needs the media pipeline to be paused first."},
    {0x80040226u, "The operation needs the media pipeline to be running first."},
    {0x80040227u, "The operation cannot be done in the current state."},
    {0x80040228u, "The start time is after the end time."},
    {0x80040229u, "The rectangle is not valid."},
    {0x8004022Au, "The media type of the stream is not accepted by the next step of the job."},
    {0x8004022Bu, "A sample was rejected."},
    {0x8004022Cu, "A sample was rejected after the end of the stream."},
    {0x8004022Du, "An object with this name is already present."},
    {0x8004022Eu, "The operation timed out."},
    {0x8004022Fu, "The file is damaged or its format is not valid."},
    {0x80040230u, "The list has no more items."},
    {0x80040231u, "The connections would form a loop."},
    {0x80040232u, "Saving is not allowed in the current state."},
    {0x80040233u, "The sample time has already passed."},
    {0x80040234u, "The stream has already been cancelled."},
    {0x80040235u, "The saved media pipeline is damaged."},
    {0x80040236u, "An advise link is already set."},
    {0x80040238u, "No full-screen display mode is available."},
    {0x80040239u, "No advise link is set."},
    {0x8004023Au, "Full-screen display is not available."},
    {0x8004023Bu, "The operation cannot be done in full-screen display."},
    {0x80040240u, "The file is not of a type that can be read."},
    {0x80040241u, "The reader for this file could not be loaded."},
    {0x80040243u, "The file is shorter than its header says: it may be cut off or damaged."},
    {0x80040244u, "The file's version is not supported."},
    {0x80040247u, "The class identifier is not valid."},
    {0x80040248u, "The media type is not valid for this file."},
    {0x80040249u, "The sample has no time stamp."},
    {0x80040251u, "The sample has no media time."},
    {0x80040252u, "No time format has been set."},
    {0x80040253u, "The audio device supports mono sound only."},
    {0x80040255u, "No decoder is installed for this video or sound format."},
    {0x80040256u, "No sound device is available."},
    {0x80040259u, "The RPZA video format is not supported."},
    {0x8004025Bu, "The processor is not suitable for this decoder."},
    {0x8004025Cu, "The sound format of the file is not supported."},
    {0x8004025Du, "The video format of the file is not supported."},
    {0x8004025Eu, "The MPEG stream is not a constrained stream."},
    {0x8004025Fu, "The object is not part of a media pipeline."},
    {0x80040261u, "The object has no time format."},
    {0x80040262u, "The object is read-only."},
    {0x80040264u, "The stream ran out of data."},
    {0x80040265u, "The stream's format is not supported."},
    {0x80040266u, "The pin has no transport interface."},
    {0x80040269u, "The Video CD is damaged or cannot be read."},
    {0x80040271u, "Not enough video memory is available."},
    {0x80040272u, "The video port connection could not be negotiated."},
    {0x80040273u, "The display cannot do what is needed."},
    {0x80040274u, "No video port hardware is available."},
    {0x80040275u, "No capture hardware is available."},
    {0x8004028Eu, "Stepping frame by frame is not supported here."},
    {0x800403F2u, "The registry key is not valid."},
};

// Used by the checks below, and constexpr so that they can run while compiling. Find has a
// comparison of its own, since it compares a row with a bare code; both must keep the same
// ascending unsigned order.
constexpr bool BySortedCode(const Message& a, const Message& b) { return a.code < b.code; }
// A row in the wrong place stops the build here; otherwise the binary search could miss codes that
// are in the table. Two rows with the same code would still pass, since equal neighbours count as
// sorted, and Find would then answer with the first of them.
static_assert(std::is_sorted(std::begin(kWin32Messages), std::end(kWin32Messages), BySortedCode));
static_assert(std::is_sorted(std::begin(kComMessages), std::end(kComMessages), BySortedCode));
// The codes here start at 0x80040200, above the last one of kComMessages, 0x800401F3, so no code
// has a text in both tables. A new row should keep it that way, or the text shown would depend on
// which lookup is asked first.
static_assert(std::is_sorted(std::begin(kMediaGraphMessages), std::end(kMediaGraphMessages), BySortedCode));

// The table's length is deduced from the array, so a new row needs no count to be changed. The
// result points to a string literal, which lives as long as the program; null means that the table
// has no such code.
template <size_t N>
const char* Find(const Message (&table)[N], uint32_t code)
{
    // Stops at the first row whose code is not below the wanted one, or at the end when all are
    // below it.
    const auto it = std::lower_bound(std::begin(table), std::end(table), code,
                                     [](const Message& m, uint32_t c) { return m.code < c; });
    // The row found may belong to a higher code: 7 stops at the row of 11 and gives null. The end
    // must be tested first, because a code such as 2000, above the last row's 1785, leaves no row
    // to read.
    return it != std::end(table) && it->code == code ? it->text : nullptr;
}

} // namespace

// Media codes are not known here: 0x80040217 is searched in kComMessages, which has no such row,
// and the answer is false. Its text comes from LookupMediaErrorText.
bool LookupSystemMessage(uint32_t code, std::string& text)
{
    // Lets through the two forms of a Win32 error: the bare number below 0x10000, and the HRESULT
    // with 0x8007 in its upper half and the number in its lower half. Other HRESULTs have no errno
    // to ask for.
    if (code < 0x10000u || (code & 0xFFFF0000u) == 0x80070000u) {
        // A result of 0 means that no errno matches, and the tables decide. Because an errno is
        // asked for first, a row in kWin32Messages has no effect for a code that has one.
        if (const int err = KobuErrnoOfError(code)) {
            text = KobuErrnoText(err) + "\r\n";
            return true;
        }
    }
    const char* found = nullptr;
    // Only the lower half is looked up, since the table holds bare numbers: 0x80070057 becomes
    // 0x57, which is 87, "The parameter is incorrect." Searched whole, it would never match. A
    // code such as 0x80004005 passes both tests and is searched unchanged in kComMessages.
    if ((code & 0xFFFF0000u) == 0x80070000u)
        found = Find(kWin32Messages, code & 0xFFFFu);
    else if (code < 0x10000u)
        found = Find(kWin32Messages, code);
    else
        found = Find(kComMessages, code);
    // Nothing has been written to text yet, so the caller keeps what it held.
    if (!found)
        return false;
    text = found;
    // The errno branch above adds the same line end, so a caller can treat both kinds of message
    // alike.
    text += "\r\n";
    return true;
}

// Takes the code whole and does not unwrap a Win32 error: 0x80070057 and a bare 87 both give false
// here.
bool LookupMediaErrorText(HRESULT code, std::string& text)
{
    // HRESULT is signed, and its failure codes are negative; the cast gives back the unsigned
    // value that the table is sorted by. The table has gaps: 0x80040237 stops at the row of
    // 0x80040238 and counts as unknown.
    const char* found = Find(kMediaGraphMessages, static_cast<uint32_t>(code));
    if (!found)
        return false;
    // Copied without a line end, unlike the result of LookupSystemMessage.
    text = found;
    return true;
}
