/*
 * Splits a media path once into offsets for name, stem and extension, then expands @ codes from
 * those offsets into a caller's buffer. Until SetPath has run, the path codes yield nothing, while
 * plain text and @@ still come through.
 */
#include "core/text/FileNameTemplate.h"

#include "core/base/Utf8Chars.h"

#include <cstring>

void CFileNameTemplate::SetPath(const char* path)
{
    m_path.clear();
    if (path) {
        m_path.assign(path, Utf8CharsPrefix(path, std::strlen(path), MaxPathChars));
    }
    // For "C:\clips\a.b.avi" the name starts at 9, the stem is "a.b" and the extension starts at
    // 13.
    const size_t sep = m_path.find_last_of("\\/");
    m_nameStart = sep == std::string::npos ? 0 : sep + 1;
    const size_t dot = m_path.rfind('.');
    // A dot before the last separator belongs to a folder, not to an extension.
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
            // strnlen keeps a character cut short at the template's end from carrying p past the
            // terminator.
            const size_t len = strnlen(p, Utf8CharLength(static_cast<unsigned char>(*p)));
            char* next = Utf8PutChars(out, end, p, len);
            if (next == out)
                break;
            out = next;
            p += len;
            continue;
        }
        const char code = p[1];
        // A lone @ at the end is dropped.
        if (!code)
            break;
        p += 2;
        if (code == '@') {
            out = Utf8PutChars(out, end, "@", 1);
            continue;
        }
        if (!m_set)
            continue;
        switch (code) {
        case 'P': out = Utf8PutChars(out, end, m_path.data(), m_path.size()); break;
        case 'F': out = Utf8PutChars(out, end, m_path.data() + m_nameStart, m_path.size() - m_nameStart); break;
        case 'f': out = Utf8PutChars(out, end, m_path.data() + m_nameStart, m_stemLength); break;
        case 'e':
            if (m_extensionStart != std::string::npos)
                out = Utf8PutChars(out, end, m_path.data() + m_extensionStart, m_path.size() - m_extensionStart);
            break;
        default: break;
        }
    }
    return out;
}
