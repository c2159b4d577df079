// The class library's string and the string table behind LoadString.

#include "win32/CString.h"
#include "win32/Kernel.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

namespace {

// True when each byte is below 0x80, where one byte is one character and case can be changed by
// adding or subtracting 32.
bool IsAscii(const std::string& s)
{
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// A fixed ASCII set, independent of the locale. Bytes of multi-byte UTF-8 characters are never in
// it, so trimming can't cut into one.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// One lock guards both the program's string table and the modules' tables.
std::mutex& TableLock()
{
    static std::mutex m;
    return m;
}

// Allocated once and never deleted, so no destructor at exit takes away the texts that lookups
// have handed out.
std::unordered_map<UINT, std::string>& Strings()
{
    static auto* t = new std::unordered_map<UINT, std::string>;
    return *t;
}

} // namespace

CString::CString(const char16_t* s) : m_s(KobuUtf16ToUtf8(s)) {}

// A null pointer or a length of zero or less gives an empty string.
CString::CString(const char16_t* s, int length)
    : m_s(s && length > 0 ? KobuUtf16ToUtf8(std::u16string_view(s, static_cast<size_t>(length))) : std::string())
{
}

CString::CString(const std::u16string& s) : m_s(KobuUtf16ToUtf8(s)) {}

CString& CString::operator=(const char16_t* s)
{
    m_s = KobuUtf16ToUtf8(s);
    return *this;
}

std::u16string CString::ToUtf16() const { return KobuUtf8ToUtf16(m_s); }

// Compares bytes up to the first NUL, with null taken as the empty string. The result is always
// -1, 0 or 1, whatever size strcmp returns.
int CString::Compare(const char* s) const { return Sign(std::strcmp(m_s.c_str(), s ? s : "")); }

int CString::CompareNoCase(const char* s) const
{
    const std::string other = s ? s : "";
    // Plain ASCII is compared byte by byte without a conversion; anything else goes through Qt,
    // which knows the case of other letters.
    if (IsAscii(m_s) && IsAscii(other)) {
        const size_t n = std::min(m_s.size(), other.size());
        for (size_t i = 0; i < n; ++i) {
            int a = static_cast<unsigned char>(m_s[i]), b = static_cast<unsigned char>(other[i]);
            if (a >= 'A' && a <= 'Z')
                a += 32;
            if (b >= 'A' && b <= 'Z')
                b += 32;
            if (a != b)
                return Sign(a - b);
        }
        // The common part is equal, so the shorter string comes first: "ab" against "ABC" gives
        // -1.
        return m_s.size() < other.size() ? -1 : m_s.size() > other.size() ? 1 : 0;
    }
    return Sign(QString::fromStdString(m_s).compare(QString::fromStdString(other), Qt::CaseInsensitive));
}

// The text is complete before m_s is replaced, so an argument may point into this very string.
void CString::FormatV(const char* format, va_list args) { m_s = KobuFormatV(format, args); }

void CString::AppendFormatV(const char* format, va_list args) { m_s += KobuFormatV(format, args); }

void CString::Format(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    FormatV(format, ap);
    va_end(ap);
}

void CString::AppendFormat(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    AppendFormatV(format, ap);
    va_end(ap);
}

CString CString::Left(int count) const
{
    if (count <= 0)
        return CString();
    return CString(m_s.substr(0, static_cast<size_t>(count)));
}

// The full length is more than is left after first, and substr stops at the end.
CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const
{
    if (first < 0)
        first = 0;
    // Also keeps substr from throwing, which it does for a start beyond the end.
    if (count <= 0 || first >= GetLength())
        return CString();
    return CString(m_s.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::Right(int count) const
{
    if (count <= 0)
        return CString();
    // Returning here keeps the subtraction below from wrapping around when count exceeds the
    // length.
    if (count >= GetLength())
        return *this;
    return CString(m_s.substr(m_s.size() - static_cast<size_t>(count)));
}

int CString::Find(char ch, int start) const
{
    if (start < 0 || start > GetLength())
        return -1;
    const size_t p = m_s.find(ch, static_cast<size_t>(start));
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::Find(const char* sub, int start) const
{
    // A start equal to the length is allowed: an empty sub is found there, other texts give -1.
    if (!sub || start < 0 || start > GetLength())
        return -1;
    const size_t p = m_s.find(sub, static_cast<size_t>(start));
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::ReverseFind(char ch) const
{
    const size_t p = m_s.rfind(ch);
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::FindOneOf(const char* charSet) const
{
    if (!charSet || !*charSet)
        return -1;
    const size_t p = m_s.find_first_of(charSet);
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::Replace(char oldChar, char newChar)
{
    int n = 0;
    for (char& c : m_s)
        if (c == oldChar) {
            c = newChar;
            ++n;
        }
    return n;
}

int CString::Replace(const char* oldText, const char* newText)
{
    // An empty search text would match at each position without moving on, so the loop would never
    // end.
    if (!oldText || !*oldText)
        return 0;
    const std::string from = oldText;
    const std::string to = newText ? newText : "";
    std::string out;
    int n = 0;
    size_t pos = 0;
    for (;;) {
        const size_t hit = m_s.find(from, pos);
        if (hit == std::string::npos)
            break;
        out.append(m_s, pos, hit - pos);
        out += to;
        // The search goes on behind the match in the old text, so inserted text is not searched
        // again: replacing "a" with "aa" in "aa" gives "aaaa" and a count of 2.
        pos = hit + from.size();
        ++n;
    }
    // Without a match the string is left alone; otherwise the part after the last match still has
    // to be copied.
    if (n) {
        out.append(m_s, pos, std::string::npos);
        m_s = std::move(out);
    }
    return n;
}

int CString::Remove(char ch)
{
    const size_t before = m_s.size();
    // std::remove moves the kept characters to the front, and erase cuts off the rest.
    m_s.erase(std::remove(m_s.begin(), m_s.end(), ch), m_s.end());
    return static_cast<int>(before - m_s.size());
}

// An index outside the string is moved to the nearer end. Returns the new length.
int CString::Insert(int index, char ch)
{
    if (index < 0)
        index = 0;
    if (index > GetLength())
        index = GetLength();
    m_s.insert(static_cast<size_t>(index), 1, ch);
    return GetLength();
}

int CString::Insert(int index, const char* s)
{
    if (index < 0)
        index = 0;
    if (index > GetLength())
        index = GetLength();
    if (s)
        m_s.insert(static_cast<size_t>(index), s);
    return GetLength();
}

int CString::Delete(int index, int count)
{
    if (index < 0)
        index = 0;
    // A count that reaches past the end deletes up to the end.
    if (count > 0 && index < GetLength())
        m_s.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    return GetLength();
}

CString& CString::TrimLeft()
{
    size_t i = 0;
    while (i < m_s.size() && IsSpace(m_s[i]))
        ++i;
    m_s.erase(0, i);
    return *this;
}

CString& CString::TrimLeft(char target)
{
    const size_t i = m_s.find_first_not_of(target);
    // No other character found means the whole string consists of target, and all of it goes.
    m_s.erase(0, i == std::string::npos ? m_s.size() : i);
    return *this;
}

CString& CString::TrimLeft(const char* targets)
{
    if (!targets || !*targets)
        return *this;
    const size_t i = m_s.find_first_not_of(targets);
    m_s.erase(0, i == std::string::npos ? m_s.size() : i);
    return *this;
}

CString& CString::TrimRight()
{
    size_t n = m_s.size();
    while (n > 0 && IsSpace(m_s[n - 1]))
        --n;
    m_s.resize(n);
    return *this;
}

CString& CString::TrimRight(char target)
{
    const size_t i = m_s.find_last_not_of(target);
    // i is the last character to keep, so the length is i + 1: "abxx" trimmed of "x" has i = 1 and
    // becomes "ab".
    m_s.resize(i == std::string::npos ? 0 : i + 1);
    return *this;
}

CString& CString::TrimRight(const char* targets)
{
    if (!targets || !*targets)
        return *this;
    const size_t i = m_s.find_last_not_of(targets);
    m_s.resize(i == std::string::npos ? 0 : i + 1);
    return *this;
}

CString& CString::Trim() { return TrimRight().TrimLeft(); }
CString& CString::Trim(char target) { return TrimRight(target).TrimLeft(target); }
CString& CString::Trim(const char* targets) { return TrimRight(targets).TrimLeft(targets); }

CString& CString::MakeUpper()
{
    if (IsAscii(m_s)) {
        for (char& c : m_s)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 32);
    } else {
        // Qt's conversion may change the length, as when the German sharp s becomes "SS".
        m_s = QString::fromStdString(m_s).toUpper().toStdString();
    }
    return *this;
}

CString& CString::MakeLower()
{
    if (IsAscii(m_s)) {
        for (char& c : m_s)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 32);
    } else {
        m_s = QString::fromStdString(m_s).toLower().toStdString();
    }
    return *this;
}

CString& CString::MakeReverse()
{
    // Reversed by characters, so multi-byte characters stay whole.
    std::u16string w = KobuUtf8ToUtf16(m_s);
    std::u32string cps;
    for (size_t i = 0; i < w.size(); ++i) {
        char32_t c = w[i];
        // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (w[++i] - 0xDC00);
        cps.push_back(c);
    }
    std::u16string out;
    for (auto it = cps.rbegin(); it != cps.rend(); ++it) {
        char32_t c = *it;
        // Splits it again, high half first, or the reversal would have swapped the halves: 0x1F600
        // less 0x10000 is 0xF600, which gives D83D and DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    m_s = KobuUtf16ToUtf8(out);
    return *this;
}

// The leading part made up only of characters in charSet: "123abc" with the digits gives "123". If
// all characters fit, i is npos and substr returns the whole string.
CString CString::SpanIncluding(const char* charSet) const
{
    if (!charSet)
        return CString();
    const size_t i = m_s.find_first_not_of(charSet);
    return CString(m_s.substr(0, i));
}

CString CString::SpanExcluding(const char* charSet) const
{
    // With nothing to stop at, the whole string is the answer.
    if (!charSet)
        return *this;
    const size_t i = m_s.find_first_of(charSet);
    return CString(m_s.substr(0, i));
}

// Returns the next piece and moves start behind it; the caller passes the same start until it is
// -1. With "a,,b" and ",", the first call returns "a" and sets start to 2, the second skips the
// empty piece, returns "b" and sets 4, and the third sets -1.
CString CString::Tokenize(const char* tokens, int& start) const
{
    if (start < 0 || start >= GetLength()) {
        start = -1;
        return CString();
    }
    if (!tokens || !*tokens) {
        CString rest = Mid(start);
        start = GetLength();
        return rest;
    }
    const size_t from = m_s.find_first_not_of(tokens, static_cast<size_t>(start));
    if (from == std::string::npos) {
        start = -1;
        return CString();
    }
    size_t to = m_s.find_first_of(tokens, from);
    if (to == std::string::npos)
        to = m_s.size();
    // Steps over the one delimiter that ended the piece. At the end of the text start becomes the
    // length, so the last piece is still returned and only the next call reports -1.
    start = static_cast<int>(to == m_s.size() ? to : to + 1);
    return CString(m_s.substr(from, to - from));
}

// Only ever grows the string. The pointer holds until the string is next changed, and
// ReleaseBuffer must follow to set the real length.
char* CString::GetBuffer(int minLength)
{
    if (minLength > GetLength()) {
        // The extra room is NUL-filled, so ReleaseBuffer(-1) finds the end of what was written.
        m_s.resize(static_cast<size_t>(minLength), '\0');
    }
    return m_s.data();
}

char* CString::GetBufferSetLength(int length)
{
    m_s.resize(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    return m_s.data();
}

// A negative length cuts at the first NUL; one larger than the buffer is ignored.
void CString::ReleaseBuffer(int newLength)
{
    if (newLength < 0)
        m_s.resize(std::strlen(m_s.c_str()));
    else if (static_cast<size_t>(newLength) <= m_s.size())
        m_s.resize(static_cast<size_t>(newLength));
}

// Looks in the program's table only, and leaves the string unchanged when the id is unknown.
BOOL CString::LoadString(UINT id)
{
    const char* text = KobuLookupString(id);
    if (!text)
        return FALSE;
    m_s = text;
    return TRUE;
}

void KobuRegisterString(UINT id, std::string_view text)
{
    std::lock_guard<std::mutex> g(TableLock());
    Strings()[id] = std::string(text);
}

void KobuRegisterStringTable(const KobuStringEntry* entries, size_t count)
{
    // Held for the whole table, so a lookup from another thread sees either none or all of these
    // entries.
    std::lock_guard<std::mutex> g(TableLock());
    for (size_t i = 0; i < count; ++i)
        Strings()[entries[i].id] = entries[i].text ? entries[i].text : "";
}

const char* KobuLookupString(UINT id)
{
    std::lock_guard<std::mutex> g(TableLock());
    auto it = Strings().find(id);
    // Entries are never removed, only replaced; the pointer stays valid until then.
    return it == Strings().end() ? nullptr : it->second.c_str();
}

namespace {
std::map<HINSTANCE, std::map<UINT, std::string>>& ModuleStrings()
{
    static auto* m = new std::map<HINSTANCE, std::map<UINT, std::string>>;
    return *m;
}

// Null both for an unknown module and for an id it lacks. The pointer is valid until the entry is
// replaced or the module is unregistered.
const char* LookupModuleString(HINSTANCE module, UINT id)
{
    std::lock_guard<std::mutex> g(TableLock());
    auto table = ModuleStrings().find(module);
    if (table == ModuleStrings().end())
        return nullptr;
    auto it = table->second.find(id);
    return it == table->second.end() ? nullptr : it->second.c_str();
}
} // namespace

void KobuRegisterModuleStrings(HINSTANCE module, const KobuStringEntry* entries, size_t count)
{
    std::lock_guard<std::mutex> g(TableLock());
    auto& table = ModuleStrings()[module];
    // An entry with null text is stored as empty, so it counts as found and hides the program's
    // string with the same id.
    for (size_t i = 0; i < count; ++i)
        table[entries[i].id] = entries[i].text ? entries[i].text : "";
}

void KobuUnregisterModuleStrings(HINSTANCE module)
{
    std::lock_guard<std::mutex> g(TableLock());
    ModuleStrings().erase(module);
}

int LoadString(HINSTANCE instance, UINT id, LPTSTR buffer, int bufferMax)
{
    // The module's own text comes first; the program's table answers when there is no module or it
    // lacks the id.
    const char* text = instance ? LookupModuleString(instance, id) : nullptr;
    if (!text)
        text = KobuLookupString(id);
    if (!text) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        if (buffer && bufferMax > 0)
            buffer[0] = 0;
        return 0;
    }
    const int length = static_cast<int>(std::strlen(text));
    if (!buffer)
        return 0;
    // With a size of 0, buffer is really the address of a pointer: it receives the table's own
    // text, which the caller must not change.
    if (bufferMax == 0) {
        *reinterpret_cast<const char**>(buffer) = text;
        return length;
    }
    // Leaves room for the closing NUL: "Hello" with a size of 4 copies "Hel" and returns 3.
    const int n = std::min(length, bufferMax - 1);
    std::memcpy(buffer, text, static_cast<size_t>(n));
    buffer[n] = 0;
    return n;
}
