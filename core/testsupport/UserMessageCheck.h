#pragma once
// What every error box and log line must be: a reason a user can act on. Not the system's text for
// "no error" given as a failure's reason, not a bare status code (a reader's "(reason 6)" or a
// "parse error" without the words for it), not a context without its reason or run into it.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>

namespace testsupport {

// The contexts the system puts before a reason.
inline constexpr const char* kFailureContexts[] = {
    "Failure while exporting", "Could not read file", "Failed to read file", "Failed to open file",
    "Failed to write file",    "Failed to parse file", "Failed to read input file", "Failed to open input file",
    "Failed writing to output file", "Failed to get MP4 info", "Failed to index input file", "Failed to get audio type",
};

// Whether words follow the position: a letter anywhere after it.
inline bool WordsFollow(const std::string& text, size_t from)
{
    return std::any_of(text.begin() + std::ptrdiff_t(std::min(from, text.size())), text.end(),
                       [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; });
}

// Where a case-blind search finds what in text, from the position on.
inline size_t FindNoCase(const std::string& text, const std::string& what, size_t from = 0)
{
    const auto at = std::search(text.begin() + std::ptrdiff_t(std::min(from, text.size())), text.end(), what.begin(),
                                what.end(), [](char a, char b) {
                                    return std::tolower(static_cast<unsigned char>(a)) ==
                                           std::tolower(static_cast<unsigned char>(b));
                                });
    return at == text.end() ? std::string::npos : size_t(at - text.begin());
}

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
    // A reader's code ("Could not load AVI file (reason 6)") and a parser's word are reasons only
    // with the words that say what they mean after them.
    for (size_t at = text.find("(reason "); at != std::string::npos; at = text.find("(reason ", at + 1)) {
        const size_t close = text.find(')', at);
        if (close != std::string::npos &&
            std::all_of(text.begin() + std::ptrdiff_t(at + 8), text.begin() + std::ptrdiff_t(close),
                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '-'; }) &&
            !WordsFollow(text, close))
            return "a reader's code without words: \"" + text + "\"";
    }
    const std::string parseError = "parse error";
    for (size_t at = FindNoCase(text, parseError); at != std::string::npos; at = FindNoCase(text, parseError, at + 1))
        if (!WordsFollow(text, at + parseError.size()))
            return "a parse error without words: \"" + text + "\"";
    for (const char* context : kFailureContexts) {
        const std::string c = context;
        for (size_t at = text.find(c); at != std::string::npos; at = text.find(c, at + 1)) {
            const size_t next = at + c.size();
            if (next < text.size() && std::isalnum(static_cast<unsigned char>(text[next])))
                return "the context runs into its reason: \"" + text + "\"";
            if (!WordsFollow(text, next))
                return "a context without its reason: \"" + text + "\"";
        }
    }
    return {};
}

} // namespace testsupport
