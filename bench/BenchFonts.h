#pragma once
// The font file fontconfig picks for a pattern ("Courier New:bold"), for the peers that draw text
// with ffmpeg's drawtext.

#include <cstdio>
#include <string>

namespace benchfonts {

inline std::string FontFile(const char* pattern)
{
    std::string file;
    const std::string command = std::string("fc-match -f '%{file}' '") + pattern + "' 2>/dev/null";
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, p))
            file += buffer;
        pclose(p);
    }
    return file;
}

} // namespace benchfonts
