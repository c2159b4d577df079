// The version note of every program: owner "KOBU", type 1, four 16-bit parts.

#include "resources/VersionInfo.h"

#define KOBU_NOTE_PARTS                                                                            \
    KOBU_VERSION_STRINGIFY(KOBU_VERSION_MAJOR) ", " KOBU_VERSION_STRINGIFY(KOBU_VERSION_MINOR) ", " \
        KOBU_VERSION_STRINGIFY(KOBU_VERSION_BUILD) ", " KOBU_VERSION_STRINGIFY(KOBU_VERSION_REVISION)

asm(".pushsection .note.kobu.version, \"a\", @note\n"
    ".balign 4\n"
    ".long 5\n"          // name size: "KOBU" and its terminator
    ".long 8\n"          // description size
    ".long 1\n"          // type
    ".asciz \"KOBU\"\n"
    ".balign 4\n"
    ".short " KOBU_NOTE_PARTS "\n"
    ".balign 4\n"
    ".popsection\n");
