/*
 * Turns the split arguments of the crash report program into a message box. FormatCrashReport
 * checks and cuts the fields, and ShowCrashReport shows the result and turns success or failure
 * into the exit code.
 */
#include "crashreport/CrashReport.h"

#include "core/base/Utf8Chars.h"
#include "resources/CrashReportText.h"
#include "win32/MessageBox.h"

#include <cstdio>

namespace {

// Counts characters, not bytes, so a multi-byte character at the limit is kept whole or dropped.
std::string Cut(const std::string& text, size_t characters)
{
    return text.substr(0, Utf8CharsPrefix(text.data(), text.size(), characters));
}

} // namespace

bool FormatCrashReport(const std::vector<std::string>& args, CrashReportText& report)
{
    if (args.size() < 6)
        return false;
    // The cut fields hold at most 256 + 32 + 10 + 20 = 318 characters, or 1272 bytes at 4 bytes
    // each, which leaves ample room for the labels.
    char fields[1024 * 4];
    std::snprintf(fields, sizeof fields, kCrashReportFields, Cut(args[2], 256).c_str(), Cut(args[3], 32).c_str(),
                  Cut(args[4], 10).c_str(), Cut(args[5], 20).c_str());
    report.text = std::string(kCrashExplanation) + fields;
    char caption[64];
    std::snprintf(caption, sizeof caption, kCrashReportCaption, Cut(args[1], 3).c_str());
    report.caption = caption;
    return true;
}

int ShowCrashReport(const std::vector<std::string>& args)
{
    CrashReportText report;
    if (!FormatCrashReport(args, report))
        return 1;
    MessageBox(nullptr, report.text.c_str(), report.caption.c_str(), MB_ICONERROR);
    return 0;
}
