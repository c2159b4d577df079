/*
 * Builds the texts of a batch run as strings, leaving writing and display to the callers.
 * FormatBatchLogEntry decodes an entry to code points, wraps it and encodes it again, so a
 * multi-byte character counts as one column and is never split. The failure functions turn an
 * error kind and a system error code into a reason through SystemErrorText. No state is kept
 * between calls.
 */
#include "batch/BatchLogText.h"

#include "core/text/StatusText.h"
#include "core/videofile/VideoFile.h"
#include "families/FamilyTable.h"
#include "win32/HostSystem.h"
#include "win32/Kernel.h"

#include <cstdio>
#include <vector>

namespace {

constexpr int kWrapColumn = 120;

// UTF-8 into code points and back; the log's texts are short, so plain vectors do.
std::vector<char32_t> Decode(const std::string& s)
{
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the sequence length; a byte that fits no pattern is taken
        // alone. For "é", C3 A9, n is 2, C3 & 1F gives 3, and 3 << 6 joined with 29 gives E9.
        int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        // A sequence cut off by the end of the text is not read past it: its lead byte becomes a
        // code point of its own.
        if (i + n > s.size())
            n = 1;
        char32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (int k = 1; k < n; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += n;
    }
    return out;
}

void Encode(char32_t cp, std::string& out)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::string FormatBatchLogEntry(const std::string& entry)
{
    std::string unified;
    for (size_t i = 0; i < entry.size(); ++i) {
        // Only a carriage return directly before a line feed is dropped; a lone one stays in the
        // text. Without this, the "\r\n> " written below would leave a doubled carriage return.
        if (entry[i] == '\r' && i + 1 < entry.size() && entry[i + 1] == '\n')
            continue;
        unified += entry[i];
    }
    std::vector<char32_t> text = Decode(unified);
    const auto n = static_cast<int64_t>(text.size());
    // This tests the whole entry, not its longest line: up to 120 characters in all, nothing is
    // wrapped, though its own line feeds still get the "> " prefix in the output loop.
    if (n > kWrapColumn) {
        int count = 0;
        // The last character is left out, so a blank ending the entry never turns into an empty
        // continuation line.
        for (int64_t i = 0; i + 1 < n; ++i) {
            bool broke = false;
            if (text[i] == U'\n') {
                broke = true;
            } else {
                ++count;
                // A blank that is the 121st character of its line becomes a break, one that is the
                // 120th does not, and a long word runs on to the next blank. No-break spaces are
                // still distinct here, so they never serve as a break point.
                if (text[i] == U' ' && count > kWrapColumn) {
                    text[i] = U'\n';
                    broke = true;
                }
            }
            if (broke) {
                count = 0;
                // Fewer than 120 characters remain, counting the break itself, so no later line
                // can need wrapping. Line feeds further on are still converted below.
                if (n - i < kWrapColumn)
                    break;
            }
        }
    }
    std::string out;
    for (char32_t cp : text) {
        if (cp == U'\n')
            out += "\r\n> ";
        else
            Encode(cp == 0xA0 ? U' ' : cp, out);
    }
    return out + "\r\n";
}

// The program's word size, then the system's, as they are on this computer.
std::string BatchLogTitle()
{
    return std::string("KOBU Pro ") + "7.5.11" + " " + std::to_string(KobuProgramBits()) + "/" +
           std::to_string(KobuHostSystemBits()) + " -  Batch processing log file";
}

std::string BatchLogTally(int succeeded, int failed)
{
    char text[96];
    std::snprintf(text, sizeof text, "%d file%s successfully processed, %d failed", succeeded, succeeded == 1 ? "" : "s",
                  failed);
    return text;
}

std::string BatchFailedWarning(int failed, const std::string& outputFolder, int64_t freeBytes)
{
    // The ending serves both places in the sentence: 1 gives "1 file was not processed", 3 gives
    // "3 files were not processed".
    const char* were = failed == 1 ? " was" : "s were";
    char text[400];
    std::snprintf(text, sizeof text,
                  "WARNING: %d file%s not processed. This might be due to the chosen operation being unsupported for "
                  "the file-type, or an error may have occured while the file%s being processed.\n\n",
                  failed, were, were);
    std::string warning = text;
    const bool driveLetter = outputFolder.size() >= 3 && outputFolder[1] == ':' && outputFolder[2] == '\\';
    // Network paths and folders without "X:\" never get the extra sentence, nor does an unknown,
    // negative free space. The space is cut to whole MiB first: 52428799 bytes count as 49 MiB and
    // warn, 52428800 are 50 MiB and do not.
    if (driveLetter && freeBytes >= 0 && (freeBytes / 1048576) * 1048576 < 52428800) {
        std::snprintf(text, sizeof text,
                      "Also the %.2s drive partition is almost full. Files can not be processed if there is "
                      "insufficient free space.\n\n",
                      outputFolder.c_str());
        warning += text;
    }
    return warning + "Please check the contents of the \"Output log\" pane for more detail.";
}

std::string BatchLogCaption(int failed)
{
    return failed > 0 ? "Output log (" + std::to_string(failed) + " failed)" : std::string("Output log");
}

const char* MetadataSourceName(int32_t code)
{
    switch (code) {
    case 1: return "None available";
    case 2: return "Embedded";
    case 3: return "File Header";
    case 4: return "MOI";
    case 5: return "MPL";
    case 6: return "THM";
    case 7: return "Filesystem Date Created";
    case 8: return "Filesystem Date Modified";
    default: return "Unknown";
    }
}

std::string MakeMissingDecoderText(int32_t kind)
{
    if (kind <= 0)
        return {};
    static const char* const kNames[] = {"AVC/H.264 video", "HEVC/H.265 video", "MPEG-4 Part 2 video",
                                         "MPEG-2 video",    "AAC audio",        "AC-3 audio"};
    // Kinds start at 1, so kind - 1 is the index, and kinds of 0 and below have already returned.
    // The names must stay in the order of the kinds.
    const char* name = kind <= 6 ? kNames[kind - 1] : "unspecified";
    return std::string("Required ") + name + " decoder is not installed or not yet configured in KOBU Pro's options";
}

// The line ends with a line feed so that the completion text can follow directly, as
// CBatchOverlayBurnJob::TestEnded appends it.
std::string FramesLostWarning(int64_t lost)
{
    if (lost == 0)
        return {};
    char line[160];
    std::snprintf(line, sizeof line,
                  "WARNING: %lld frames lost due to third-party decoder delivering out-of-sequence timestamps\n",
                  static_cast<long long>(lost));
    return line;
}

std::string MetadataNotFoundLine(int32_t type)
{
    const FamilyDescription* family = FindFamily(type);
    // Only the families whose graphs can miss a source name their words; the others share MP4's.
    return std::string("File skipped - ") + (family && family->metadataNotFoundSkip
                                                 ? family->metadataNotFoundSkip
                                                 : "metadata not found for this MOV/MP4 file");
}

std::string SystemErrorText(uint32_t code)
{
    // A job that failed without a system error failed on the file's content: "no error" is no reason.
    return FailureReasonText(code);
}

std::string WorkerFailureText(int32_t kind, uint32_t systemError, const char* otherwise)
{
    // Kinds 5 and 6 ignore the system error. Kind 7 yields an empty reason, and kinds without a
    // case, such as 3, use the caller's own text, which must therefore not be null.
    switch (kind) {
    case 1: return "Failed to open file - " + SystemErrorText(systemError);
    case 2: return "Failed to read file - " + SystemErrorText(systemError);
    case 4: return "Failed to write file - " + SystemErrorText(systemError);
    case 5: return "Out of memory";
    case 6: return std::string("Parse error - ") + kReasonParseError;
    case 7: return "";
    default: return std::string(otherwise) + " - " + SystemErrorText(systemError);
    }
}

// Unlike WorkerFailureText, kind 7 is not silent here: it falls to the default and gets the reason
// for the system error. Each result begins with " - ", so it can be appended as it is.
std::string OpenFailureSuffix(int32_t kind, uint32_t systemError)
{
    switch (kind) {
    case 1:
    case 2:
    case 4: return " - " + SystemErrorText(systemError);
    case 5: return " - out of memory";
    case 6: return std::string(" - parse error - ") + kReasonParseError;
    default: return " - " + SystemErrorText(systemError);
    }
}
