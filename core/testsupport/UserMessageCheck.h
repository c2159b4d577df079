#pragma once
// What every error box and log line must be: a reason a user can act on. Not the system's text for
// "no error" given as a failure's reason, not a bare status code, not a context run into its reason.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>

namespace testsupport {

// The contexts the system puts before a reason.
inline constexpr const char* kFailureContexts[] = {
    "Failure while exporting", "Could not read file", "Failed to read file", "Failed to open file",
    "Failed to write file",    "Failed to parse file", "Failed to read input file", "Failed to open input file",
    "Failed writing to output file",
};

// Empty when text is such a message, else what is wrong with it.
inline std::string UserMessageFault(const std::string& text)
{
    if (text.empty())
        return "the message is empty";
    if (text.find("completed successfully") != std::string::npos)
        return "a success given as the reason: \"" + text + "\"";
    // A code is a reason only with words that say what it means: no part of the message (its lines,
    // and what follows a " - " or ": ") may be a code alone.
    if (text.find("Error Code:") != std::string::npos)
        return "a bare code as the reason: \"" + text + "\"";
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.size(), cutSize = 0;
        for (const std::string cut : {"\n", " - ", ": "})
            if (const size_t at = text.find(cut, start); at < end) {
                end = at;
                cutSize = cut.size();
            }
        std::string part = text.substr(start, end - start);
        while (!part.empty() && std::isspace(static_cast<unsigned char>(part.back())))
            part.pop_back();
        while (!part.empty() && std::isspace(static_cast<unsigned char>(part.front())))
            part.erase(part.begin());
        if (part.rfind("MF ", 0) == 0)
            part.erase(0, 3);
        if (part.size() > 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X') &&
            std::all_of(part.begin() + 2, part.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
            return "a bare code as the reason: \"" + text + "\"";
        if (end == text.size())
            break;
        start = end + cutSize;
    }
    for (const char* context : kFailureContexts) {
        const std::string c = context;
        for (size_t at = text.find(c); at != std::string::npos; at = text.find(c, at + 1)) {
            const size_t next = at + c.size();
            if (next < text.size() && std::isalnum(static_cast<unsigned char>(text[next])))
                return "the context runs into its reason: \"" + text + "\"";
        }
    }
    return {};
}

} // namespace testsupport
