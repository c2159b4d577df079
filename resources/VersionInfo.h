#pragma once
// The program's version: shown in the About box, part of the crash dump's name, and carried by
// every program as its version note (crash/WinVer.h).

#define KOBU_VERSION_MAJOR 7
#define KOBU_VERSION_MINOR 5
#define KOBU_VERSION_BUILD 11
#define KOBU_VERSION_REVISION 0

#define KOBU_VERSION_STRINGIFY2(x) #x
#define KOBU_VERSION_STRINGIFY(x) KOBU_VERSION_STRINGIFY2(x)
// "7.5.11"
#define KOBU_VERSION_TEXT                                                                       \
    KOBU_VERSION_STRINGIFY(KOBU_VERSION_MAJOR) "." KOBU_VERSION_STRINGIFY(KOBU_VERSION_MINOR) "." \
        KOBU_VERSION_STRINGIFY(KOBU_VERSION_BUILD)

// The maker's web address, shown as a link in the About box.
#define KOBU_WEB_ADDRESS "https://www.example.org/kobu"
