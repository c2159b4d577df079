/*
 * Expands a template into a caller's buffer, replacing @ codes with parts of a stored path.
 * SetPath stores the path and records offsets into it; Expand then copies slices by those offsets,
 * so only literal text and @@ produce output before SetPath has run. Lengths count bytes, but cuts
 * are placed between UTF-8 characters.
 */
#include "core/FileNameTemplate.h"

#include <cstring>

namespace {

size_t CharLength(unsigned char lead)
{
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

// Copies whole characters until the next one would pass end, and returns the new write position.
// No terminator is written here or in Expand.
char* Put(char* out, char* end, const char* text, size_t n)
{
    size_t i = 0;
    while (i < n) {
        const size_t len = std::min(CharLength(static_cast<unsigned char>(text[i])), n - i);
        if (out + len > end)
            break;
        std::memcpy(out, text + i, len);
        out += len;
        i += len;
    }
    return out;
}

} // namespace

void CFileNameTemplate::SetPath(const char* path)
{
    m_path.clear();
    if (path) {
        const size_t n = std::strlen(path);
        size_t i = 0, chars = 0;
        while (i < n && chars < MaxPathChars) {
            i += std::min(CharLength(static_cast<unsigned char>(path[i])), n - i);
            ++chars;
        }
        m_path.assign(path, i);
    }
    const size_t sep = m_path.find_last_of("\\/");
    m_nameStart = sep == std::string::npos ? 0 : sep + 1;
    const size_t dot = m_path.rfind('.');
    // A dot counts only inside the name. For "C:\a\b.tar.gz" the name starts at 5 and the last dot
    // is at 10, giving stem "b.tar" and extension "gz"; "a.b/c" has no extension.
    if (dot != std::string::npos && dot >= m_nameStart) {
        m_extensionStart = dot + 1;
        m_stemLength = dot - m_nameStart;
    } else {
        m_extensionStart = std::string::npos;
        m_stemLength = m_path.size() - m_nameStart;
    }
    m_set = true;
}

char* CFileNameTemplate::Expand(const char* templ, char* out, char* end) const
{
    if (!templ || !out || out >= end)
        return out;
    for (const char* p = templ; *p && out < end;) {
        if (*p != '@') {
            // strnlen stops at the terminator, so a character cut short at the template's end is
            // not read past it.
            const size_t len = strnlen(p, CharLength(static_cast<unsigned char>(*p)));
            char* next = Put(out, end, p, len);
            // Nothing was written, so the character does not fit; going on could place a shorter
            // one after the gap.
            if (next == out)
                break;
            out = next;
            p += len;
            continue;
        }
        const char code = p[1];
        if (!code)
            break;
        p += 2;
        if (code == '@') {
            out = Put(out, end, "@", 1);
            continue;
        }
        if (!m_set)
            continue;
        switch (code) {
        case 'P': out = Put(out, end, m_path.data(), m_path.size()); break;
        case 'F': out = Put(out, end, m_path.data() + m_nameStart, m_path.size() - m_nameStart); break;
        case 'f': out = Put(out, end, m_path.data() + m_nameStart, m_stemLength); break;
        case 'e':
            if (m_extensionStart != std::string::npos)
                out = Put(out, end, m_path.data() + m_extensionStart, m_path.size() - m_extensionStart);
            break;
        default: break;
        }
    }
    return out;
}
