#pragma once
// Custom overlay texts with parts of the media file's name: "@P" the path, "@F" the file name,
// "@f" the name without its extension, "@e" the extension, "@@" an at sign. Text is UTF-8.

#include <string>

class CFileNameTemplate {
public:
    static constexpr size_t MaxPathChars = 259;

    // Keeps at most MaxPathChars characters of the path and finds its parts.
    void SetPath(const char* path);
    bool IsSet() const { return m_set; }
    // Writes the expansion (no terminator) and returns its end; never writes at or past
    // outputEnd and never splits a character.
    char* Expand(const char* templ, char* output, char* outputEnd) const;

private:
    bool m_set = false;
    std::string m_path;
    size_t m_nameStart = 0;
    size_t m_extensionStart = std::string::npos; // after the dot
    size_t m_stemLength = 0;
};
