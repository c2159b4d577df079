/*
 * Checks the Win32 locale functions against fixed expectations: item lookup, the default locale,
 * date, time and number formatting, case mapping, enumeration and names. Info, Date and Time turn
 * a C call into one string, with a failure spelled "<error N>" from GetLastError, so a table row
 * or a single check can compare either outcome with EXPECT_EQ. Narrow results are expected in
 * UTF-8 and counted in bytes, wide ones in UTF-16 units. Two pieces of state outlive a single
 * call: the process environment, which Environment puts back at scope end, and g_seen, which has
 * to point at a live vector before an enumeration starts.
 */
#include "win32/Kernel.h"
#include "win32/Locale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Asks for the size first, then fetches into a buffer of exactly that size. It serves text items;
// an item that returns a number or a structure needs a direct call, because the last unit is cut
// off here as a terminator.
std::string Info(LCID lcid, LCTYPE type)
{
    const int size = GetLocaleInfo(lcid, type, nullptr, 0);
    // A size of zero means failure, and the last error has to be read before another call can
    // replace it.
    if (size <= 0)
        return "<error " + std::to_string(GetLastError()) + ">";
    std::string text(static_cast<size_t>(size), '\0');
    // The second call must report the same size as the first. EXPECT is used because the fatal
    // ASSERT macros need a function returning void.
    EXPECT_EQ(GetLocaleInfo(lcid, type, text.data(), size), size);
    // The size counts the terminator, so "Montag" gives 7 and leaves 6 characters. An empty item
    // such as the thirteenth English month gives 1 and leaves "".
    text.resize(static_cast<size_t>(size - 1));
    return text;
}

// A null picture lets the flags choose one of the locale's own formats. Results longer than 255
// bytes would come back as an error string, since the buffer is fixed.
std::string Date(LCID lcid, DWORD flags, const SYSTEMTIME& st, const char* picture)
{
    char out[256];
    const int n = GetDateFormat(lcid, flags, &st, picture, out, sizeof out);
    return n > 0 ? std::string(out) : "<error " + std::to_string(GetLastError()) + ">";
}

// Works like Date, but for GetTimeFormat: a null picture means the locale's own time format, which
// the flags may then shorten.
std::string Time(LCID lcid, DWORD flags, const SYSTEMTIME& st, const char* picture)
{
    char out[256];
    const int n = GetTimeFormat(lcid, flags, &st, picture, out, sizeof out);
    return n > 0 ? std::string(out) : "<error " + std::to_string(GetLastError()) + ">";
}

// Does no range checking, so tests can build impossible dates such as 30 February. wDayOfWeek
// stays 0, which stands for Sunday, so a correct weekday name in a result must have been worked
// out from the date itself.
SYSTEMTIME At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(mo);
    st.wDay = static_cast<WORD>(d);
    st.wHour = static_cast<WORD>(h);
    st.wMinute = static_cast<WORD>(mi);
    st.wSecond = static_cast<WORD>(s);
    return st;
}

// Sets environment variables for the life of the object.
class Environment {
public:
    // Records the present state before changing it; a null value removes the variable instead of
    // emptying it.
    void Set(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        // The old value is copied into a string because the pointer from getenv may no longer be
        // valid once setenv or unsetenv has run.
        m_saved.push_back({name, old ? old : "", old != nullptr});
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~Environment()
    {
        // Undone from last to first, so that a name set twice ends with the value it had before
        // the first Set.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->had)
                setenv(it->name.c_str(), it->value.c_str(), 1);
            else
                unsetenv(it->name.c_str());
        }
    }

private:
    struct Saved {
        std::string name, value;
        // Tells a variable that was unset from one that was set to an empty string; both have an
        // empty value here.
        bool had;
    };
    std::vector<Saved> m_saved;
};

// One row of the item table: asking lcid for type must give text, in UTF-8.
struct InfoCase {
    LCID lcid;
    LCTYPE type;
    const char* text;
};

TEST(Locale, ItemsOfTheCommonLocales)
{
    // Day names count from Monday, so SDAYNAME7 is Sunday, and IFIRSTDAYOFWEEK uses the same order
    // from zero: "6" is Sunday, "0" is Monday. IDATE gives the order of the short date: "0" month
    // first, "1" day first, "2" year first. ITIME is "1" for a 24-hour clock. These must agree
    // with the picture strings in neighbouring rows.
    const InfoCase cases[] = {
        {0x0409, LOCALE_SDAYNAME1, "Monday"},
        {0x0409, LOCALE_SDAYNAME7, "Sunday"},
        {0x0409, LOCALE_SABBREVDAYNAME3, "Wed"},
        {0x0409, LOCALE_SMONTHNAME1, "January"},
        {0x0409, LOCALE_SMONTHNAME12, "December"},
        {0x0409, LOCALE_SABBREVMONTHNAME3, "Mar"},
        {0x0409, LOCALE_SMONTHNAME13, ""},
        {0x0409, LOCALE_S1159, "AM"},
        {0x0409, LOCALE_S2359, "PM"},
        {0x0409, LOCALE_SSHORTDATE, "M/d/yyyy"},
        {0x0409, LOCALE_SLONGDATE, "dddd, MMMM d, yyyy"},
        {0x0409, LOCALE_STIMEFORMAT, "h:mm:ss tt"},
        {0x0409, LOCALE_SDECIMAL, "."},
        {0x0409, LOCALE_STHOUSAND, ","},
        {0x0409, LOCALE_IDATE, "0"},
        {0x0409, LOCALE_ILDATE, "0"},
        {0x0409, LOCALE_ITIME, "0"},
        {0x0409, LOCALE_SENGLANGUAGE, "English"},
        {0x0409, LOCALE_SNAME, "en-US"},
        {0x0409, LOCALE_SISO639LANGNAME, "en"},
        {0x0409, LOCALE_SISO3166CTRYNAME, "US"},
        {0x0409, LOCALE_ILANGUAGE, "0409"},
        {0x0409, LOCALE_SLANGUAGE, "English (United States)"},
        {0x0409, LOCALE_IFIRSTDAYOFWEEK, "6"},
        {0x0809, LOCALE_SSHORTDATE, "dd/MM/yyyy"},
        {0x0809, LOCALE_IDATE, "1"},
        {0x0809, LOCALE_STIMEFORMAT, "HH:mm:ss"},
        {0x0809, LOCALE_ITIME, "1"},
        {0x0407, LOCALE_SDAYNAME1, "Montag"},
        {0x0407, LOCALE_SDAYNAME7, "Sonntag"},
        {0x0407, LOCALE_SABBREVDAYNAME1, "Mo"},
        {0x0407, LOCALE_SMONTHNAME3, "M\xC3\xA4rz"},
        {0x0407, LOCALE_SABBREVMONTHNAME3, "M\xC3\xA4r"},
        {0x0407, LOCALE_SSHORTDATE, "dd.MM.yyyy"},
        {0x0407, LOCALE_SLONGDATE, "dddd, d. MMMM yyyy"},
        {0x0407, LOCALE_STIMEFORMAT, "HH:mm:ss"},
        {0x0407, LOCALE_SDECIMAL, ","},
        {0x0407, LOCALE_STHOUSAND, "."},
        {0x0407, LOCALE_SDATE, "."},
        {0x0407, LOCALE_STIME, ":"},
        {0x0407, LOCALE_IDATE, "1"},
        {0x0407, LOCALE_ITIME, "1"},
        {0x0407, LOCALE_IFIRSTDAYOFWEEK, "0"},
        {0x0407, LOCALE_SENGLANGUAGE, "German"},
        {0x0407, LOCALE_SNAME, "de-DE"},
        {0x040C, LOCALE_SDAYNAME1, "lundi"},
        {0x040C, LOCALE_SDAYNAME7, "dimanche"},
        {0x040C, LOCALE_SMONTHNAME1, "janvier"},
        {0x040C, LOCALE_SABBREVMONTHNAME2, "f\xC3\xA9vr."},
        {0x040C, LOCALE_SSHORTDATE, "dd/MM/yyyy"},
        {0x040C, LOCALE_SLONGDATE, "dddd d MMMM yyyy"},
        {0x040C, LOCALE_STIMEFORMAT, "HH:mm:ss"},
        {0x040C, LOCALE_SDECIMAL, ","},
        {0x040C, LOCALE_SENGLANGUAGE, "French"},
        {0x0411, LOCALE_SDAYNAME1, "\xE6\x9C\x88\xE6\x9B\x9C\xE6\x97\xA5"},           // 月曜日
        {0x0411, LOCALE_SDAYNAME7, "\xE6\x97\xA5\xE6\x9B\x9C\xE6\x97\xA5"},           // 日曜日
        {0x0411, LOCALE_SABBREVDAYNAME1, "\xE6\x9C\x88"},                             // 月
        {0x0411, LOCALE_SMONTHNAME1, "1\xE6\x9C\x88"},                                // 1月
        {0x0411, LOCALE_S1159, "\xE5\x8D\x88\xE5\x89\x8D"},                           // 午前
        {0x0411, LOCALE_S2359, "\xE5\x8D\x88\xE5\xBE\x8C"},                           // 午後
        {0x0411, LOCALE_SSHORTDATE, "yyyy/MM/dd"},
        {0x0411, LOCALE_IDATE, "2"},
        {0x0411, LOCALE_SENGLANGUAGE, "Japanese"},
        {0x0C0A, LOCALE_SMONTHNAME1, "enero"},
        {0x0410, LOCALE_SDAYNAME1, "luned\xC3\xAC"},
        {0x0413, LOCALE_SMONTHNAME1, "januari"},
        {0x0416, LOCALE_SENGLANGUAGE, "Portuguese"},
        {0x041D, LOCALE_SSHORTDATE, "yyyy-MM-dd"},
        {0x0406, LOCALE_SDAYNAME1, "mandag"},
        {0x0414, LOCALE_SNAME, "nb-NO"},
        {0x040B, LOCALE_SMONTHNAME1, "tammikuu"},
        {0x0415, LOCALE_SMONTHNAME1, "stycze\xC5\x84"},
        {0x0405, LOCALE_SMONTHNAME1, "leden"},
        {0x040E, LOCALE_SENGLANGUAGE, "Hungarian"},
        {0x0419, LOCALE_SENGLANGUAGE, "Russian"},
        {0x0804, LOCALE_SNAME, "zh-CN"},
        {0x0404, LOCALE_SNAME, "zh-TW"},
        {0x0412, LOCALE_SENGLANGUAGE, "Korean"},
        {LOCALE_INVARIANT, LOCALE_SDAYNAME1, "Monday"},
        {LOCALE_INVARIANT, LOCALE_SSHORTDATE, "MM/dd/yyyy"},
        {LOCALE_INVARIANT, LOCALE_STIMEFORMAT, "HH:mm:ss"},
        {LOCALE_INVARIANT, LOCALE_SDECIMAL, "."},
        // A language alone, and a sorting variant, take the language's locale.
        {0x0007, LOCALE_SNAME, "de-DE"},
        {MAKELCID(0x0407, 1), LOCALE_SNAME, "de-DE"},
    };
    // std::hex stays in force for the rest of the message, so the item number is printed in
    // hexadecimal too.
    for (const auto& c : cases)
        EXPECT_EQ(Info(c.lcid, c.type), c.text) << std::hex << c.lcid << " item " << c.type;
}

TEST(Locale, SizesNumbersAndErrors)
{
    EXPECT_EQ(GetLocaleInfo(0x0407, LOCALE_SDAYNAME1, nullptr, 0), 7);       // "Montag" and its terminator
    EXPECT_EQ(GetLocaleInfo(0x0411, LOCALE_SDAYNAME1, nullptr, 0), 10);      // three characters of three bytes
    // The wide function counts UTF-16 units: three characters and the terminator, against ten
    // bytes in the narrow form.
    EXPECT_EQ(GetLocaleInfoW(0x0411, LOCALE_SDAYNAME1, nullptr, 0), 4);
    WCHAR wide[8];
    ASSERT_EQ(GetLocaleInfoW(0x0411, LOCALE_SDAYNAME1, wide, 8), 4);
    EXPECT_EQ(std::u16string(wide), u"\u6708\u66DC\u65E5");

    // Six bytes would hold "Montag" but not its terminator, so this is one byte short of the
    // smallest buffer that works.
    char small[6];
    // Clears the last error so that the code checked below can't be left over from an earlier
    // call.
    SetLastError(0);
    EXPECT_EQ(GetLocaleInfo(0x0407, LOCALE_SDAYNAME1, small, sizeof small), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    // Starts at a value that isn't expected, so a call that reports success without writing is
    // noticed. With LOCALE_RETURN_NUMBER the buffer receives a binary DWORD and the result is its
    // size, 4 bytes, with no terminator.
    DWORD number = 99;
    ASSERT_EQ(GetLocaleInfo(0x0407, LOCALE_IDATE | LOCALE_RETURN_NUMBER, reinterpret_cast<LPSTR>(&number),
                            sizeof number),
              static_cast<int>(sizeof number));
    EXPECT_EQ(number, 1u);
    // The text form "0409" is hexadecimal, so the number must be 0x0409, which is 1033, and not
    // decimal 409.
    ASSERT_EQ(GetLocaleInfo(0x0409, LOCALE_ILANGUAGE | LOCALE_RETURN_NUMBER, reinterpret_cast<LPSTR>(&number),
                            sizeof number),
              static_cast<int>(sizeof number));
    EXPECT_EQ(number, 0x0409u);
    // The wide form measures the same DWORD in WCHARs, so both the size passed and the result are
    // 2.
    EXPECT_EQ(GetLocaleInfoW(0x0409, LOCALE_ITIME | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&number), 2), 2);
    EXPECT_EQ(number, 0u);
    // A day name has no numeric form, so asking for one is refused as a bad flag.
    EXPECT_EQ(GetLocaleInfo(0x0409, LOCALE_SDAYNAME1 | LOCALE_RETURN_NUMBER, reinterpret_cast<LPSTR>(&number), 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));

    // The two kinds of unknown input are told apart: an unknown locale is a parameter error, an
    // unknown item a flags error.
    EXPECT_EQ(GetLocaleInfo(0x1234, LOCALE_SDAYNAME1, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetLocaleInfo(0x0409, 0x7777, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));

    // Genitive month names, where the language has them.
    EXPECT_EQ(Info(0x0419, LOCALE_SMONTHNAME3 | LOCALE_RETURN_GENITIVE_NAMES), "\xD0\xBC\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0");
    // Without the flag the same month comes back in its standalone form, which lacks the final
    // letter of the genitive.
    EXPECT_EQ(Info(0x0419, LOCALE_SMONTHNAME3), "\xD0\xBC\xD0\xB0\xD1\x80\xD1\x82");
}

TEST(Locale, FontSignatureMarksRightToLeftLocales)
{
    // The last three rows are Arabic, Hebrew and Persian, which are written from right to left.
    struct Case {
        LCID lcid;
        bool rtl;
    } cases[] = {{0x0409, false}, {0x0407, false}, {0x0411, false}, {0x0401, true}, {0x040D, true}, {0x0429, true}};
    for (const auto& c : cases) {
        LOCALESIGNATURE sig{};
        // The structure is eight DWORDs, 32 bytes: four of Unicode subset bits, then two pairs of
        // code page bits. The wide call below reports the same data as 16 WCHARs.
        ASSERT_EQ(GetLocaleInfo(c.lcid, LOCALE_FONTSIGNATURE, reinterpret_cast<LPSTR>(&sig), sizeof sig), 32);
        // Bit 27 of the fourth DWORD is bit 3 * 32 + 27 = 123 of the subset field, the one that
        // marks right-to-left layout.
        EXPECT_EQ((sig.lsUsb[3] >> 27) & 1u, c.rtl ? 1u : 0u) << std::hex << c.lcid;
        EXPECT_EQ(GetLocaleInfoW(c.lcid, LOCALE_FONTSIGNATURE, reinterpret_cast<LPWSTR>(&sig),
                                 sizeof sig / sizeof(WCHAR)),
                  16);
        EXPECT_NE(sig.lsUsb[0] & 1u, 0u); // Basic Latin
    }
    LOCALESIGNATURE japanese{};
    GetLocaleInfo(0x0411, LOCALE_FONTSIGNATURE, reinterpret_cast<LPSTR>(&japanese), sizeof japanese);
    EXPECT_NE(japanese.lsCsbDefault[0] & (1u << 17), 0u); // code page 932
}

TEST(Locale, TheUserDefaultComesFromTheEnvironment)
{
    // The rows fix the order of precedence: LC_ALL, then LC_TIME, then LANG. An empty LC_ALL
    // counts as unset, so LANG decides in the pt_PT row. The encoding and a modifier such as @euro
    // don't affect the match. "C", "POSIX", an unknown name and no setting at all end at 0x0409.
    struct Case {
        const char* lcAll;
        const char* lcTime;
        const char* lang;
        LCID expected;
    } cases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", 0x0407},
        {nullptr, nullptr, "de_AT.UTF-8@euro", 0x0C07},
        {nullptr, nullptr, "de_LU.UTF-8", 0x0407},  // another German: the language's first locale
        {"fr_FR.UTF-8", nullptr, "de_DE.UTF-8", 0x040C},
        {nullptr, "ja_JP.UTF-8", "de_DE.UTF-8", 0x0411},
        {"", nullptr, "pt_PT.UTF-8", 0x0816},
        {nullptr, nullptr, "zh_TW.UTF-8", 0x0404},
        {nullptr, nullptr, "zh_CN.UTF-8", 0x0804},
        {nullptr, nullptr, "C.UTF-8", 0x0409},
        {nullptr, nullptr, "POSIX", 0x0409},
        {nullptr, nullptr, nullptr, 0x0409},
        {nullptr, nullptr, "xx_YY", 0x0409},
    };
    for (const auto& c : cases) {
        // Made anew for each row, so its destructor puts the variables back before the next row
        // starts.
        Environment env;
        // All three variables are set or removed in every row; otherwise a value from the shell
        // running the tests could win over the row's own.
        env.Set("LC_ALL", c.lcAll);
        env.Set("LC_TIME", c.lcTime);
        env.Set("LANG", c.lang);
        EXPECT_EQ(GetUserDefaultLCID(), c.expected) << (c.lang ? c.lang : "(none)");
        EXPECT_EQ(GetUserDefaultLangID(), LANGIDFROMLCID(c.expected));
        // The system default is expected to follow the same variables as the user default.
        EXPECT_EQ(GetSystemDefaultLCID(), c.expected);
    }
    // Covers the two checks after it, which show that the symbolic default identifiers are
    // resolved through the environment as well.
    Environment env;
    env.Set("LC_ALL", nullptr);
    env.Set("LC_TIME", nullptr);
    env.Set("LANG", "de_DE.UTF-8");
    EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_SDAYNAME1), "Montag");
    EXPECT_EQ(Info(LOCALE_SYSTEM_DEFAULT, LOCALE_SSHORTDATE), "dd.MM.yyyy");
}

TEST(Locale, DatePictures)
{
    const SYSTEMTIME st = At(2014, 3, 5); // a Wednesday
    // Quoted text is copied, and a doubled quote gives one quote both inside and outside quoted
    // text: "''yy''" becomes "'14'". Letters that mean nothing in a date picture pass through, so
    // "hh:mm" comes out unchanged.
    struct Case {
        const char* picture;
        const char* text;
    } cases[] = {
        {"d", "5"},        {"dd", "05"},       {"ddd", "Wed"},     {"dddd", "Wednesday"}, {"M", "3"},
        {"MM", "03"},      {"MMM", "Mar"},     {"MMMM", "March"},  {"y", "14"},           {"yy", "14"},
        {"yyyy", "2014"},  {"gg", "A.D."},     {"'Date:' d", "Date: 5"}, {"''yy''", "'14'"},
        {"dd 'o''clock'", "05 o'clock"},       {"yyyy-MM-dd", "2014-03-05"},
        {"dddd, MMMM d, yyyy", "Wednesday, March 5, 2014"},   {"hh:mm", "hh:mm"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Date(0x0409, 0, st, c.picture), c.text) << c.picture;
    // A single y drops the leading zero of the two-digit year, so 2005 gives "5"; 2014 in the
    // table above can't show this.
    EXPECT_EQ(Date(0x0409, 0, At(2005, 1, 9), "y/M/d"), "5/1/9");

    EXPECT_EQ(Date(0x0409, DATE_SHORTDATE, st, nullptr), "3/5/2014");
    EXPECT_EQ(Date(0x0409, DATE_LONGDATE, st, nullptr), "Wednesday, March 5, 2014");
    EXPECT_EQ(Date(0x0409, DATE_YEARMONTH, st, nullptr), "March 2014");
    EXPECT_EQ(Date(0x0809, DATE_SHORTDATE, st, nullptr), "05/03/2014");
    EXPECT_EQ(Date(0x0407, DATE_SHORTDATE, st, nullptr), "05.03.2014");
    EXPECT_EQ(Date(0x0407, DATE_LONGDATE, st, nullptr), "Mittwoch, 5. M\xC3\xA4rz 2014");
    EXPECT_EQ(Date(0x040C, DATE_LONGDATE, st, nullptr), "mercredi 5 mars 2014");
    EXPECT_EQ(Date(0x0411, DATE_SHORTDATE, st, nullptr), "2014/03/05");
    EXPECT_EQ(Date(0x0409, 0, st, nullptr), "3/5/2014"); // no kind: the short date
    // A month beside a day number takes the form dates use.
    EXPECT_EQ(Date(0x0419, 0, st, "d MMMM"), "5 \xD0\xBC\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0");
    // With no day number beside it, the month keeps its standalone form.
    EXPECT_EQ(Date(0x0419, 0, st, "MMMM yyyy"), "\xD0\xBC\xD0\xB0\xD1\x80\xD1\x82 2014");

    // "3/5/2014" has 8 characters, and the size asked for includes the terminator.
    EXPECT_EQ(GetDateFormat(0x0409, DATE_SHORTDATE, &st, nullptr, nullptr, 0), 9);
    char small[4];
    EXPECT_EQ(GetDateFormat(0x0409, DATE_SHORTDATE, &st, nullptr, small, sizeof small), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // A kind flag and a picture exclude each other. 1004 is ERROR_INVALID_FLAGS; the 87 in the
    // next checks is ERROR_INVALID_PARAMETER.
    EXPECT_EQ(Date(0x0409, DATE_SHORTDATE, st, "d"), "<error 1004>");
    EXPECT_EQ(Date(0x0409, 0, At(2014, 2, 30), "d"), "<error 87>");
    EXPECT_EQ(Date(0x0409, 0, At(2014, 13, 1), "d"), "<error 87>");
    // 2012 is a leap year, so 29 February passes where 30 February 2014 failed: the day is checked
    // against the actual month and year.
    EXPECT_EQ(Date(0x0409, 0, At(2012, 2, 29), "d MMM"), "29 Feb");

    WCHAR wide[32];
    // Characters outside the picture letters are kept as they are. The result is four UTF-16 units
    // and the terminator.
    ASSERT_EQ(GetDateFormatW(0x0411, 0, &st, u"M\u6708d\u65E5", wide, 32), 5);
    EXPECT_EQ(std::u16string(wide), u"3\u67085\u65E5");
    // Now, when no date is given.
    EXPECT_GT(GetDateFormat(0x0409, DATE_LONGDATE, nullptr, nullptr, nullptr, 0), 10);
}

TEST(Locale, TimePictures)
{
    const SYSTEMTIME pm = At(2014, 3, 5, 13, 5, 9);
    const SYSTEMTIME midnight = At(2014, 3, 5, 0, 7, 0);
    EXPECT_EQ(Time(0x0409, 0, pm, nullptr), "1:05:09 PM");
    // Dropping a field also drops the separator before it, so no stray colon remains, while the
    // marker and its space stay.
    EXPECT_EQ(Time(0x0409, TIME_NOSECONDS, pm, nullptr), "1:05 PM");
    EXPECT_EQ(Time(0x0409, TIME_NOMINUTESORSECONDS, pm, nullptr), "1 PM");
    EXPECT_EQ(Time(0x0409, TIME_NOTIMEMARKER, pm, nullptr), "1:05:09");
    EXPECT_EQ(Time(0x0409, TIME_FORCE24HOURFORMAT | TIME_NOTIMEMARKER, pm, nullptr), "13:05:09");
    // Hour 0 is shown as 12 on the 12-hour clock; the H rows below show it as 0 on the 24-hour
    // one.
    EXPECT_EQ(Time(0x0409, 0, midnight, nullptr), "12:07:00 AM");
    EXPECT_EQ(Time(0x0407, 0, pm, nullptr), "13:05:09");
    EXPECT_EQ(Time(0x0407, TIME_NOSECONDS, pm, nullptr), "13:05");
    // The literal is split because a hexadecimal escape takes as many hex digits as follow it:
    // "\x82" directly before "05" would be read as one oversized escape.
    EXPECT_EQ(Time(0x0411, 0, pm, nullptr), "13\xE6\x99\x82" "05\xE5\x88\x86" "09\xE7\xA7\x92");

    struct Case {
        const SYSTEMTIME* st;
        const char* picture;
        const char* text;
    } cases[] = {
        {&pm, "h", "1"},          {&pm, "hh", "01"},       {&pm, "H", "13"},        {&pm, "HH", "13"},
        {&midnight, "H", "0"},    {&midnight, "h", "12"},  {&pm, "m:s", "5:9"},     {&pm, "mm:ss", "05:09"},
        {&pm, "t", "P"},          {&pm, "tt", "PM"},       {&midnight, "tt", "AM"}, {&pm, "HH'h'mm", "13h05"},
        {&pm, "'It''s' H", "It's 13"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Time(0x0409, 0, *c.st, c.picture), c.text) << c.picture;
    // A leading marker goes with the space after it.
    EXPECT_EQ(Time(0x0409, TIME_NOTIMEMARKER, pm, "tt h:mm"), "1:05");

    // Valid hours end at 23, so 24 is refused and not wrapped round to midnight.
    SYSTEMTIME bad = pm;
    bad.wHour = 24;
    EXPECT_EQ(Time(0x0409, 0, bad, nullptr), "<error 87>");
    EXPECT_EQ(GetTimeFormat(0x0409, 0, &pm, nullptr, nullptr, 0), 11);
}

TEST(Locale, NumberFormat)
{
    // Passes no flags, since flags can't be combined with an explicit format, as the last check of
    // this test shows. A null fmt selects the locale's own format.
    auto format = [](LCID lcid, const char* value, const NUMBERFMT* fmt) {
        char out[64];
        const int n = GetNumberFormat(lcid, 0, value, fmt, out, sizeof out);
        return n > 0 ? std::string(out) : "<error " + std::to_string(GetLastError()) + ">";
    };
    // Writable arrays, because the separator fields of NUMBERFMT are non-const pointers that a
    // string literal can't initialise.
    char dot[] = ".", comma[] = ",", space[] = " ";
    // The fields are the number of decimals, the leading zero switch, the grouping, the decimal
    // and thousands separators, and the negative order.
    NUMBERFMT grouped{0, 0, 3, dot, comma, 1};
    EXPECT_EQ(format(0x0409, "1234567", &grouped), "1,234,567");
    EXPECT_EQ(format(0x0409, "999", &grouped), "999");
    EXPECT_EQ(format(0x0409, "0", &grouped), "0");
    // The largest unsigned 64-bit value; going through a signed integer or a double would change
    // its digits.
    EXPECT_EQ(format(0x0409, "18446744073709551615", &grouped), "18,446,744,073,709,551,615");

    // The separators come from the structure and not from the locale, which stays US English here.
    // The third decimal of 1234.565 is a 5 and rounds up to ",57".
    NUMBERFMT german{2, 1, 3, comma, dot, 1};
    EXPECT_EQ(format(0x0409, "-1234.565", &german), "-1.234,57");
    // Rounding has to carry across the decimal point and add a digit: 9.995 becomes 10,00.
    EXPECT_EQ(format(0x0409, "9.995", &german), "10,00");
    EXPECT_EQ(format(0x0409, "0.5", &german), "0,50");
    // A value that rounds to zero loses its minus sign.
    EXPECT_EQ(format(0x0409, "-0.001", &german), "0,00");
    // With the leading zero switched off, 0.5 starts at the separator. The whole number "0" above
    // still prints its digit under the same setting.
    NUMBERFMT noZero{2, 0, 3, dot, comma, 1};
    EXPECT_EQ(format(0x0409, "0.5", &noZero), ".50");

    // Grouping 32 means three digits first and then twos repeated, so from the right 789, 56, 34,
    // 12.
    NUMBERFMT indian{0, 1, 32, dot, comma, 1};
    EXPECT_EQ(format(0x0409, "123456789", &indian), "12,34,56,789");
    // The closing 0 in 30 stops the repetition: one group of three is split off and the rest stays
    // whole.
    NUMBERFMT once{0, 1, 30, dot, comma, 1};
    EXPECT_EQ(format(0x0409, "123456789", &once), "123456,789");
    NUMBERFMT none{0, 1, 0, dot, space, 1};
    EXPECT_EQ(format(0x0409, "123456789", &none), "123456789");

    // Indexed by NegativeOrder, so the position of a string in this array is the setting it
    // belongs to.
    const char* orders[] = {"(1.5)", "-1.5", "- 1.5", "1.5-", "1.5 -"};
    for (UINT order = 0; order < 5; ++order) {
        NUMBERFMT f{1, 1, 3, dot, comma, order};
        EXPECT_EQ(format(0x0409, "-1.5", &f), orders[order]);
    }

    // The locale's own separators and two decimals.
    EXPECT_EQ(format(0x0407, "1234.5", nullptr), "1.234,50");
    EXPECT_EQ(format(0x0409, "1234.5", nullptr), "1,234.50");

    // The value must be plain number text: a letter, an empty string and a minus sign after the
    // first digit are each refused.
    EXPECT_EQ(format(0x0409, "12a", &grouped), "<error 87>");
    EXPECT_EQ(format(0x0409, "", &grouped), "<error 87>");
    EXPECT_EQ(format(0x0409, "1-2", &grouped), "<error 87>");
    EXPECT_EQ(GetNumberFormat(0x0409, 0, "1234567", &grouped, nullptr, 0), 10);
    char out[16];
    EXPECT_EQ(GetNumberFormat(0x0409, LOCALE_NOUSEROVERRIDE, "1", &grouped, out, sizeof out), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
}

TEST(Locale, CaseMapping)
{
    char out[32];
    ASSERT_EQ(LCMapString(0x041F, LCMAP_UPPERCASE | LCMAP_LINGUISTIC_CASING, "istanbul", -1, out, sizeof out), 10);
    EXPECT_STREQ(out, "\xC4\xB0STANBUL"); // dotted capital I in Turkish
    // Without the linguistic flag the Turkish rule isn't applied, even for the Turkish locale.
    ASSERT_GT(LCMapString(0x041F, LCMAP_UPPERCASE, "istanbul", -1, out, sizeof out), 0);
    EXPECT_STREQ(out, "ISTANBUL");
    ASSERT_GT(LCMapString(0x0409, LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING, "M\xC3\x84RZ", -1, out, sizeof out), 0);
    EXPECT_STREQ(out, "m\xC3\xA4rz");
    // Without the terminator in the source, none in the result.
    ASSERT_EQ(LCMapString(0x0409, LCMAP_UPPERCASE, "mar", 3, out, sizeof out), 3);
    // The length is given explicitly because no terminator was written, and the buffer still holds
    // bytes of the previous result.
    EXPECT_EQ(std::string(out, 3), "MAR");
    EXPECT_EQ(LCMapString(0x0409, LCMAP_UPPERCASE, "mar", -1, nullptr, 0), 4);
    // Upper and lower case together contradict each other, so the call fails.
    EXPECT_EQ(LCMapString(0x0409, LCMAP_UPPERCASE | LCMAP_LOWERCASE, "mar", -1, out, sizeof out), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
}

// The enumeration callback is a plain function pointer, so its lambda can't capture anything and
// reaches the vector through this pointer. Set it before enumerating and reset it before the
// vector goes away.
std::vector<std::string>* g_seen = nullptr;

TEST(Locale, EnumerationAndNames)
{
    std::vector<std::string> seen;
    g_seen = &seen;
    ASSERT_TRUE(EnumSystemLocales(
        [](LPSTR id) -> BOOL {
            g_seen->push_back(id);
            return TRUE;
        },
        LCID_SUPPORTED));
    // Identifiers arrive as eight hexadecimal digits, and US English is expected first.
    EXPECT_EQ(seen.front(), "00000409");
    for (const char* id : {"00000407", "0000040C", "00000411", "00000804", "00000404", "00000412"})
        EXPECT_NE(std::find(seen.begin(), seen.end(), id), seen.end()) << id;
    // Every enumerated locale answers its names.
    for (const auto& id : seen) {
        // Skips the four leading digits, so "00000407" is read as 0x0407.
        const LCID lcid = static_cast<LCID>(std::stoul(id.substr(4), nullptr, 16));
        EXPECT_TRUE(IsValidLocale(lcid, LCID_SUPPORTED));
        EXPECT_FALSE(Info(lcid, LOCALE_SLANGUAGE).empty());
        EXPECT_FALSE(Info(lcid, LOCALE_SDAYNAME1).empty()) << id;
        EXPECT_FALSE(Info(lcid, LOCALE_SSHORTDATE).empty()) << id;
        // Ties two items together: a time format without a "t" marker must go with a 24-hour
        // clock, and one with it must not.
        EXPECT_EQ(Info(lcid, LOCALE_STIMEFORMAT).find_first_of("t", 0) == std::string::npos,
                  Info(lcid, LOCALE_ITIME) == "1")
            << id;
    }
    seen.clear();
    EnumSystemLocales([](LPSTR id) -> BOOL {
        g_seen->push_back(id);
        // Returning FALSE ends the enumeration, which is why a single entry is expected
        // afterwards.
        return FALSE;
    }, LCID_SUPPORTED);
    EXPECT_EQ(seen.size(), 1u);
    g_seen = nullptr;

    EXPECT_EQ(LocaleNameToLCID("de-DE", 0), 0x0407u);
    EXPECT_EQ(LocaleNameToLCID("JA-jp", 0), 0x0411u);
    // A bare language resolves to a full locale, here fr-FR; an unknown name gives 0.
    EXPECT_EQ(LocaleNameToLCID("fr", 0), 0x040Cu);
    EXPECT_EQ(LocaleNameToLCID("xx-XX", 0), 0u);
    char name[LOCALE_NAME_MAX_LENGTH];
    // The count is five characters and the terminator.
    ASSERT_EQ(LCIDToLocaleName(0x0C0A, name, sizeof name, 0), 6);
    EXPECT_STREQ(name, "es-ES");
    EXPECT_FALSE(IsValidLocale(0x1234, LCID_SUPPORTED));
}

} // namespace
