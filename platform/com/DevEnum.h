#pragma once
// The system device enumerator and the filter mapper.
//
// Filters are registered as the platform keeps them: the key
// HKEY_CLASSES_ROOT\CLSID\{category}\Instance\<instance> holds "FriendlyName" (REG_SZ), "CLSID"
// (REG_SZ, the class id in braces) and "FilterData" (REG_BINARY: merit, pins and media types; see
// FilterData.h); any further value of the key is a further property of the moniker's property
// bag. Categories are listed under
// HKEY_CLASSES_ROOT\CLSID\{CLSID_ActiveMovieCategories}\Instance\{category} with "FriendlyName",
// "CLSID" and "Merit" (REG_DWORD). The platform's categories are always there.
//
// IFilterMapper2::RegisterFilter stores its registration (for a library's DllRegisterServer);
// KobuRegisterFilter makes the same registration for the life of the process only (volatile
// keys), so that layers register their filters at start-up without writing anything. Every
// registration in the process is seen by every enumerator.
//
// A moniker's display name is "@device:sw:{category}\<instance>", or the instance name itself when
// it begins with "@device:" (as "@device:dmo:{class id}{category}"). Binding a moniker to an object
// creates its "CLSID" with CoCreateInstance and, when the object has IPersistPropertyBag, loads it
// from the moniker's property bag.

#include "com/ObjIdl.h"

#define MERIT_PREFERRED 0x800000u
#define MERIT_NORMAL 0x600000u
#define MERIT_UNLIKELY 0x400000u
#define MERIT_DO_NOT_USE 0x200000u
#define MERIT_SW_COMPRESSOR 0x100000u
#define MERIT_HW_COMPRESSOR 0x100050u

KOBU_DEFINE_GUID(CLSID_SystemDeviceEnum, 0x62BE5D10, 0x60EB, 0x11D0, 0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
KOBU_DEFINE_GUID(CLSID_CDeviceMoniker, 0x4315D437, 0x5B8C, 0x11D0, 0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
KOBU_DEFINE_GUID(CLSID_FilterMapper2, 0xCDA42200, 0xBD88, 0x11D0, 0xBD, 0x4E, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);

// Categories.
KOBU_DEFINE_GUID(CLSID_ActiveMovieCategories, 0xDA4E3DA0, 0xD07D, 0x11D0, 0xBD, 0x50, 0x00, 0xA0, 0xC9, 0x11, 0xCE,
                 0x86);
KOBU_DEFINE_GUID(CLSID_LegacyAmFilterCategory, 0x083863F1, 0x70DE, 0x11D0, 0xBD, 0x40, 0x00, 0xA0, 0xC9, 0x11, 0xCE,
                 0x86);
KOBU_DEFINE_GUID(CLSID_VideoInputDeviceCategory, 0x860BB310, 0x5D01, 0x11D0, 0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE,
                 0x86);
KOBU_DEFINE_GUID(CLSID_VideoCompressorCategory, 0x33D9A760, 0x90C8, 0x11D0, 0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE,
                 0x86);
KOBU_DEFINE_GUID(CLSID_AudioCompressorCategory, 0x33D9A761, 0x90C8, 0x11D0, 0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE,
                 0x86);
KOBU_DEFINE_GUID(CLSID_AudioInputDeviceCategory, 0x33D9A762, 0x90C8, 0x11D0, 0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE,
                 0x86);
KOBU_DEFINE_GUID(CLSID_AudioRendererCategory, 0xE0F158E1, 0xCB04, 0x11D0, 0xBD, 0x4E, 0x00, 0xA0, 0xC9, 0x11, 0xCE,
                 0x86);
KOBU_DEFINE_GUID(CLSID_MidiRendererCategory, 0x4EFE2452, 0x168A, 0x11D1, 0xBC, 0x76, 0x00, 0xC0, 0x4F, 0xB9, 0x45,
                 0x3B);
KOBU_DEFINE_GUID(CLSID_TransmitCategory, 0xCC7BFB41, 0xF175, 0x11D1, 0xA3, 0x92, 0x00, 0xE0, 0x29, 0x1F, 0x39, 0x59);
KOBU_DEFINE_GUID(CLSID_DeviceControlCategory, 0xCC7BFB46, 0xF175, 0x11D1, 0xA3, 0x92, 0x00, 0xE0, 0x29, 0x1F, 0x39,
                 0x59);
KOBU_DEFINE_GUID(CLSID_DVDHWDecodersCategory, 0x2721AE20, 0x7E70, 0x11D0, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00,
                 0x00);
KOBU_DEFINE_GUID(CLSID_MediaEncoderCategory, 0x7D22E920, 0x5CA9, 0x4787, 0x8C, 0x2B, 0xA6, 0x77, 0x9B, 0xD1, 0x17,
                 0x81);
KOBU_DEFINE_GUID(CLSID_MediaMultiplexerCategory, 0x236C9559, 0xADCE, 0x4736, 0xBF, 0x72, 0xBA, 0xB3, 0x4E, 0x39, 0x21,
                 0x96);

// CreateClassEnumerator flags.
#define CDEF_CLASS_DEFAULT 0x0001u
#define CDEF_BYPASS_CLASS_MANAGER 0x0002u
#define CDEF_MERIT_ABOVE_DO_NOT_USE 0x0008u
#define CDEF_DEVMON_CMGR_DEVICE 0x0010u
#define CDEF_DEVMON_DMO 0x0020u
#define CDEF_DEVMON_PNP_DEVICE 0x0040u
#define CDEF_DEVMON_FILTER 0x0080u
#define CDEF_DEVMON_SELECTIVE_MASK 0x00F0u

// Returns S_FALSE and a null enumerator for a category without filters.
struct ICreateDevEnum : IUnknown {
    virtual HRESULT CreateClassEnumerator(REFCLSID clsidDeviceClass, IEnumMoniker** ppEnumMoniker, DWORD dwFlags) = 0;
};
KOBU_INTERFACE_ID(ICreateDevEnum, 0x29840822, 0x5B84, 0x11D0, 0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);

// Filter registration data.
struct REGPINTYPES {
    const CLSID* clsMajorType;  // null: any
    const CLSID* clsMinorType;  // null: any
};

struct REGPINMEDIUM {
    GUID clsMedium;
    DWORD dw1;
    DWORD dw2;
};

struct REGFILTERPINS {
    LPCSTR strName;
    BOOL bRendered;
    BOOL bOutput;
    BOOL bZero;
    BOOL bMany;
    const CLSID* clsConnectsToFilter;
    LPCSTR strConnectsToPin;
    UINT nMediaTypes;
    const REGPINTYPES* lpMediaType;
};

#define REG_PINFLAG_B_ZERO 0x1u
#define REG_PINFLAG_B_RENDERER 0x2u
#define REG_PINFLAG_B_MANY 0x4u
#define REG_PINFLAG_B_OUTPUT 0x8u

struct REGFILTERPINS2 {
    DWORD dwFlags;
    UINT cInstances;
    UINT nMediaTypes;
    const REGPINTYPES* lpMediaType;
    UINT nMediums;
    const REGPINMEDIUM* lpMedium;
    const CLSID* clsPinCategory;
};

// dwVersion 1 describes its pins with REGFILTERPINS, 2 with REGFILTERPINS2.
struct REGFILTER2 {
    DWORD dwVersion;
    DWORD dwMerit;
    union {
        struct {
            ULONG cPins;
            const REGFILTERPINS* rgPins;
        };
        struct {
            ULONG cPins2;
            const REGFILTERPINS2* rgPins2;
        };
    };
};

#ifndef VFW_E_BAD_KEY
#define VFW_E_BAD_KEY kobuHr(0x800403F2u)
#endif

// Names are UTF-8. A null category is CLSID_LegacyAmFilterCategory; a null instance name is the
// filter's class id in braces.
struct IFilterMapper2 : IUnknown {
    virtual HRESULT CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit, LPCSTR Description) = 0;
    virtual HRESULT UnregisterFilter(const CLSID* pclsidCategory, LPCSTR szInstance, REFCLSID Filter) = 0;
    // ppMoniker: when it points at a moniker, the registration goes where that moniker points;
    // when it points at null, it receives the new filter's moniker.
    virtual HRESULT RegisterFilter(REFCLSID clsidFilter, LPCSTR Name, IMoniker** ppMoniker,
                                   const CLSID* pclsidCategory, LPCSTR szInstance, const REGFILTER2* prf2) = 0;
    // Matching filters, highest merit first. A GUID_NULL in the asked types matches any type; one
    // in a filter's registration matches any type unless bExactMatch. With dwMerit above
    // MERIT_DO_NOT_USE, categories of merit MERIT_DO_NOT_USE or less are left out.
    virtual HRESULT EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch, DWORD dwMerit,
                                        BOOL bInputNeeded, DWORD cInputTypes, const GUID* pInputTypes,
                                        const REGPINMEDIUM* pMedIn, const CLSID* pPinCategoryIn, BOOL bRender,
                                        BOOL bOutputNeeded, DWORD cOutputTypes, const GUID* pOutputTypes,
                                        const REGPINMEDIUM* pMedOut, const CLSID* pPinCategoryOut) = 0;
};
KOBU_INTERFACE_ID(IFilterMapper2, 0xB79BB0B0, 0x33C1, 0x11D1, 0xAB, 0xE1, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75);

// Registers a filter for the life of the process (see above); arguments as RegisterFilter.
HRESULT KobuRegisterFilter(REFCLSID clsidFilter, LPCSTR name, const CLSID* pclsidCategory, LPCSTR szInstance,
                           const REGFILTER2* prf2);
// Removes a registration made by KobuRegisterFilter.
HRESULT KobuUnregisterFilter(const CLSID* pclsidCategory, LPCSTR szInstance, REFCLSID clsidFilter);
// Lists a category for the life of the process.
HRESULT KobuRegisterCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit, LPCSTR description);
// The registry path of a filter's instance key under HKEY_CLASSES_ROOT, where further properties
// of its moniker may be set (volatile for the registrations of KobuRegisterFilter).
std::string KobuFilterInstancePath(const CLSID* pclsidCategory, LPCSTR szInstance, REFCLSID clsidFilter);
// Called before the system device enumerator lists the category, so that a layer whose devices
// come and go (capture devices) brings its registrations of the category up to date first.
void KobuSetCategoryRefresher(REFCLSID clsidCategory, void (*refresh)());
