// Locale ids, the locale table and the locale queries, over Qt's locale data.

#include "win32/Locale.h"
#include "win32/Kernel.h"
#include "win32/LocaleData.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kobu::locale {

namespace {

using L = QLocale;
using W = Writing;

// Code page bits: 0 1252, 1 1250, 2 1251, 3 1253, 4 1254, 5 1255, 6 1256, 7 1257, 8 1258, 16 874,
// 17 932, 18 936, 19 949, 20 950.
const Entry kTable[] = {
    {0x0409, "en-US", L::English, L::AnyScript, L::UnitedStates, W::Latin, 0},
    {0x0809, "en-GB", L::English, L::AnyScript, L::UnitedKingdom, W::Latin, 0},
    {0x0C09, "en-AU", L::English, L::AnyScript, L::Australia, W::Latin, 0},
    {0x1009, "en-CA", L::English, L::AnyScript, L::Canada, W::Latin, 0},
    {0x1409, "en-NZ", L::English, L::AnyScript, L::NewZealand, W::Latin, 0},
    {0x1809, "en-IE", L::English, L::AnyScript, L::Ireland, W::Latin, 0},
    {0x4009, "en-IN", L::English, L::AnyScript, L::India, W::Latin, 0},
    {0x0407, "de-DE", L::German, L::AnyScript, L::Germany, W::Latin, 0},
    {0x0C07, "de-AT", L::German, L::AnyScript, L::Austria, W::Latin, 0},
    {0x0807, "de-CH", L::German, L::AnyScript, L::Switzerland, W::Latin, 0},
    {0x040C, "fr-FR", L::French, L::AnyScript, L::France, W::Latin, 0},
    {0x080C, "fr-BE", L::French, L::AnyScript, L::Belgium, W::Latin, 0},
    {0x0C0C, "fr-CA", L::French, L::AnyScript, L::Canada, W::Latin, 0},
    {0x100C, "fr-CH", L::French, L::AnyScript, L::Switzerland, W::Latin, 0},
    {0x0C0A, "es-ES", L::Spanish, L::AnyScript, L::Spain, W::Latin, 0},
    {0x040A, "es-ES_tradnl", L::Spanish, L::AnyScript, L::Spain, W::Latin, 0},
    {0x080A, "es-MX", L::Spanish, L::AnyScript, L::Mexico, W::Latin, 0},
    {0x0410, "it-IT", L::Italian, L::AnyScript, L::Italy, W::Latin, 0},
    {0x0810, "it-CH", L::Italian, L::AnyScript, L::Switzerland, W::Latin, 0},
    {0x0413, "nl-NL", L::Dutch, L::AnyScript, L::Netherlands, W::Latin, 0},
    {0x0813, "nl-BE", L::Dutch, L::AnyScript, L::Belgium, W::Latin, 0},
    {0x0416, "pt-BR", L::Portuguese, L::AnyScript, L::Brazil, W::Latin, 0},
    {0x0816, "pt-PT", L::Portuguese, L::AnyScript, L::Portugal, W::Latin, 0},
    {0x041D, "sv-SE", L::Swedish, L::AnyScript, L::Sweden, W::Latin, 0},
    {0x0406, "da-DK", L::Danish, L::AnyScript, L::Denmark, W::Latin, 0},
    {0x0414, "nb-NO", L::NorwegianBokmal, L::AnyScript, L::Norway, W::Latin, 0},
    {0x0814, "nn-NO", L::NorwegianNynorsk, L::AnyScript, L::Norway, W::Latin, 0},
    {0x040B, "fi-FI", L::Finnish, L::AnyScript, L::Finland, W::Latin, 0},
    {0x040F, "is-IS", L::Icelandic, L::AnyScript, L::Iceland, W::Latin, 0},
    {0x0403, "ca-ES", L::Catalan, L::AnyScript, L::Spain, W::Latin, 0},
    {0x0415, "pl-PL", L::Polish, L::AnyScript, L::Poland, W::Latin, 1},
    {0x0405, "cs-CZ", L::Czech, L::AnyScript, L::CzechRepublic, W::Latin, 1},
    {0x040E, "hu-HU", L::Hungarian, L::AnyScript, L::Hungary, W::Latin, 1},
    {0x041B, "sk-SK", L::Slovak, L::AnyScript, L::Slovakia, W::Latin, 1},
    {0x0424, "sl-SI", L::Slovenian, L::AnyScript, L::Slovenia, W::Latin, 1},
    {0x041A, "hr-HR", L::Croatian, L::AnyScript, L::Croatia, W::Latin, 1},
    {0x0418, "ro-RO", L::Romanian, L::AnyScript, L::Romania, W::Latin, 1},
    {0x0419, "ru-RU", L::Russian, L::AnyScript, L::Russia, W::Cyrillic, 2},
    {0x0422, "uk-UA", L::Ukrainian, L::AnyScript, L::Ukraine, W::Cyrillic, 2},
    {0x0402, "bg-BG", L::Bulgarian, L::AnyScript, L::Bulgaria, W::Cyrillic, 2},
    {0x0408, "el-GR", L::Greek, L::AnyScript, L::Greece, W::Greek, 3},
    {0x041F, "tr-TR", L::Turkish, L::AnyScript, L::Turkey, W::Latin, 4},
    {0x040D, "he-IL", L::Hebrew, L::AnyScript, L::Israel, W::Hebrew, 5},
    {0x0401, "ar-SA", L::Arabic, L::AnyScript, L::SaudiArabia, W::Arabic, 6},
    {0x0429, "fa-IR", L::Persian, L::AnyScript, L::Iran, W::Arabic, 6},
    {0x0425, "et-EE", L::Estonian, L::AnyScript, L::Estonia, W::Latin, 7},
    {0x0426, "lv-LV", L::Latvian, L::AnyScript, L::Latvia, W::Latin, 7},
    {0x0427, "lt-LT", L::Lithuanian, L::AnyScript, L::Lithuania, W::Latin, 7},
    {0x042A, "vi-VN", L::Vietnamese, L::AnyScript, L::Vietnam, W::Latin, 8},
    {0x041E, "th-TH", L::Thai, L::AnyScript, L::Thailand, W::Thai, 16},
    {0x0421, "id-ID", L::Indonesian, L::AnyScript, L::Indonesia, W::Latin, 0},
    {0x0439, "hi-IN", L::Hindi, L::AnyScript, L::India, W::Devanagari, -1},
    {0x0411, "ja-JP", L::Japanese, L::AnyScript, L::Japan, W::Japanese, 17},
    {0x0804, "zh-CN", L::Chinese, L::SimplifiedHanScript, L::China, W::ChineseSimplified, 18},
    {0x1004, "zh-SG", L::Chinese, L::SimplifiedHanScript, L::Singapore, W::ChineseSimplified, 18},
    {0x0404, "zh-TW", L::Chinese, L::TraditionalHanScript, L::Taiwan, W::ChineseTraditional, 20},
    {0x0C04, "zh-HK", L::Chinese, L::TraditionalHanScript, L::HongKong, W::ChineseTraditional, 20},
    {0x0412, "ko-KR", L::Korean, L::AnyScript, L::SouthKorea, W::Korean, 19},
};

// Its address is its identity: IsInvariant compares pointers, so a copy of this entry would count
// as an ordinary locale. It stays outside kTable, so the loops over the table never return or list
// it.
const Entry kInvariant = {LOCALE_INVARIANT, "", L::C, L::AnyScript, L::AnyTerritory, W::Latin, 0};

// Zero means that this thread has set no locale, and GetThreadLocale then falls back to the user
// default. SetThreadLocale stores a resolved id, and those are nonzero.
thread_local LCID t_threadLocale = 0;

// The table entry of an environment locale name such as "de_DE.UTF-8@euro".
const Entry& FromEnvironment()
{
    // The environment is read on each call and nothing is cached, so a default locale can change
    // between two calls if the variables do.
    const char* value = nullptr;
    for (const char* var : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* v = std::getenv(var);
        // A variable that is set but empty counts as unset, so the search goes on to the next
        // name.
        if (v && *v) {
            value = v;
            break;
        }
    }
    std::string name = value ? value : "";
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX")
        return kTable[0];
    const QLocale q(QString::fromStdString(name));
    // QLocale turns a name it doesn't know into the C locale, so this catches malformed values as
    // well. The first table entry, en-US, is the fallback throughout.
    if (q.language() == QLocale::C)
        return kTable[0];
    // Remembers the first entry of the language in case no territory matches: "de_LU" has no entry
    // of its own and ends at de-DE. The order of kTable therefore decides the fallback.
    const Entry* sameLanguage = nullptr;
    for (const auto& e : kTable) {
        if (e.language != q.language())
            continue;
        // Chinese entries differ by script, so a Traditional name must not fall back to a
        // Simplified entry merely because that one comes first in the table.
        if (e.language == QLocale::Chinese && e.script != QLocale::AnyScript && e.script != q.script())
            continue;
        if (e.territory == q.territory())
            return e;
        if (!sameLanguage)
            sameLanguage = &e;
    }
    return sameLanguage ? *sameLanguage : kTable[0];
}

// Text inside this file is UTF-8 in std::string. The picture scanners can walk it byte by byte,
// because quotes and field letters are ASCII and never occur inside a multibyte sequence.
std::string Utf8(const QString& s) { return s.toUtf8().toStdString(); }

// Returns up to three letters, each at its first appearance: "dddd, d MMMM yyyy" gives "dMy",
// since the run of four d's is passed over and the single d counts. NumberItem reads only the
// first letter.
std::string PictureOrder(const std::string& picture)
{
    // The order of the first day number, month and year fields outside quotes (a day name is no
    // day number).
    std::string order;
    bool quoted = false;
    for (size_t i = 0; i < picture.size();) {
        const char c = picture[i];
        size_t n = 1;
        while (i + n < picture.size() && picture[i + n] == c)
            ++n;
        if (c == '\'') {
            // A run of quotes is taken as a whole, so only an odd number of them changes the
            // state; a doubled quote leaves it as it was.
            if (n % 2)
                quoted = !quoted;
        } else if (!quoted && (c == 'M' || c == 'y' || (c == 'd' && n <= 2)) && order.find(c) == std::string::npos) {
            order += c;
        }
        i += n;
    }
    return order;
}

// The first run of characters between two fields outside quotes ("/" in "M/d/yyyy").
std::string Separator(const std::string& picture, const char* fields)
{
    bool quoted = false;
    bool seenField = false;
    std::string sep;
    for (char c : picture) {
        if (c == '\'') {
            quoted = !quoted;
            continue;
        }
        const bool field = !quoted && std::strchr(fields, c) != nullptr;
        if (field) {
            // Returns at the second field that has text before it. Fields that touch leave sep
            // empty and the scan goes on. Quotes are dropped but the quoted text is kept, so "d
            // 'de' MMMM" gives " de ".
            if (seenField && !sep.empty())
                return sep;
            seenField = true;
            sep.clear();
        } else if (seenField) {
            sep += c;
        }
    }
    // Reached when no later field closed the run; the result is then whatever followed the last
    // field, possibly nothing.
    return sep;
}

// Built from the writing system, not from Qt's data. The characters written as byte escapes stand
// in quotes so that readers of the picture take them as literal text, and each closing quote also
// ends the hex escape before it.
std::string YearMonthPicture(const Entry& e)
{
    switch (e.writing) {
    case W::Japanese:
    case W::ChineseSimplified:
    case W::ChineseTraditional: return "yyyy'\xE5\xB9\xB4'M'\xE6\x9C\x88'";
    case W::Korean: return "yyyy'\xEB\x85\x84' M'\xEC\x9B\x94'";
    default: return "MMMM yyyy";
    }
}

bool HasToken(const std::string& picture, char token)
{
    bool quoted = false;
    for (char c : picture) {
        if (c == '\'')
            quoted = !quoted;
        else if (!quoted && c == token)
            return true;
    }
    return false;
}

// The run must have exactly the given length: with 'd' and 2, "dd/MM/yyyy" matches, but neither
// "d/M/yyyy" nor the day name "dddd" does. Quoted letters don't count.
bool HasRun(const std::string& picture, char token, size_t length)
{
    bool quoted = false;
    for (size_t i = 0; i < picture.size();) {
        const char c = picture[i];
        if (c == '\'') {
            quoted = !quoted;
            ++i;
            continue;
        }
        size_t n = 1;
        while (i + n < picture.size() && picture[i + n] == c)
            ++n;
        if (!quoted && c == token && n == length)
            return true;
        i += n;
    }
    return false;
}

} // namespace

const Entry& Invariant() { return kInvariant; }

// Works by address, so callers must pass on the reference they got from Resolve or Invariant and
// not a copy of the entry.
bool IsInvariant(const Entry& e) { return &e == &kInvariant; }

// The result points into static data: the caller must not free it, and it stays valid for the life
// of the program. nullptr means the id is unknown.
const Entry* Resolve(LCID lcid)
{
    // Drops the sort bits above the language id, so ids that differ only in sort order resolve to
    // the same entry.
    const LANGID id = LANGIDFROMLCID(lcid);
    switch (id) {
    case LOCALE_INVARIANT: return &kInvariant;
    case LOCALE_NEUTRAL:
    case LOCALE_USER_DEFAULT:
    case LOCALE_SYSTEM_DEFAULT:
    case LOCALE_CUSTOM_DEFAULT:
    case LOCALE_CUSTOM_UNSPECIFIED:
    case LOCALE_CUSTOM_UI_DEFAULT: return &FromEnvironment();
    default: break;
    }
    for (const auto& e : kTable)
        if (LANGIDFROMLCID(e.lcid) == id)
            return &e;
    // A language alone (or an unknown variant of one) takes the language's first locale.
    if (SUBLANGID(id) == SUBLANG_NEUTRAL || SUBLANGID(id) == SUBLANG_DEFAULT) {
        // The first entry with the same primary language wins, so 0x000A gives es-ES (0x0C0A) and
        // 0x0004 gives zh-CN. An unlisted id with another sublanguage, such as 0x1C09, skips this
        // and yields nullptr.
        for (const auto& e : kTable)
            if (PRIMARYLANGID(e.lcid) == PRIMARYLANGID(id))
                return &e;
    }
    return nullptr;
}

// The invariant entry maps to Qt's C locale. The others pass their script too, which is what
// separates the Chinese entries with Simplified script from those with Traditional.
QLocale QtLocale(const Entry& e)
{
    if (IsInvariant(e))
        return QLocale::c();
    return QLocale(e.language, e.script, e.territory);
}

// Qt's date letters are kept as they are and only a short year is widened: "dd.MM.yy" becomes
// "dd.MM.yyyy" when shortDate is set. Quotes are copied through, and a y inside them is left
// alone.
std::string PictureFromQtDate(const QString& pattern, bool shortDate)
{
    const std::string p = Utf8(pattern);
    std::string out;
    bool quoted = false;
    for (size_t i = 0; i < p.size();) {
        const char c = p[i];
        if (c == '\'') {
            quoted = !quoted;
            out += c;
            ++i;
            continue;
        }
        size_t n = 1;
        while (i + n < p.size() && p[i + n] == c)
            ++n;
        if (!quoted && c == 'y' && shortDate && n < 4)
            out += "yyyy"; // the platform's short dates carry the century
        else
            out.append(p, i, n);
        i += n;
    }
    return out;
}

// Works in three steps: find out whether the pattern has an AM/PM marker, split it into field,
// zone and literal tokens, then drop the zones with their decoration and join the rest. "h:mm:ss
// AP t" becomes "h:mm:ss tt".
std::string PictureFromQtTime(const QString& pattern)
{
    const std::string p = Utf8(pattern);
    // Qt's hours follow the 12-hour clock only where a marker is present.
    bool twelve = false;
    {
        // This needs a pass of its own because the marker often comes after the hour: in "h:mm AP"
        // the h must be translated before the A is reached.
        bool quoted = false;
        for (char c : p) {
            if (c == '\'')
                quoted = !quoted;
            else if (!quoted && (c == 'A' || c == 'a' || c == 'B'))
                twelve = true;
        }
    }
    struct Token {
        // Literal tokens keep their quotes, so joining the texts gives a valid picture again. A
        // zone token has empty text and only marks the place.
        bool literal;
        bool zone;
        std::string text;
    };
    std::vector<Token> tokens;
    bool quoted = false;
    std::string literal;
    // Must run before a field is pushed, and once more after the loop, or literal text would land
    // behind the field it precedes or be lost at the end.
    auto flush = [&] {
        if (!literal.empty())
            tokens.push_back({true, false, literal});
        literal.clear();
    };
    for (size_t i = 0; i < p.size();) {
        const char c = p[i];
        if (c == '\'') {
            quoted = !quoted;
            literal += c;
            ++i;
            continue;
        }
        size_t n = 1;
        while (i + n < p.size() && p[i + n] == c)
            ++n;
        // Quoted runs and characters that are no time letters collect in the literal, so one
        // literal token can hold several runs.
        if (quoted || !std::strchr("hHmsztAaPpB", c)) {
            literal.append(p, i, n);
            i += n;
            continue;
        }
        flush();
        std::string field;
        switch (c) {
        // Without a marker Qt's h counts 24 hours, so it becomes H: "h:mm" turns into "H:mm".
        // Longer runs are cut to two letters.
        case 'h': field = std::string(std::min<size_t>(n, 2), twelve ? 'h' : 'H'); break;
        case 'H': field = std::string(std::min<size_t>(n, 2), 'H'); break;
        case 'm':
        case 's': field = std::string(std::min<size_t>(n, 2), c); break;
        case 'A':
        case 'a':
        case 'B': field = "tt"; break;
        case 'P':
        case 'p': field.clear(); break; // the second letter of "AP"
        case 'z': field.clear(); break;
        case 't': tokens.push_back({false, true, ""}); break;
        default: break;
        }
        if (!field.empty())
            tokens.push_back({false, false, field});
        i += n;
    }
    flush();
    // The platform's time pictures have no time zone: it goes with the spaces and brackets around it.
    auto decorative = [](const Token& t) {
        // The set is matched byte by byte; its last two bytes are the UTF-8 form of a no-break
        // space. A literal already emptied passes too, which is harmless.
        return t.literal && t.text.find_first_not_of(" \t()[]\xC2\xA0") == std::string::npos;
    };
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].zone)
            continue;
        // Both neighbours are cleared, so " (t)" vanishes whole. The token itself stays in the
        // vector, which keeps the indexes valid during the loop.
        if (i + 1 < tokens.size() && decorative(tokens[i + 1]))
            tokens[i + 1].text.clear();
        if (i > 0 && decorative(tokens[i - 1]))
            tokens[i - 1].text.clear();
    }
    std::string out;
    for (const auto& t : tokens)
        out += t.text;
    // Removing a zone can leave spaces at the ends, so they are trimmed. A picture with nothing
    // but spaces comes back empty.
    const size_t first = out.find_first_not_of(' ');
    const size_t last = out.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : out.substr(first, last - first + 1);
}

// Answers an item as UTF-8 text and returns false for an unknown one. Numeric items fall through
// to NumberItem, which in turn calls back only for the date and time pictures; those are answered
// here directly, so the recursion ends.
bool TextItem(const Entry& e, LCTYPE item, bool genitive, std::string& text)
{
    const QLocale q = QtLocale(e);
    const bool inv = IsInvariant(e);
    if (item >= LOCALE_SDAYNAME1 && item <= LOCALE_SDAYNAME7) {
        // The seven ids are consecutive and start at Monday, as Qt's day numbers do, so the offset
        // plus one is Qt's day: the first id gives 1, the last 7.
        text = Utf8(q.standaloneDayName(static_cast<int>(item - LOCALE_SDAYNAME1) + 1, QLocale::LongFormat));
        return true;
    }
    if (item >= LOCALE_SABBREVDAYNAME1 && item <= LOCALE_SABBREVDAYNAME7) {
        text = Utf8(q.standaloneDayName(static_cast<int>(item - LOCALE_SABBREVDAYNAME1) + 1, QLocale::ShortFormat));
        return true;
    }
    if (item >= LOCALE_SMONTHNAME1 && item <= LOCALE_SMONTHNAME12) {
        const int m = static_cast<int>(item - LOCALE_SMONTHNAME1) + 1;
        // monthName is the form used within a date, which many languages inflect;
        // standaloneMonthName is the form for a month on its own.
        text = Utf8(genitive ? q.monthName(m, QLocale::LongFormat) : q.standaloneMonthName(m, QLocale::LongFormat));
        return true;
    }
    if (item >= LOCALE_SABBREVMONTHNAME1 && item <= LOCALE_SABBREVMONTHNAME12) {
        const int m = static_cast<int>(item - LOCALE_SABBREVMONTHNAME1) + 1;
        text = Utf8(genitive ? q.monthName(m, QLocale::ShortFormat) : q.standaloneMonthName(m, QLocale::ShortFormat));
        return true;
    }
    char hex[16];
    switch (item) {
    case LOCALE_SMONTHNAME13:
    // The platform has room for a thirteenth month. The calendars here have twelve, so the answer
    // is an empty text and still a success.
    case LOCALE_SABBREVMONTHNAME13: text.clear(); return true;
    case LOCALE_S1159: text = inv ? "AM" : Utf8(q.amText()); return true;
    case LOCALE_S2359: text = inv ? "PM" : Utf8(q.pmText()); return true;
    case LOCALE_SSHORTDATE:
        text = inv ? "MM/dd/yyyy" : PictureFromQtDate(q.dateFormat(QLocale::ShortFormat), true);
        return true;
    case LOCALE_SLONGDATE:
        text = inv ? "dddd, dd MMMM yyyy" : PictureFromQtDate(q.dateFormat(QLocale::LongFormat), false);
        return true;
    case LOCALE_SYEARMONTH: text = inv ? "yyyy MMMM" : YearMonthPicture(e); return true;
    case LOCALE_STIMEFORMAT:
        text = inv ? "HH:mm:ss" : PictureFromQtTime(q.timeFormat(QLocale::LongFormat));
        return true;
    case LOCALE_SSHORTTIME:
        text = inv ? "HH:mm" : PictureFromQtTime(q.timeFormat(QLocale::ShortFormat));
        return true;
    case LOCALE_SDATE: {
        // The separator is derived from the short date picture, so the two can't disagree:
        // "M/d/yyyy" gives "/".
        std::string picture;
        TextItem(e, LOCALE_SSHORTDATE, false, picture);
        text = Separator(picture, "dMy");
        return true;
    }
    case LOCALE_STIME: {
        std::string picture;
        TextItem(e, LOCALE_STIMEFORMAT, false, picture);
        text = Separator(picture, "hHms");
        return true;
    }
    case LOCALE_SDECIMAL: text = inv ? "." : Utf8(q.decimalPoint()); return true;
    case LOCALE_STHOUSAND: text = inv ? "," : Utf8(q.groupSeparator()); return true;
    case LOCALE_SGROUPING: text = "3;0"; return true;
    // A list can't be separated by commas where the comma may be the decimal sign, so any locale
    // whose decimal point isn't "." gets a semicolon.
    case LOCALE_SLIST: text = (inv || q.decimalPoint() == QLatin1String(".")) ? "," : ";"; return true;
    case LOCALE_SPOSITIVESIGN: text.clear(); return true;
    case LOCALE_SNEGATIVESIGN: text = inv ? "-" : Utf8(q.negativeSign()); return true;
    case LOCALE_SNATIVEDIGITS: {
        text.clear();
        const QString zero = inv ? QStringLiteral("0") : q.zeroDigit();
        // Only the zero is asked for; the other nine digits follow it in Unicode. Going through
        // UCS-4 keeps a zero outside the 16-bit range whole, and an empty answer falls back to
        // ASCII.
        const uint base = zero.toUcs4().value(0, U'0');
        for (uint d = 0; d < 10; ++d) {
            const char32_t cp = static_cast<char32_t>(base + d);
            text += Utf8(QString::fromUcs4(&cp, 1));
        }
        return true;
    }
    case LOCALE_SENGLANGUAGE: text = inv ? "Invariant Language" : Utf8(QLocale::languageToString(e.language)); return true;
    case LOCALE_SNATIVELANGNAME: text = inv ? "Invariant Language" : Utf8(q.nativeLanguageName()); return true;
    case LOCALE_SENGCOUNTRY:
    case LOCALE_SCOUNTRY: text = inv ? "Invariant Country" : Utf8(QLocale::territoryToString(e.territory)); return true;
    case LOCALE_SNATIVECTRYNAME: text = inv ? "Invariant Country" : Utf8(q.nativeTerritoryName()); return true;
    case LOCALE_SLANGUAGE:
    case LOCALE_SENGLISHDISPLAYNAME:
        text = inv ? "Invariant Language (Invariant Country)"
                   : Utf8(QLocale::languageToString(e.language) + QStringLiteral(" (") +
                          QLocale::territoryToString(e.territory) + QStringLiteral(")"));
        return true;
    case LOCALE_SNATIVEDISPLAYNAME:
        text = inv ? "Invariant Language (Invariant Country)"
                   : Utf8(q.nativeLanguageName() + QStringLiteral(" (") + q.nativeTerritoryName() + QStringLiteral(")"));
        return true;
    case LOCALE_SNAME: text = e.name; return true;
    case LOCALE_SISO639LANGNAME: {
        const std::string name = inv ? "iv" : e.name;
        text = name.substr(0, name.find('-'));
        return true;
    }
    case LOCALE_SISO3166CTRYNAME: {
        const std::string name = e.name;
        const size_t dash = name.find('-');
        // Two characters are taken after the dash, so "es-ES_tradnl" gives "ES".
        text = inv ? "IV" : name.substr(dash + 1, 2);
        return true;
    }
    case LOCALE_ILANGUAGE:
        // Must be answered before the fallthrough to NumberItem, which would give decimal digits:
        // en-US is "0409" as text, not "1033".
        std::snprintf(hex, sizeof hex, "%04x", static_cast<unsigned>(LANGIDFROMLCID(e.lcid)));
        text = hex;
        return true;
    default: break;
    }
    DWORD number = 0;
    if (NumberItem(e, item, number)) {
        text = std::to_string(number);
        return true;
    }
    return false;
}

// Whether an item is numeric depends on the item alone, never on the locale; IsNumberType relies
// on this. On false, number is left untouched.
bool NumberItem(const Entry& e, LCTYPE item, DWORD& number)
{
    std::string picture;
    switch (item) {
    case LOCALE_ILANGUAGE: number = LANGIDFROMLCID(e.lcid); return true;
    case LOCALE_IDEFAULTANSICODEPAGE:
    case LOCALE_IDEFAULTCODEPAGE: number = 65001; return true; // the "ANSI" code page is UTF-8 here
    case LOCALE_IMEASURE:
        number = !IsInvariant(e) && QtLocale(e).measurementSystem() == QLocale::ImperialUSSystem ? 1 : 0;
        return true;
    case LOCALE_IDIGITS: number = 2; return true;
    case LOCALE_ILZERO: number = 1; return true;
    case LOCALE_INEGNUMBER: number = 1; return true;
    case LOCALE_ICALENDARTYPE: number = 1; return true;
    case LOCALE_IFIRSTDAYOFWEEK:
        // Qt counts Monday as 1 to Sunday as 7, the platform Monday as 0 to Sunday as 6, hence the
        // minus one.
        number = IsInvariant(e) ? 6 : static_cast<DWORD>(QtLocale(e).firstDayOfWeek()) - 1;
        return true;
    case LOCALE_IDATE:
    case LOCALE_ILDATE: {
        TextItem(e, item == LOCALE_IDATE ? LOCALE_SSHORTDATE : LOCALE_SLONGDATE, false, picture);
        const std::string order = PictureOrder(picture);
        // rfind with position 0 tests only the start of the order: month first gives 0, year first
        // 2, and anything else, an order without fields included, gives 1. "M/d/yyyy" has the
        // order "Mdy" and so gives 0.
        number = order.rfind("M", 0) == 0 ? 0 : order.rfind("y", 0) == 0 ? 2 : 1;
        return true;
    }
    case LOCALE_ICENTURY:
        TextItem(e, LOCALE_SSHORTDATE, false, picture);
        number = HasRun(picture, 'y', 4) ? 1 : 0;
        return true;
    case LOCALE_IDAYLZERO:
        TextItem(e, LOCALE_SSHORTDATE, false, picture);
        number = HasRun(picture, 'd', 2) ? 1 : 0;
        return true;
    case LOCALE_IMONLZERO:
        TextItem(e, LOCALE_SSHORTDATE, false, picture);
        number = HasRun(picture, 'M', 2) ? 1 : 0;
        return true;
    case LOCALE_ITIME:
        TextItem(e, LOCALE_STIMEFORMAT, false, picture);
        number = HasToken(picture, 'H') ? 1 : 0;
        return true;
    case LOCALE_ITLZERO:
        TextItem(e, LOCALE_STIMEFORMAT, false, picture);
        number = (HasRun(picture, 'H', 2) || HasRun(picture, 'h', 2)) ? 1 : 0;
        return true;
    case LOCALE_ITIMEMARKPOSN: {
        TextItem(e, LOCALE_STIMEFORMAT, false, picture);
        const size_t marker = picture.find('t');
        const size_t hour = picture.find_first_of("hH");
        // 1 means the marker stands before the hour, as in "tt h:mm:ss", where it is at 0 and the
        // hour at 3. A picture without a marker gives 0.
        number = marker != std::string::npos && hour != std::string::npos && marker < hour ? 1 : 0;
        return true;
    }
    default: return false;
    }
}

LOCALESIGNATURE Signature(const Entry& e)
{
    LOCALESIGNATURE s{};
    // The bits are numbered across an array of 32-bit words: bit 123 is bit 27 of word 3.
    auto usb = [&s](int bit) { s.lsUsb[bit / 32] |= 1u << (bit % 32); };
    usb(0); // Basic Latin
    usb(1); // Latin-1 Supplement
    switch (e.writing) {
    case W::Latin: usb(2); usb(3); break;
    case W::Greek: usb(7); break;
    case W::Cyrillic: usb(9); break;
    case W::Hebrew: usb(11); usb(123); break;
    case W::Arabic: usb(13); usb(123); break;
    case W::Thai: usb(24); break;
    case W::Devanagari: usb(15); break;
    case W::Japanese: usb(48); usb(49); usb(50); usb(59); break;
    case W::ChineseSimplified:
    case W::ChineseTraditional: usb(48); usb(59); break;
    case W::Korean: usb(48); usb(52); usb(56); usb(59); break;
    }
    // A negative bit marks a locale without a legacy code page, such as hi-IN; its default mask
    // stays zero, and shifting by -1 would be undefined. For ru-RU, bit 2 gives a default mask of
    // 4 and a supported mask of 5.
    if (e.codePageBit >= 0)
        s.lsCsbDefault[0] = 1u << e.codePageBit;
    s.lsCsbSupported[0] = s.lsCsbDefault[0] | 1u; // and Latin 1
    return s;
}

namespace {

// The platform's text answer: the length with the NUL when cch is 0, else the text if it fits.
template <class Char>
int AnswerText(const std::basic_string<Char>& text, Char* out, int cch)
{
    // Counted in units of Char, so bytes of UTF-8 in one case and UTF-16 units in the other.
    const int needed = static_cast<int>(text.size()) + 1;
    // A null buffer is allowed only together with a size of 0, which asks for the length.
    if (cch < 0 || (cch > 0 && !out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (cch == 0)
        return needed;
    if (cch < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The count includes the terminator, which c_str() guarantees behind the text. Nothing is
    // written when the buffer is too small.
    std::memcpy(out, text.c_str(), static_cast<size_t>(needed) * sizeof(Char));
    return needed;
}

} // namespace

int Answer(const std::string& text, LPSTR out, int cch) { return AnswerText(text, out, cch); }
int AnswerW(const std::u16string& text, LPWSTR out, int cch) { return AnswerText(text, out, cch); }

} // namespace kobu::locale

using namespace kobu::locale;

// The dereference needs no check, because Resolve sends the default ids to FromEnvironment, which
// returns an entry in every case.
LCID GetUserDefaultLCID() { return Resolve(LOCALE_USER_DEFAULT)->lcid; }
LCID GetSystemDefaultLCID() { return Resolve(LOCALE_SYSTEM_DEFAULT)->lcid; }
LANGID GetUserDefaultLangID() { return LANGIDFROMLCID(GetUserDefaultLCID()); }
LANGID GetSystemDefaultLangID() { return LANGIDFROMLCID(GetSystemDefaultLCID()); }

LCID GetThreadLocale() { return t_threadLocale ? t_threadLocale : GetUserDefaultLCID(); }

BOOL SetThreadLocale(LCID Locale)
{
    const Entry* e = Resolve(Locale);
    if (!e) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Stores the resolved id and not the argument, so passing a default id fixes the thread to
    // what the environment names at this moment.
    t_threadLocale = e->lcid;
    return TRUE;
}

// Accepts whatever Resolve does, so the default ids and a bare language such as 0x0009 are valid
// too. No error code is set.
BOOL IsValidLocale(LCID Locale, DWORD) { return Resolve(Locale) != nullptr; }

namespace {

bool IsNumberType(LCTYPE item)
{
    DWORD n;
    return NumberItem(Invariant(), item, n);
}

// The item's bytes as GetLocaleInfo answers them (text without its terminator), or an error.
DWORD Query(LCID Locale, LCTYPE LCType, std::string& bytes, bool& binary)
{
    // Set before the first return, so the caller finds a defined value on failure as well.
    binary = false;
    const Entry* e = Resolve(Locale);
    if (!e)
        return ERROR_INVALID_PARAMETER;
    // The modifier flags share the value with the item id and must be removed before it is
    // compared.
    const LCTYPE item = LCType & ~(LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP | LOCALE_RETURN_NUMBER |
                                   LOCALE_RETURN_GENITIVE_NAMES);
    // Comes before the number check, so a request for the signature gets its raw bytes even with
    // LOCALE_RETURN_NUMBER set.
    if (item == LOCALE_FONTSIGNATURE) {
        const LOCALESIGNATURE s = Signature(*e);
        bytes.assign(reinterpret_cast<const char*>(&s), sizeof s);
        binary = true;
        return ERROR_SUCCESS;
    }
    if (LCType & LOCALE_RETURN_NUMBER) {
        DWORD number = 0;
        if (!IsNumberType(item) || !NumberItem(*e, item, number))
            return ERROR_INVALID_FLAGS;
        bytes.assign(reinterpret_cast<const char*>(&number), sizeof number);
        binary = true;
        return ERROR_SUCCESS;
    }
    const bool genitive = (LCType & LOCALE_RETURN_GENITIVE_NAMES) != 0;
    // The genitive flag is accepted only for the twelve full and twelve short month names; the
    // thirteenth month is refused with it.
    if (genitive && !(item >= LOCALE_SMONTHNAME1 && item <= LOCALE_SMONTHNAME12) &&
        !(item >= LOCALE_SABBREVMONTHNAME1 && item <= LOCALE_SABBREVMONTHNAME12))
        return ERROR_INVALID_FLAGS;
    if (!TextItem(*e, item, genitive, bytes))
        return ERROR_INVALID_FLAGS;
    return ERROR_SUCCESS;
}

// Raw data has no terminator, and its size is counted in units of the caller's characters: the
// four bytes of a DWORD are 4 for the narrow call and 2 for the wide one.
int AnswerBinary(const std::string& bytes, void* out, int cch, int unit)
{
    const int needed = static_cast<int>(bytes.size()) / unit;
    if (cch < 0 || (cch > 0 && !out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (cch == 0)
        return needed;
    if (cch < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(out, bytes.data(), bytes.size());
    return needed;
}

} // namespace

int GetLocaleInfo(LCID Locale, LCTYPE LCType, LPSTR lpLCData, int cchData)
{
    std::string bytes;
    bool binary = false;
    // ERROR_SUCCESS is zero, so the branch is taken only on failure.
    if (const DWORD error = Query(Locale, LCType, bytes, binary)) {
        SetLastError(error);
        return 0;
    }
    return binary ? AnswerBinary(bytes, lpLCData, cchData, 1) : Answer(bytes, lpLCData, cchData);
}

int GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData)
{
    std::string bytes;
    bool binary = false;
    if (const DWORD error = Query(Locale, LCType, bytes, binary)) {
        SetLastError(error);
        return 0;
    }
    if (binary)
        return AnswerBinary(bytes, lpLCData, cchData, sizeof(WCHAR));
    // The text is converted before it is measured, because the lengths differ: "März" needs 6 with
    // its terminator in UTF-8 but 5 in UTF-16. The QString must stay alive while its buffer is
    // copied below.
    const QString q = QString::fromStdString(bytes);
    return AnswerW(std::u16string(reinterpret_cast<const char16_t*>(q.utf16()), static_cast<size_t>(q.size())),
                   lpLCData, cchData);
}

BOOL EnumSystemLocales(LOCALE_ENUMPROC lpLocaleEnumProc, DWORD)
{
    if (!lpLocaleEnumProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (const auto& e : kTable) {
        char id[16];
        // Eight upper-case hex digits, as in "00000409". The buffer is refilled on each round, so
        // a callback that wants to keep the id must copy it.
        std::snprintf(id, sizeof id, "%08X", static_cast<unsigned>(e.lcid));
        // A callback that returns FALSE ends the listing early, and the function still reports
        // success.
        if (!lpLocaleEnumProc(id))
            break;
    }
    return TRUE;
}

LCID LocaleNameToLCID(LPCSTR lpName, DWORD)
{
    if (!lpName)
        return GetUserDefaultLCID();
    const QString name = QString::fromUtf8(lpName);
    if (name.isEmpty())
        return LOCALE_INVARIANT;
    // Full names are tried over the whole table before bare languages, ignoring case.
    for (const auto& e : kTable)
        if (name.compare(QLatin1String(e.name), Qt::CaseInsensitive) == 0)
            return e.lcid;
    for (const auto& e : kTable) {
        const QString n = QLatin1String(e.name);
        // Only a bare language matches here: "pt" gives pt-BR, the first Portuguese entry, while
        // "de-LU" matches nothing and ends in the error.
        if (name.compare(n.left(n.indexOf(QLatin1Char('-'))), Qt::CaseInsensitive) == 0)
            return e.lcid;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

int LCIDToLocaleName(LCID Locale, LPSTR lpName, int cchName, DWORD)
{
    const Entry* e = Resolve(Locale);
    if (!e) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Gives the name of the resolved entry, so a default id yields a real name. The length
    // includes the terminator: 6 for "en-US".
    return Answer(e->name, lpName, cchName);
}

// The ids come in table order, without the invariant locale.
std::vector<LCID> KobuKnownLocales()
{
    std::vector<LCID> ids;
    for (const auto& e : kTable)
        ids.push_back(e.lcid);
    return ids;
}
