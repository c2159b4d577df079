// UTF-8 / UTF-16 conversion, the lstr functions and the platform's printf.

#include "win32/KernelInternal.h"

#include <QString>

#include <cstdio>
#include <cstring>

namespace {

// Text passes between UTF-8 and UTF-16 through one decoder and one encoder. DecodeUtf8 serves both
// the validity check and Utf8ToUtf16, while Utf16ToUtf8 joins surrogate pairs and hands each code
// point to AppendUtf8. Both converters put U+FFFD in place of bad input and report it through
// their result, which the public calls either ignore or turn into an error. KobuFormatV walks a
// format string, fetches each argument in the size its modifier names, leaves numbers to snprintf
// and pads text itself, counting characters instead of bytes.
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence; on an invalid one returns false and consumes one byte.
bool DecodeUtf8(const unsigned char*& p, const unsigned char* end, char32_t* out)
{
    const unsigned char c = *p;
    if (c < 0x80) {
        *out = c;
        ++p;
        return true;
    }
    int len;
    char32_t cp;
    // The smallest code point that needs this length. A lower result is an overlong form: C0 80
    // would decode to 0, which is below 0x80, and is refused.
    char32_t min;
    // The lead byte's top bits give the length and its low bits begin the code point. Stray
    // continuation bytes and F8 to FF match no pattern and end up in the last branch.
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
        min = 0x10000;
    } else {
        ++p;
        return false;
    }
    // The bytes left are counted before the loop reads them, so a sequence cut off by the end of
    // the buffer is refused without reading past it.
    if (end - p < len) {
        ++p;
        return false;
    }
    for (int i = 1; i < len; ++i) {
        // A failure consumes the lead byte alone, so decoding resumes at the byte after it. In E2
        // 41 42 the E2 is refused and the next two bytes still come out as "AB".
        if ((p[i] & 0xC0) != 0x80) {
            ++p;
            return false;
        }
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // These limits can be tested only on the finished value: F4 90 80 80 has a valid shape but
    // yields 0x110000, and ED A0 80 yields the surrogate 0xD800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++p;
        return false;
    }
    p += len;
    *out = cp;
    return true;
}

// Converts exactly n bytes, NULs included. The output is complete even when the result is false,
// so a caller that tolerates bad input can use it as it is.
bool Utf8ToUtf16(const char* s, size_t n, std::u16string* out)
{
    bool clean = true;
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    const auto* end = p + n;
    out->clear();
    // n units are enough: one to three bytes become one unit, four become two, and a refused byte
    // becomes one.
    out->reserve(n);
    while (p < end) {
        char32_t cp;
        if (!DecodeUtf8(p, end, &cp)) {
            clean = false;
            cp = kReplacement;
        }
        if (cp >= 0x10000) {
            // Above 0xFFFF the value is split into a surrogate pair of ten bits each. 0x1F600 less
            // 0x10000 is 0xF600, which gives 0xD83D and 0xDE00.
            cp -= 0x10000;
            out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out->push_back(static_cast<char16_t>(cp));
        }
    }
    return clean;
}

// Picks the shortest form by range and puts six bits in each trailing byte. Surrogates are not
// tested here; Utf16ToUtf8 has replaced unpaired ones before it calls.
void AppendUtf8(std::string* out, char32_t cp)
{
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool Utf16ToUtf8(const char16_t* s, size_t n, std::string* out)
{
    bool clean = true;
    out->clear();
    out->reserve(n);
    for (size_t i = 0; i < n; ++i) {
        char32_t cp = s[i];
        // The test of i + 1 keeps the lookahead inside n. The extra ++i skips the low half, which
        // the next pass would otherwise take for an unpaired surrogate.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
            clean = false;
        }
        AppendUtf8(out, cp);
    }
    return clean;
}

bool KnownCodePage(UINT cp)
{
    // Each accepted code page is treated as UTF-8, in line with GetACP and GetOEMCP. With other
    // values both conversion calls fail with ERROR_INVALID_PARAMETER.
    return cp == CP_ACP || cp == CP_OEMCP || cp == CP_MACCP || cp == CP_THREAD_ACP || cp == CP_UTF8;
}

// Counts UTF-16 units, not characters, up to the terminator; s must not be null.
size_t WideLength(const WCHAR* s)
{
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

} // namespace

// Stops at the first bad sequence. An empty buffer counts as valid, and NUL bytes pass like other
// ASCII.
bool kobu::kernel::IsValidUtf8(const void* data, size_t n)
{
    const auto* p = static_cast<const unsigned char*>(data);
    const auto* end = p + n;
    char32_t cp;
    while (p < end)
        if (!DecodeUtf8(p, end, &cp))
            return false;
    return true;
}

using namespace kobu::kernel;

// Bad bytes turn into U+FFFD without notice. Where they must be refused, MultiByteToWideChar with
// MB_ERR_INVALID_CHARS does so.
std::u16string KobuUtf8ToUtf16(std::string_view text)
{
    std::u16string out;
    Utf8ToUtf16(text.data(), text.size(), &out);
    return out;
}

std::string KobuUtf16ToUtf8(std::u16string_view text)
{
    std::string out;
    Utf16ToUtf8(text.data(), text.size(), &out);
    return out;
}

std::string KobuUtf16ToUtf8(const WCHAR* text)
{
    return text ? KobuUtf16ToUtf8(std::u16string_view(text, WideLength(text))) : std::string();
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByteStr, int cbMultiByte, LPWSTR wideCharStr,
                        int cchWideChar)
{
    // An input length of 0 is an error, not an empty conversion. A null destination is accepted
    // when its capacity is 0, which is how the needed size is asked for.
    if (!KnownCodePage(codePage) || !multiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
        (cchWideChar > 0 && !wideCharStr))
        return Fail(ERROR_INVALID_PARAMETER), 0;
    // With -1 the terminator is converted and counted as well, so "abc" gives 4. With an explicit
    // length the output has a terminator only if the input range holds one.
    const size_t n = cbMultiByte == -1 ? std::strlen(multiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
    std::u16string out;
    if (!Utf8ToUtf16(multiByteStr, n, &out) && (flags & MB_ERR_INVALID_CHARS))
        return Fail(ERROR_NO_UNICODE_TRANSLATION), 0;
    if (cchWideChar == 0)
        return static_cast<int>(out.size());
    // This test comes before the copy, so a buffer that is too small is left untouched.
    if (out.size() > static_cast<size_t>(cchWideChar))
        return Fail(ERROR_INSUFFICIENT_BUFFER), 0;
    std::memcpy(wideCharStr, out.data(), out.size() * sizeof(WCHAR));
    return static_cast<int>(out.size());
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideCharStr, int cchWideChar, LPSTR multiByteStr,
                        int cbMultiByte, LPCSTR /*defaultChar*/, LPBOOL usedDefaultChar)
{
    if (!KnownCodePage(codePage) || !wideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
        (cbMultiByte > 0 && !multiByteStr))
        return Fail(ERROR_INVALID_PARAMETER), 0;
    // Input is counted in units and output in bytes: the single unit 0x20AC needs 3 bytes.
    const size_t n = cchWideChar == -1 ? WideLength(wideCharStr) + 1 : static_cast<size_t>(cchWideChar);
    std::string out;
    if (!Utf16ToUtf8(wideCharStr, n, &out) && (flags & WC_ERR_INVALID_CHARS))
        return Fail(ERROR_NO_UNICODE_TRANSLATION), 0;
    // Bad input becomes U+FFFD and the caller's default character is not used, so the flag is
    // cleared on each call that gets this far.
    if (usedDefaultChar)
        *usedDefaultChar = FALSE;
    if (cbMultiByte == 0)
        return static_cast<int>(out.size());
    if (out.size() > static_cast<size_t>(cbMultiByte))
        return Fail(ERROR_INSUFFICIENT_BUFFER), 0;
    std::memcpy(multiByteStr, out.data(), out.size());
    return static_cast<int>(out.size());
}

UINT GetACP() { return CP_UTF8; }
UINT GetOEMCP() { return CP_UTF8; }

// The narrow length is in bytes and the wide one in UTF-16 units, so the same text can give
// different numbers. Null counts as 0.
int lstrlen(LPCTSTR s) { return s ? static_cast<int>(std::strlen(s)) : 0; }
int lstrlenW(LPCWSTR s) { return s ? static_cast<int>(WideLength(s)) : 0; }

// dst needs room for src and its terminator, as no size is passed to check against.
LPTSTR lstrcpy(LPTSTR dst, LPCTSTR src)
{
    if (!dst || !src)
        return nullptr;
    return std::strcpy(dst, src);
}

LPTSTR lstrcpyn(LPTSTR dst, LPCTSTR src, int maxLength)
{
    if (!dst || !src || maxLength <= 0)
        return nullptr;
    // maxLength includes the terminator: with 4, "abcdef" becomes "abc", and with 1 the result is
    // empty.
    int i = 0;
    for (; i < maxLength - 1 && src[i]; ++i)
        dst[i] = src[i];
    dst[i] = 0;
    return dst;
}

LPTSTR lstrcat(LPTSTR dst, LPCTSTR src)
{
    if (!dst || !src)
        return nullptr;
    return std::strcat(dst, src);
}

int lstrcmp(LPCTSTR a, LPCTSTR b)
{
    // Null compares as an empty string. The sign alone of strcmp's result has a meaning, so it is
    // reduced to -1, 0 or 1.
    const int r = std::strcmp(a ? a : "", b ? b : "");
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int lstrcmpi(LPCTSTR a, LPCTSTR b)
{
    // Decoding before folding lets letters outside ASCII match without regard to case, which a
    // bytewise comparison could not do.
    const int r = QString::fromUtf8(a ? a : "").compare(QString::fromUtf8(b ? b : ""), Qt::CaseInsensitive);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// The platform's printf

namespace {

// Appends a string cut to `precision` characters and padded to `width` characters.
void AppendText(std::string* out, std::string text, int width, int precision, bool left)
{
    // A byte that is not a continuation byte starts a character. Width and precision count these,
    // so a cut does not split a sequence.
    auto isLead = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
    if (precision >= 0) {
        int chars = 0;
        size_t i = 0;
        for (; i < text.size(); ++i) {
            if (isLead(text[i])) {
                // The loop stops at the lead byte after the last wanted character, which keeps
                // that character's trailing bytes. With precision 1, C3 A9 21 stops at 21 and
                // keeps C3 A9.
                if (chars == precision)
                    break;
                ++chars;
            }
        }
        text.resize(i);
    }
    int chars = 0;
    for (char c : text)
        chars += isLead(c) ? 1 : 0;
    const int pad = width > chars ? width - chars : 0;
    if (!left)
        out->append(static_cast<size_t>(pad), ' ');
    out->append(text);
    if (left)
        out->append(static_cast<size_t>(pad), ' ');
}

// prefix is a complete conversion specification with its length modifier, and T must be the type
// it names, because snprintf relies on that to read the argument.
template <class T> void AppendNumber(std::string* out, const std::string& prefix, T value)
{
    char buf[512];
    const int n = std::snprintf(buf, sizeof buf, prefix.c_str(), value);
    if (n < 0)
        return;
    // snprintf returns the full length even when it had to cut the text. A result of 512 or more,
    // as "%.600f" gives, is formatted again into a buffer of exact size plus the terminator.
    if (static_cast<size_t>(n) < sizeof buf) {
        out->append(buf, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), prefix.c_str(), value);
    big.resize(static_cast<size_t>(n));
    out->append(big);
}

} // namespace

std::string KobuFormatV(const char* format, va_list args)
{
    std::string out;
    if (!format)
        return out;
    va_list ap;
    // Arguments are read from a copy, which leaves the caller's own list where it was.
    va_copy(ap, args);
    const char* f = format;
    while (*f) {
        if (*f != '%') {
            const char* next = std::strchr(f, '%');
            const size_t n = next ? static_cast<size_t>(next - f) : std::strlen(f);
            out.append(f, n);
            f += n;
            continue;
        }
        // start stays on the percent sign so that an unfinished or unknown conversion can be
        // copied out as written.
        const char* start = f++;
        if (*f == '%') {
            out.push_back('%');
            ++f;
            continue;
        }
        std::string flags;
        while (*f && std::strchr("-+ #0", *f))
            flags.push_back(*f++);
        int width = -1;
        if (*f == '*') {
            width = va_arg(ap, int);
            // A negative width argument means left-justified: -8 has the effect of "%-8".
            if (width < 0) {
                flags.push_back('-');
                width = -width;
            }
            ++f;
        } else if (*f >= '0' && *f <= '9') {
            width = 0;
            while (*f >= '0' && *f <= '9')
                width = width * 10 + (*f++ - '0');
        }
        // -1 means no precision, while a bare '.' means 0. A negative '*' argument also counts as
        // none, since the later tests ask for at least 0.
        int precision = -1;
        if (*f == '.') {
            ++f;
            precision = 0;
            if (*f == '*') {
                precision = va_arg(ap, int);
                ++f;
            } else {
                while (*f >= '0' && *f <= '9')
                    precision = precision * 10 + (*f++ - '0');
            }
        }
        enum { None, Char, Short, Long, LongLong, Size, Wide, LongDouble, Int32 } size = None;
        if (f[0] == 'h' && f[1] == 'h') {
            size = Char;
            f += 2;
        } else if (*f == 'h') {
            size = Short;
            ++f;
        } else if (f[0] == 'l' && f[1] == 'l') {
            size = LongLong;
            f += 2;
        } else if (*f == 'l') {
            size = Long;
            ++f;
        } else if (*f == 'L') {
            size = LongDouble;
            ++f;
        } else if (*f == 'j' || (f[0] == 'I' && f[1] == '6' && f[2] == '4')) {
            size = LongLong;
            f += *f == 'j' ? 1 : 3;
        } else if (f[0] == 'I' && f[1] == '3' && f[2] == '2') {
            size = Int32;
            f += 3;
        } else if (*f == 'z' || *f == 't' || *f == 'I') {
            size = Size;
            ++f;
        } else if (*f == 'w') {
            size = Wide;
            ++f;
        }
        const char conv = *f;
        // The format ended inside a conversion, so its text is copied as it stands and the loop
        // ends.
        if (!conv) {
            out.append(start);
            break;
        }
        ++f;
        // The specification is rebuilt with plain numbers, because the arguments behind any '*'
        // have already been taken from the list.
        std::string prefix = "%" + flags;
        if (width >= 0)
            prefix += std::to_string(width);
        if (precision >= 0)
            prefix += "." + std::to_string(precision);
        const bool left = flags.find('-') != std::string::npos;
        switch (conv) {
        case 'd':
        case 'i':
            switch (size) {
            // Types narrower than int are promoted when passed, so they are fetched as int and cut
            // back: 300 under "%hhd" prints 44.
            case Char: AppendNumber(&out, prefix + "hhd", static_cast<signed char>(va_arg(ap, int))); break;
            case Short: AppendNumber(&out, prefix + "hd", static_cast<short>(va_arg(ap, int))); break;
            case Long: AppendNumber(&out, prefix + "ld", va_arg(ap, long)); break;
            case LongLong: AppendNumber(&out, prefix + "lld", va_arg(ap, long long)); break;
            case Size: AppendNumber(&out, prefix + "td", va_arg(ap, ptrdiff_t)); break;
            default: AppendNumber(&out, prefix + "d", va_arg(ap, int)); break;
            }
            break;
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            const std::string c(1, conv);
            switch (size) {
            case Char: AppendNumber(&out, prefix + "hh" + c, static_cast<unsigned char>(va_arg(ap, unsigned))); break;
            case Short: AppendNumber(&out, prefix + "h" + c, static_cast<unsigned short>(va_arg(ap, unsigned))); break;
            case Long: AppendNumber(&out, prefix + "l" + c, va_arg(ap, unsigned long)); break;
            case LongLong: AppendNumber(&out, prefix + "ll" + c, va_arg(ap, unsigned long long)); break;
            case Size: AppendNumber(&out, prefix + "z" + c, va_arg(ap, size_t)); break;
            default: AppendNumber(&out, prefix + c, va_arg(ap, unsigned)); break;
            }
            break;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (size == LongDouble)
                AppendNumber(&out, prefix + "L" + conv, va_arg(ap, long double));
            else
                AppendNumber(&out, prefix + conv, va_arg(ap, double));
            break;
        case 'c':
        case 'C': {
            const int v = va_arg(ap, int);
            std::string text;
            // A wide character argument is a single UTF-16 unit, so half of a surrogate pair comes
            // out as U+FFFD.
            if (conv == 'C' || size == Long || size == Wide) {
                const char16_t u = static_cast<char16_t>(v);
                text = KobuUtf16ToUtf8(std::u16string_view(&u, 1));
            } else {
                text.assign(1, static_cast<char>(v));
            }
            AppendText(&out, text, width, -1, left);
            break;
        }
        case 's':
        case 'S': {
            // 'S' is wide unless marked h, and 's' is narrow unless marked l or w. The choice
            // decides which pointer type is fetched.
            const bool wide = conv == 'S' ? size != Short : (size == Long || size == Wide);
            std::string text;
            if (wide) {
                const WCHAR* w = va_arg(ap, const WCHAR*);
                text = w ? KobuUtf16ToUtf8(w) : "(null)";
            } else {
                const char* s = va_arg(ap, const char*);
                text = s ? s : "(null)";
            }
            AppendText(&out, std::move(text), width, precision, left);
            break;
        }
        case 'p': {
            char buf[32];
            // Pointers print as 16 upper-case hex digits without 0x, and null as 16 zeros.
            std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(va_arg(ap, void*))));
            AppendText(&out, buf, width, -1, left);
            break;
        }
        // The argument is still taken from the list, so that later conversions read their own.
        case 'n':
            (void)va_arg(ap, void*); // never written
            break;
        default:
            out.append(start, static_cast<size_t>(f - start));
            break;
        }
    }
    va_end(ap);
    return out;
}

std::string KobuFormat(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string s = KobuFormatV(format, ap);
    va_end(ap);
    return s;
}
