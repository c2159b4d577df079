#pragma once
// The texts of the fatal-exception report: the explanation shared by the crash handler's own box
// and the crash report program, their captions, and the four field lines of each.

inline constexpr char kCrashExplanation[] =
    "A fatal exception has occured. This may have happened inside a third-party decoder or compressor that you "
    "have selected in Tools>Options.\r\n\r\nThe Fault Module Name below can help in locating the cause of the "
    "problem. If you type it into a search engine it may reveal whether the fault module is associated with a "
    "decoder or compressor that you have selected. In that case you may have to select a different decoder or "
    "compressor.\r\n\r\n";

// The report program's fields: module name, version, exception code and offset, as text, which
// the program cuts to 256, 32, 10 and 20 whole characters; the caption's bitness to 3.
inline constexpr char kCrashReportFields[] =
    "Fault Module Name:  \t%s\r\nFault Module Version:     \t%s\r\nException Code:\t\t0x%s\r\nFault Offset:\t\t0x%s";
inline constexpr char kCrashReportCaption[] = "Fatal Exception in KOBU Pro 7 (%s bit)";

// The crash handler's own fields, when the report program cannot be started.
inline constexpr char kCrashHandlerFields[] =
    "Fault Module Name:  \t%s\r\nFault Module Version:     \t%s\r\nException Code:\t\t0x%08x\r\nFault Offset:\t\t0x%llx";
inline constexpr char kCrashHandlerCaption[] = "Fatal Exception";
