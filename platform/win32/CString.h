#pragma once
// The class library's string, over a UTF-8 std::string. Positions and lengths count bytes (char
// units), as TCHAR is char. Case-insensitive comparison and case changes follow Unicode.

#include "win32/WinError.h"

#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

class CString {
public:
    CString() = default;
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    CString(const char* s) : m_s(s ? s : "") {}
    CString(const char* s, int length) : m_s(s ? std::string(s, length > 0 ? static_cast<size_t>(length) : 0) : std::string()) {}
    CString(const std::string& s) : m_s(s) {}
    CString(std::string&& s) : m_s(std::move(s)) {}
    CString(std::string_view s) : m_s(s) {}
    CString(const char16_t* s);
    CString(const char16_t* s, int length);
    CString(const std::u16string& s);
    explicit CString(char ch, int repeat = 1) : m_s(repeat > 0 ? static_cast<size_t>(repeat) : 0, ch) {}
    ~CString() = default;

    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(const char* s)
    {
        m_s = s ? s : "";
        return *this;
    }
    CString& operator=(const std::string& s)
    {
        m_s = s;
        return *this;
    }
    CString& operator=(const char16_t* s);
    CString& operator=(char ch)
    {
        m_s.assign(1, ch);
        return *this;
    }

    int GetLength() const { return static_cast<int>(m_s.size()); }
    bool IsEmpty() const { return m_s.empty(); }
    void Empty() { m_s.clear(); }
    char GetAt(int index) const { return m_s.at(static_cast<size_t>(index)); }
    void SetAt(int index, char ch) { m_s.at(static_cast<size_t>(index)) = ch; }
    template <class I, class = std::enable_if_t<std::is_integral_v<I>>>
    char operator[](I index) const { return GetAt(static_cast<int>(index)); }
    operator const char*() const { return m_s.c_str(); }
    const char* GetString() const { return m_s.c_str(); }
    const std::string& StdString() const { return m_s; }
    std::u16string ToUtf16() const;

    CString& operator+=(const CString& s)
    {
        m_s += s.m_s;
        return *this;
    }
    CString& operator+=(const char* s)
    {
        if (s)
            m_s += s;
        return *this;
    }
    CString& operator+=(const std::string& s)
    {
        m_s += s;
        return *this;
    }
    CString& operator+=(char ch)
    {
        m_s += ch;
        return *this;
    }
    void Append(const char* s, int length) { m_s.append(s, length > 0 ? static_cast<size_t>(length) : 0); }
    void Append(const char* s) { *this += s; }
    void AppendChar(char ch) { m_s += ch; }

    int Compare(const char* s) const;
    int CompareNoCase(const char* s) const;
    int Collate(const char* s) const { return Compare(s); }
    int CollateNoCase(const char* s) const { return CompareNoCase(s); }

    // printf with the platform's conversions (see KobuFormatV): "%s" takes char*, "%S" WCHAR*.
    void Format(const char* format, ...);
    void AppendFormat(const char* format, ...);
    void FormatV(const char* format, va_list args);
    void AppendFormatV(const char* format, va_list args);

    CString Left(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Right(int count) const;

    int Find(char ch, int start = 0) const;
    int Find(const char* sub, int start = 0) const;
    int ReverseFind(char ch) const;
    int FindOneOf(const char* charSet) const;

    int Replace(char oldChar, char newChar);
    int Replace(const char* oldText, const char* newText);
    int Remove(char ch);
    int Insert(int index, char ch);
    int Insert(int index, const char* s);
    int Delete(int index, int count = 1);

    CString& Trim();
    CString& Trim(char target);
    CString& Trim(const char* targets);
    CString& TrimLeft();
    CString& TrimLeft(char target);
    CString& TrimLeft(const char* targets);
    CString& TrimRight();
    CString& TrimRight(char target);
    CString& TrimRight(const char* targets);
    CString& MakeUpper();
    CString& MakeLower();
    CString& MakeReverse();

    CString SpanIncluding(const char* charSet) const;
    CString SpanExcluding(const char* charSet) const;
    // The next token after start, skipping leading delimiters; start becomes -1 after the last one.
    CString Tokenize(const char* tokens, int& start) const;

    // A writable buffer of at least minLength characters (plus the NUL) holding the text.
    char* GetBuffer(int minLength = 0);
    char* GetBufferSetLength(int length);
    // Ends a GetBuffer: the text becomes newLength characters, or up to the first NUL for -1.
    void ReleaseBuffer(int newLength = -1);
    void ReleaseBufferSetLength(int newLength) { ReleaseBuffer(newLength); }
    void Preallocate(int length) { m_s.reserve(length > 0 ? static_cast<size_t>(length) : 0); }
    void Truncate(int length)
    {
        if (length >= 0 && static_cast<size_t>(length) < m_s.size())
            m_s.resize(static_cast<size_t>(length));
    }
    void SetString(const char* s) { *this = s; }
    void SetString(const char* s, int length) { *this = CString(s, length); }

    // The text of a string-table entry; false (and the string unchanged) when there is none.
    BOOL LoadString(UINT id);

    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_s + b.m_s); }
    friend CString operator+(const CString& a, const char* b) { return CString(a.m_s + (b ? b : "")); }
    friend CString operator+(const char* a, const CString& b) { return CString(std::string(a ? a : "") + b.m_s); }
    friend CString operator+(const CString& a, char b) { return CString(a.m_s + b); }
    friend CString operator+(char a, const CString& b) { return CString(std::string(1, a) + b.m_s); }
    friend CString operator+(const CString& a, const std::string& b) { return CString(a.m_s + b); }

    friend bool operator==(const CString& a, const CString& b) { return a.m_s == b.m_s; }
    friend bool operator==(const CString& a, const char* b) { return a.m_s == (b ? b : ""); }
    friend bool operator==(const char* a, const CString& b) { return b == a; }
    friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
    friend bool operator!=(const CString& a, const char* b) { return !(a == b); }
    friend bool operator!=(const char* a, const CString& b) { return !(b == a); }
    friend bool operator<(const CString& a, const CString& b) { return a.m_s < b.m_s; }
    friend bool operator<(const CString& a, const char* b) { return a.m_s < std::string_view(b ? b : ""); }
    friend bool operator>(const CString& a, const CString& b) { return b < a; }
    friend bool operator<=(const CString& a, const CString& b) { return !(b < a); }
    friend bool operator>=(const CString& a, const CString& b) { return !(a < b); }

private:
    std::string m_s;
};

using CStringA = CString;

template <> struct std::hash<CString> {
    size_t operator()(const CString& s) const noexcept { return std::hash<std::string>()(s.StdString()); }
};

// The string table behind LoadString, filled by the resources: id -> UTF-8 text.
void KobuRegisterString(UINT id, std::string_view text);
struct KobuStringEntry {
    UINT id;
    const char* text;
};
void KobuRegisterStringTable(const KobuStringEntry* entries, size_t count);
// The text for an id, or null.
const char* KobuLookupString(UINT id);
// The strings of one library, apart from the program's: LoadString finds them given the library's
// module handle. The library removes them before it unloads.
void KobuRegisterModuleStrings(HINSTANCE module, const KobuStringEntry* entries, size_t count);
void KobuUnregisterModuleStrings(HINSTANCE module);

// The platform's LoadString: copies the entry (cut to bufferMax - 1 bytes) and returns its length;
// 0 when there is none. With bufferMax 0, *buffer receives a read-only pointer to the text.
int LoadString(HINSTANCE instance, UINT id, LPTSTR buffer, int bufferMax);
