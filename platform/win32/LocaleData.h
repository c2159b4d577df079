#pragma once
// The locale table behind Locale.cpp and LocaleFormat.cpp.

#include "win32/Locale.h"

#include <QLocale>

#include <string>

namespace kobu::locale {

// How a locale writes: decides its font signature.
enum class Writing { Latin, Greek, Cyrillic, Hebrew, Arabic, Thai, Devanagari, Japanese, ChineseSimplified,
                     ChineseTraditional, Korean };

struct Entry {
    LCID lcid;
    const char* name;  // "en-US"
    QLocale::Language language;
    QLocale::Script script;
    QLocale::Territory territory;
    Writing writing;
    int codePageBit;  // bit of the locale's code page in the code page bits, -1 for none
};

// The table entry of a locale id (the defaults and language-only ids resolved); null for an
// unknown id. LOCALE_INVARIANT has its own entry.
const Entry* Resolve(LCID lcid);
const Entry& Invariant();
bool IsInvariant(const Entry& e);
QLocale QtLocale(const Entry& e);

// A text item of the locale; false for an item that is not text (or not known).
bool TextItem(const Entry& e, LCTYPE item, bool genitive, std::string& text);
// A number item; false for an item that is not a number.
bool NumberItem(const Entry& e, LCTYPE item, DWORD& number);
LOCALESIGNATURE Signature(const Entry& e);

// Qt's date and time patterns in the platform's picture syntax.
std::string PictureFromQtDate(const QString& pattern, bool shortDate);
std::string PictureFromQtTime(const QString& pattern);

// Copies text (with its terminator) into a caller's buffer by the platform's rules: the size
// needed for cch 0, else the characters written or 0 with ERROR_INSUFFICIENT_BUFFER.
int Answer(const std::string& text, LPSTR out, int cch);
int AnswerW(const std::u16string& text, LPWSTR out, int cch);

} // namespace kobu::locale
