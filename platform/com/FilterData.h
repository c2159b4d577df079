#pragma once
// The "FilterData" value of a filter's registration: its merit and its pins with their media
// types, mediums and pin categories, in a fixed little-endian layout:
//
//   FilterDataHeader, then for each pin a FilterDataPin followed by its typeCount
//   FilterDataType records and its mediumCount REGPINMEDIUM records.

#include "com/DevEnum.h"

#include <vector>

#define KOBU_FILTERDATA_MAGIC MAKEFOURCC('K', 'F', 'D', '1')

struct FilterDataHeader {
    DWORD magic;
    DWORD version;  // the REGFILTER2 version it was made from
    DWORD merit;
    DWORD pinCount;
};
static_assert(sizeof(FilterDataHeader) == 16);
static_assert(offsetof(FilterDataHeader, merit) == 8);
static_assert(offsetof(FilterDataHeader, pinCount) == 12);

struct FilterDataPin {
    DWORD flags;  // REG_PINFLAG_B_*
    DWORD instances;
    DWORD typeCount;
    DWORD mediumCount;
    GUID category;  // GUID_NULL: none
};
static_assert(sizeof(FilterDataPin) == 32);
static_assert(offsetof(FilterDataPin, category) == 16);

struct FilterDataType {
    GUID major;  // GUID_NULL: any
    GUID minor;  // GUID_NULL: any
};
static_assert(sizeof(FilterDataType) == 32);
static_assert(sizeof(REGPINMEDIUM) == 24);

struct KobuFilterPin {
    DWORD flags = 0;
    DWORD instances = 0;
    std::vector<FilterDataType> types;
    std::vector<REGPINMEDIUM> mediums;
    GUID category = GUID_NULL;
};

struct KobuFilterData {
    DWORD version = 2;
    DWORD merit = MERIT_DO_NOT_USE;
    std::vector<KobuFilterPin> pins;
};

// E_INVALIDARG for a version other than 1 or 2 or a pin array missing.
HRESULT KobuEncodeFilterData(const REGFILTER2& rf2, std::vector<BYTE>& out);
// False when the bytes are not a whole FilterData value.
bool KobuDecodeFilterData(const BYTE* data, size_t size, KobuFilterData& out);
