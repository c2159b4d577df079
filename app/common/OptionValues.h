#pragma once
// Every user setting of the main program in one record, kept between runs as the values of the
// "Options" section of the program's registry key, and the one reader and one writer of them.

#include "app/common/OptionValueFields.h"
#include "core/base/BurnInOutputType.h"
#include "win32/CString.h"
#include "win32/WinTypes.h"

#include <array>
#include <cstdint>

// One percentage (0 to 99) per X or Y of a burn-in item position; stored as "BurnUPV".
using BurnInPositionTable = std::array<uint8_t, 64>;
extern const BurnInPositionTable kDefaultBurnInPositions;

inline constexpr char kOptionsSection[] = "Options";

// The Modify Metadata page's user bits, one byte each.
using OptionUserBits = int32_t[4];

// Each field is named after its registry value; values that hold two fields give the second a
// suffix. Strings own their text. The fields are listed in OptionValueFields.h.
struct COptionValues {
#define KOBU_DECLARE_OPTION_FIELD(type, field, initial) type field = initial;
#define KOBU_DECLARE_OPTION(kind, ...) KOBU_OPTION_FIELDS_##kind(KOBU_DECLARE_OPTION_FIELD, __VA_ARGS__)
    KOBU_OPTION_VALUE_FIELDS(KOBU_DECLARE_OPTION)
#undef KOBU_DECLARE_OPTION
#undef KOBU_DECLARE_OPTION_FIELD

    bool operator==(const COptionValues&) const = default;
};

// Renderer bits found at start (CKOBUDlg::m_nRenderers).
enum : int32_t {
    kRendererBitEvr = 1,
    kRendererBitVmr9 = 2,
    kRendererBitVmr7 = 4,
};

// Reads every option value with its default and its rule, the main window's one reading pass:
// renderers are the renderer bits found at start, osMode the OsVersionMode.
void ReadOptionValues(COptionValues& options, int32_t renderers, int32_t osMode);
// The remember-placement flag alone, read before the rest.
bool ReadRememberPlacement();
// Writes every stored value but "GPSMap" and "ImgTyp" (CKOBUDlg::SaveOptions), each under the
// same entry of one table that the reading pass walks. Stops at the first value the store refuses
// and returns its error; S_FALSE without an application.
HRESULT SaveOptionValues(const COptionValues& options);
// The same, and when it fails the user is shown the system's message, modal to owner.
HRESULT SaveOptionValues(HWND owner, const COptionValues& options);

// Reads a 32-bit value of the "Options" section straight from the registry (its type is not
// checked). False, and value left alone, when it cannot be read.
bool ReadOptionsDword(const char* name, DWORD& value);
