/*
 * Walks one constexpr table, kOptionValues, to load and to save the options, so that a value's
 * name, default, rule and field sit in a single entry. Reading fetches a number, text or bytes
 * through Reader, decodes them by Kind, applies the entry's rule where the kind has one, and
 * stores the result through the entry's member pointers. Saving runs the same table through
 * WriteValue and skips entries marked as not written. ReadValue and WriteValue must agree on the
 * packing of each Kind, or a saved value would come back changed.
 */
#include "app/common/OptionValues.h"

#include "com/ObjBase.h"
#include "core/text/StatusText.h"
#include "win32/Locale.h"
#include "win32/Profile.h"
#include "win32/RegistrySaveBatch.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

// The extern declaration in the header gives this const external linkage. PositionTable copies
// from it whole or in part, and it covers bytes 38 to 47 with numbers other than zero, which the
// late-item repair depends on.
const BurnInPositionTable kDefaultBurnInPositions{5,  20, 5,  15, 5,  10, 24, 10, 35, 20, 35, 15, 59, 20, 59, 15,
                                                  83, 15, 71, 20, 59, 10, 0,  0,  83, 20, 71, 10, 71, 15, 83, 10,
                                                  0,  0,  0,  0,  0,  0,  35, 35, 35, 30, 35, 25, 71, 35, 71, 30,
                                                  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};

namespace {

constexpr char kNotSelected[] = "Not selected";
// Valid class id text, so a missing decoder value still parses and ReadValue goes on to read the
// display name.
constexpr char kNoDecoder[] = "{00000000-0000-0000-0000-000000000000}";
// As a bound these two exclude no number, so a rule can limit one side only.
constexpr int32_t kAnyLow = std::numeric_limits<int32_t>::min();
constexpr int32_t kAnyHigh = std::numeric_limits<int32_t>::max();
// Packed as Kind::Pair expects: 720 * 65536 + 480 = 47186400, which unpacks to 720 by 480.
constexpr int32_t kDefaultSize = (720 << 16) | 480;

// Bytes of the position table that a table stored before they existed leaves at zero.
constexpr size_t kLateItemsFirst = 38;
// The end is exclusive: bytes 38 to 47 are tested and replaced together.
constexpr size_t kLateItemsEnd = 48;

using O = COptionValues;

// How a value is kept: its registry type and which fields it fills.
enum class Kind : uint8_t {
    Int,      // int32 field
    Bool,     // bool field, 1 when the number is not 0
    Bit0,     // bool field from bit 0
    Aspect,   // force flag in bit 0, then 1 (4:3) when bit 1 is set, else 2 (16:9)
    Text,     // string
    Decoder,  // class id text and display name, two values
    Pair,     // width in the high half, height in the low half, each kept to 16..HD
    Position, // flag in bit 16, position in bits 0-15
    Table,    // the 64-byte position table
    Locale,   // read straight from the registry, the user's locale when absent
};

// What a number read becomes.
enum class Rule : uint8_t {
    None,
    Clamp,        // into lo..hi
    KeepElse,     // lo..hi kept, anything else becomes other
    Remainder100, // remainder of division by 100
    DateSource,   // 0, 1 and 10 or more become other
    Renderer,     // fallback to a renderer that exists
    DateFormat,   // 1 to 3 kept, else from the locale
    KnownSystem,  // forced to 0 when the system is not known
};

// One row of the table. The kind decides which member pointers are set, and ReadValue and
// WriteValue follow them without a null check, so a new kind needs a builder that fills every
// pointer its cases use.
struct OptionValue {
    // The builders fill name, kind, def and text by position, so these four stay first and in this
    // order.
    const char* name;
    Kind kind;
    int32_t def = 0;
    const char* text = nullptr; // a string's default; a decoder's name value
    Rule rule = Rule::None;
    int32_t lo = 0, hi = 0, other = 0;
    // When false, SaveOptionValues passes over the entry; it is still read.
    bool written = true;
    int32_t O::*number = nullptr;
    int32_t O::*second = nullptr; // a pair's height
    bool O::*flag = nullptr;
    CString O::*string = nullptr;
    GUID O::*guid = nullptr;
    uint32_t O::*locale = nullptr;
    BurnInPositionTable O::*table = nullptr;

    // Clamp, Keep and Apply each return a copy with the whole rule replaced, so chaining two of
    // them leaves the last one. ReadOnly touches only the written flag and combines with any of
    // them.
    constexpr OptionValue Clamp(int32_t low, int32_t high) const { return With(Rule::Clamp, low, high, 0); }
    constexpr OptionValue Keep(int32_t low, int32_t high, int32_t otherwise) const
    {
        return With(Rule::KeepElse, low, high, otherwise);
    }
    constexpr OptionValue Apply(Rule r, int32_t otherwise = 0) const { return With(r, 0, 0, otherwise); }
    constexpr OptionValue ReadOnly() const
    {
        OptionValue v = *this;
        v.written = false;
        return v;
    }

private:
    constexpr OptionValue With(Rule r, int32_t low, int32_t high, int32_t otherwise) const
    {
        OptionValue v = *this;
        v.rule = r;
        v.lo = low;
        v.hi = high;
        v.other = otherwise;
        return v;
    }
};

constexpr OptionValue Int(const char* name, int32_t O::*field, int32_t def)
{
    OptionValue v{name, Kind::Int, def};
    v.number = field;
    return v;
}
constexpr OptionValue Bool(const char* name, bool O::*field, int32_t def)
{
    OptionValue v{name, Kind::Bool, def};
    v.flag = field;
    return v;
}
constexpr OptionValue Bit0(const char* name, bool O::*field)
{
    OptionValue v{name, Kind::Bit0, 0};
    v.flag = field;
    return v;
}
constexpr OptionValue Aspect(const char* name, bool O::*force, int32_t O::*aspect)
{
    OptionValue v{name, Kind::Aspect, 0};
    v.flag = force;
    v.number = aspect;
    return v;
}
constexpr OptionValue Text(const char* name, CString O::*field, const char* def)
{
    OptionValue v{name, Kind::Text, 0, def};
    v.string = field;
    return v;
}
constexpr OptionValue Decoder(const char* guidName, const char* nameName, GUID O::*guid, CString O::*name)
{
    OptionValue v{guidName, Kind::Decoder, 0, nameName};
    v.guid = guid;
    v.string = name;
    return v;
}
constexpr OptionValue Pair(const char* name, int32_t O::*width, int32_t O::*height)
{
    OptionValue v{name, Kind::Pair, kDefaultSize};
    v.number = width;
    v.second = height;
    return v;
}
constexpr OptionValue Position(const char* name, bool O::*flag, int32_t O::*position, int32_t def)
{
    OptionValue v{name, Kind::Position, def};
    v.flag = flag;
    v.number = position;
    return v;
}
constexpr OptionValue Table(const char* name, BurnInPositionTable O::*field)
{
    OptionValue v{name, Kind::Table, 0};
    v.table = field;
    return v;
}
constexpr OptionValue Locale(const char* name, uint32_t O::*field)
{
    OptionValue v{name, Kind::Locale, 0};
    v.locale = field;
    return v;
}

// Every stored value, in the order the writer writes them; the last ones are only read.
#define KOBU_STORE_Decoder(guid, name, guidValue, nameValue) Decoder(guidValue, nameValue, &O::guid, &O::name),
// Whatever follows def is pasted straight behind the builder call, so an entry can append
// modifiers such as .Clamp(0, 5); with nothing appended the rule stays None.
#define KOBU_STORE_Int(field, value, def, ...) Int(value, &O::field, def) __VA_ARGS__,
#define KOBU_STORE_Bool(field, value, def, ...) Bool(value, &O::field, def) __VA_ARGS__,
#define KOBU_STORE_Bit0(field, value) Bit0(value, &O::field),
#define KOBU_STORE_Aspect(flag, aspect, value) Aspect(value, &O::flag, &O::aspect),
#define KOBU_STORE_Text(field, value, def) Text(value, &O::field, def),
#define KOBU_STORE_Pair(width, height, value) Pair(value, &O::width, &O::height),
#define KOBU_STORE_Position(flag, position, value, def) Position(value, &O::flag, &O::position, def),
#define KOBU_STORE_Table(field, value) Table(value, &O::field),
#define KOBU_STORE_Locale(field, value) Locale(value, &O::field),
// Expands to nothing: such a field gets no table entry, so neither reading nor saving touches it.
#define KOBU_STORE_Unstored(...)
// Pastes the kind onto the macro name, so a kind without its own KOBU_STORE_ macro does not
// compile into the table.
#define KOBU_STORE(kind, ...) KOBU_STORE_##kind(__VA_ARGS__)
constexpr OptionValue kOptionValues[] = {KOBU_OPTION_VALUE_FIELDS(KOBU_STORE)};
#undef KOBU_STORE
#undef KOBU_STORE_Decoder
#undef KOBU_STORE_Int
#undef KOBU_STORE_Bool
#undef KOBU_STORE_Bit0
#undef KOBU_STORE_Aspect
#undef KOBU_STORE_Text
#undef KOBU_STORE_Pair
#undef KOBU_STORE_Position
#undef KOBU_STORE_Table
#undef KOBU_STORE_Locale
#undef KOBU_STORE_Unstored

// Only 1 to 5 name a renderer; the kind of a missing value stands in for any other number.
int32_t RendererFallback(int32_t renderer, int32_t renderers)
{
    // The order of the checks matters: the last one also examines a 1 that the first two chose.
    // With only the VMR7 bit, 9 becomes 5, then 1, and stays 1. Numbers 3 and 4 pass without a
    // look at the bits, and with no bit set 1, 2 and 5 all end as 2.
    if (renderer < 1 || renderer > 5)
        renderer = 5;
    if (renderer == 5 && !(renderers & kRendererBitEvr))
        renderer = (renderers & kRendererBitVmr9) ? 2 : 1;
    if (renderer == 2 && !(renderers & kRendererBitVmr9))
        renderer = (renderers & kRendererBitEvr) ? 5 : 1;
    if (renderer == 1 && !(renderers & kRendererBitVmr7))
        renderer = (renderers & kRendererBitEvr) ? 5 : 2;
    return renderer;
}

// 1 (day first) unless the user's short date format begins with the month or cannot be read.
int32_t DateFormatFromLocale()
{
    // The first call only asks for the size, which counts the terminator, so a positive length
    // guarantees that text[0] exists.
    const int length = GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, nullptr, 0);
    if (length <= 0)
        return 2;
    std::vector<char> text(static_cast<size_t>(length));
    if (GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, text.data(), length) <= 0)
        return 2;
    // Only the first letter counts: "M/d/yyyy" gives 2, while "dd.MM.yyyy" and "yyyy-MM-dd" both
    // give 1.
    return text[0] == 'M' || text[0] == 'm' ? 2 : 1;
}

// The facts about the machine that some rules need, passed along so that ApplyRule depends on no
// global.
struct ReadContext {
    int32_t renderers;
    int32_t osMode;
};

int32_t ApplyRule(const OptionValue& v, int32_t n, const ReadContext& context)
{
    switch (v.rule) {
    case Rule::None:
        return n;
    case Rule::Clamp:
        // std::clamp requires lo <= hi, so an entry with its limits swapped would be undefined
        // behaviour.
        return std::clamp(n, v.lo, v.hi);
    case Rule::KeepElse:
        // Unlike Clamp, a number outside the range does not move to the nearest end: with 0..3 and
        // other 1, a stored 7 becomes 1, not 3.
        return n >= v.lo && n <= v.hi ? n : v.other;
    case Rule::Remainder100:
        // A four-digit number keeps its last two digits: 2011 becomes 11. The remainder of a
        // negative number stays negative.
        return n % 100;
    case Rule::DateSource:
        return n == 0 || n == 1 || n >= 10 ? v.other : n;
    case Rule::Renderer:
        return RendererFallback(n, context.renderers);
    case Rule::DateFormat:
        return n >= 1 && n <= 3 ? n : DateFormatFromLocale();
    case Rule::KnownSystem:
        return context.osMode != 0 ? n : 0;
    }
    return n;
}

// Without an application object each read acts as if the value were missing, so the callers get
// their defaults and need no check of their own.
class Reader {
public:
    explicit Reader(CWinApp* app) : m_app(app) {}

    int32_t Int(const char* entry, int32_t def)
    {
        // GetProfileInt returns an unsigned number; the cast brings a stored 0xFFFFFFFF back as
        // -1.
        return m_app ? static_cast<int32_t>(m_app->GetProfileInt(kOptionsSection, entry, def)) : def;
    }
    CString String(const char* entry, const char* def)
    {
        return m_app ? m_app->GetProfileString(kOptionsSection, entry, def) : CString(def);
    }
    // The stored bytes, or false when there are none.
    bool Binary(const char* entry, std::vector<BYTE>& bytes)
    {
        LPBYTE data = nullptr;
        UINT size = 0;
        if (!m_app || !m_app->GetProfileBinary(kOptionsSection, entry, &data, &size))
            return false;
        // GetProfileBinary allocates the bytes with new[] and leaves them to the caller. They are
        // owned before the copy, so they are freed even if assign throws.
        std::unique_ptr<BYTE[]> owned(data);
        bytes.assign(data, data + size);
        return true;
    }

private:
    CWinApp* m_app;
};

BurnInPositionTable PositionTable(Reader& r, const char* entry)
{
    std::vector<BYTE> stored;
    if (!r.Binary(entry, stored))
        return kDefaultBurnInPositions;
    // A shorter table takes its missing bytes from the defaults.
    BurnInPositionTable table = kDefaultBurnInPositions;
    // Bytes beyond the 64th are ignored. A stored table of 40 bytes keeps its own 0 to 39 and has
    // defaults from 40 on.
    std::copy_n(stored.begin(), std::min(stored.size(), table.size()), table.begin());
    // All ten bytes must be zero before the defaults replace them; a single other number among
    // them keeps the stored ones.
    if (std::all_of(table.begin() + kLateItemsFirst, table.begin() + kLateItemsEnd, [](uint8_t b) { return b == 0; }))
        std::copy(kDefaultBurnInPositions.begin() + kLateItemsFirst, kDefaultBurnInPositions.begin() + kLateItemsEnd,
                  table.begin() + kLateItemsFirst);
    // Runs last so that the merged table stays within percentages: a stored 200 becomes 99.
    for (uint8_t& b : table)
        b = std::min<uint8_t>(b, 99);
    return table;
}

void ReadValue(const OptionValue& v, Reader& r, COptionValues& o, const ReadContext& context)
{
    switch (v.kind) {
    case Kind::Int:
        o.*v.number = ApplyRule(v, r.Int(v.name, v.def), context);
        break;
    case Kind::Bool:
        // The number is reduced to 0 or 1 before the rule sees it, so KnownSystem turns the flag
        // off when osMode is 0.
        o.*v.flag = ApplyRule(v, r.Int(v.name, v.def) != 0, context) != 0;
        break;
    case Kind::Bit0:
        o.*v.flag = r.Int(v.name, v.def) & 1;
        break;
    case Kind::Aspect: {
        const int32_t n = r.Int(v.name, v.def);
        o.*v.flag = n & 1;
        // Only bit 1 is looked at: 2 gives aspect 1, while 0 and 4 both give 2. WriteValue stores
        // 5 for a forced 16:9, which reads back as flag on and aspect 2.
        o.*v.number = (n & 2) ? 1 : 2;
        break;
    }
    case Kind::Text:
        o.*v.string = r.String(v.name, v.text);
        break;
    case Kind::Decoder: {
        GUID& guid = o.*v.guid;
        // Text that is no class id clears the id and its display name together, so that a name
        // never stands beside an id it does not belong to.
        if (FAILED(CLSIDFromString(r.String(v.name, kNoDecoder).GetString(), &guid))) {
            guid = GUID_NULL;
            o.*v.string = kNotSelected;
        } else {
            o.*v.string = r.String(v.text, kNotSelected);
        }
        break;
    }
    case Kind::Pair: {
        // Unsigned, so the shift brings in no sign bits. 47186400 gives 720 and 480; a stored 0
        // gives 16 by 16.
        const uint32_t n = static_cast<uint32_t>(r.Int(v.name, v.def));
        o.*v.number = static_cast<int32_t>(std::clamp<uint32_t>((n >> 16) & 0xFFFF, 16, 1920));
        o.*v.second = static_cast<int32_t>(std::clamp<uint32_t>(n & 0xFFFF, 16, 1080));
        break;
    }
    case Kind::Position: {
        // For example, 0x10005 reads as flag on and position 5.
        const uint32_t n = static_cast<uint32_t>(r.Int(v.name, v.def));
        o.*v.flag = (n >> 16) & 1;
        o.*v.number = static_cast<int32_t>(n & 0xFFFF);
        break;
    }
    case Kind::Table:
        o.*v.table = PositionTable(r, v.name);
        break;
    case Kind::Locale: {
        DWORD lcid = 0;
        // ReadOptionsDword reports a missing value as false, which leaves any stored number, 0
        // included, distinct from an absent one.
        o.*v.locale = ReadOptionsDword(v.name, lcid) ? lcid : GetUserDefaultLCID();
        break;
    }
    }
}

// Writes one value; false with the thread's last error set when the store refused it.
bool WriteValue(const OptionValue& v, CWinApp& app, const COptionValues& o)
{
    auto number = [&](const char* entry, uint32_t n) {
        return app.WriteProfileInt(kOptionsSection, entry, static_cast<int>(n)) != FALSE;
    };
    auto text = [&](const char* entry, const CString& s) {
        return app.WriteProfileString(kOptionsSection, entry, s.GetString()) != FALSE;
    };
    switch (v.kind) {
    case Kind::Int:
        // Negative numbers pass through as their bit pattern and come back unchanged through
        // Reader::Int.
        return number(v.name, static_cast<uint32_t>(o.*v.number));
    case Kind::Bool:
    case Kind::Bit0:
        return number(v.name, o.*v.flag ? 1 : 0);
    case Kind::Aspect:
        return number(v.name, (o.*v.flag ? 1u : 0u) | (o.*v.number == 1 ? 2u : 4u));
    case Kind::Text:
        return text(v.name, o.*v.string);
    case Kind::Decoder: {
        char guid[64] = {};
        // A class id in braces takes 38 characters and a terminator, so 64 bytes leave room to
        // spare.
        StringFromGUID2(o.*v.guid, guid, static_cast<int>(sizeof guid));
        // The id goes first; if the store refuses it, the name is not attempted.
        return text(v.name, CString(guid)) && text(v.text, o.*v.string);
    }
    case Kind::Pair:
        return number(v.name, (static_cast<uint32_t>(o.*v.number) << 16) | (static_cast<uint32_t>(o.*v.second) & 0xFFFF));
    case Kind::Position:
        return number(v.name, (o.*v.flag ? 0x10000u : 0u) | (static_cast<uint32_t>(o.*v.number) & 0xFFFF));
    case Kind::Table: {
        // WriteProfileBinary takes a pointer to non-const bytes, so it gets a copy and not the
        // caller's const options.
        BurnInPositionTable copy = o.*v.table;
        return app.WriteProfileBinary(kOptionsSection, v.name, copy.data(), static_cast<UINT>(copy.size())) != FALSE;
    }
    case Kind::Locale:
        return number(v.name, o.*v.locale);
    }
    return true;
}

} // namespace

bool ReadOptionsDword(const char* name, DWORD& value)
{
    CWinApp* app = AfxGetApp();
    // Without a registry key name there is no section key to open.
    if (!app || !app->m_pszRegistryKey)
        return false;
    HKEY key = app->GetSectionKey(kOptionsSection);
    if (!key)
        return false;
    // data starts at zero, so a value shorter than four bytes leaves the remaining ones at 0; a
    // longer one fails with ERROR_MORE_DATA. The caller's variable is assigned only after success.
    DWORD data = 0, size = sizeof data;
    const LSTATUS status = RegQueryValueEx(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&data), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return false;
    value = data;
    return true;
}

bool ReadRememberPlacement()
{
    Reader r(AfxGetApp());
    for (const OptionValue& v : kOptionValues) {
        // Finds the entry by its field, so the registry name and default stay in the table alone.
        // Entries without a flag hold a null member pointer and cannot match.
        if (v.flag == &O::RMWPos)
            return r.Int(v.name, v.def) != 0;
    }
    return false;
}

void ReadOptionValues(COptionValues& o, int32_t renderers, int32_t osMode)
{
    Reader r(AfxGetApp());
    const ReadContext context{renderers, osMode};
    for (const OptionValue& v : kOptionValues)
        ReadValue(v, r, o, context);
}

HRESULT SaveOptionValues(const COptionValues& o)
{
    CWinApp* app = AfxGetApp();
    if (!app)
        return S_FALSE;
    // One rewrite of the settings file for the lot, not one synced rewrite per value.
    KobuRegistrySaveBatch batch;
    for (const OptionValue& v : kOptionValues) {
        if (!v.written)
            continue;
        // Clears an error left by an earlier call, so that the code read after a refusal belongs
        // to this value.
        SetLastError(ERROR_SUCCESS);
        if (!WriteValue(v, *app, o)) {
            const DWORD error = GetLastError();
            // HRESULT_FROM_WIN32(0) would be S_OK, so a refusal that set no error is reported as
            // ERROR_CANTWRITE.
            return HRESULT_FROM_WIN32(error != ERROR_SUCCESS ? error : ERROR_CANTWRITE);
        }
    }
    // The values count as saved only if End succeeds too; its error code becomes the result.
    const LONG saved = batch.End();
    return saved == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(saved);
}

HRESULT SaveOptionValues(HWND owner, const COptionValues& o)
{
    const HRESULT hr = SaveOptionValues(o);
    // S_FALSE is not a failure, so a call without an application shows no message.
    if (FAILED(hr))
        ShowHResultError(owner, "KOBU Pro 7", "The options could not be saved.", hr);
    return hr;
}
