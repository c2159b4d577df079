/*
 * Tests filter registration, the filter mapper's search, the device enumerator and the packed
 * FilterData bytes. The mapper tests register filters, search by type and merit, and compare the
 * friendly names in the order returned. The device tests go from a category's enumerator to a
 * moniker, then to its property bag and to the object it creates. Most entries go through
 * TestFilters, which remembers them and removes them in its destructor. It is declared after
 * ConfigFolder in each test, so the entries are removed while the folder still exists.
 */
#include "com/ComPtr.h"
#include "com/DevEnum.h"
#include "com/FilterData.h"
#include "win32/Registry.h"

#include "ComTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using comtest::ConfigFolder;
using comtest::ITestThing;
using comtest::ThingCreator;

// Types and classes of these tests only, so that registrations of other tests never match.
KOBU_DEFINE_GUID(TYPE_Video, 0xD0000001, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
KOBU_DEFINE_GUID(TYPE_Audio, 0xD0000002, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02);
KOBU_DEFINE_GUID(SUBTYPE_H264, 0xD0000003, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03);
KOBU_DEFINE_GUID(SUBTYPE_Other, 0xD0000004, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04);
KOBU_DEFINE_GUID(SUBTYPE_Twice, 0xD0000005, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05);
KOBU_DEFINE_GUID(SUBTYPE_Stored, 0xD0000006, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06);
KOBU_DEFINE_GUID(CATEGORY_Test, 0xD0000010, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10);
// Nothing is registered under this category, so it serves as the empty case.
KOBU_DEFINE_GUID(CATEGORY_Empty, 0xD0000011, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x11);
KOBU_DEFINE_GUID(CATEGORY_Stored, 0xD0000012, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12);
KOBU_DEFINE_GUID(CLSID_Device, 0xD0000020, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20);
KOBU_DEFINE_GUID(CLSID_Bridge, 0xEFE52A34, 0xFF3F, 0x475E, 0xAE, 0xA5, 0xE6, 0x7C, 0xD0, 0x4A, 0x97, 0x15);

// Numbered class ids start at 0xD0000100, so Clsid(1) is 0xD0000101 and stays apart from the fixed
// ids above.
GUID Clsid(int n) { return GUID{0xD0000100u + static_cast<uint32_t>(n), 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0}}; }

// Registers test filters for the life of the process and takes them away again at its end, so
// that no test sees another's filters.
class TestFilters {
public:
    // The results are ignored on purpose, as a test may have removed an entry itself. An empty
    // instance goes back as null, the way it was given to Add.
    ~TestFilters()
    {
        for (const auto& r : m_made)
            KobuUnregisterFilter(&r.category, r.instance.empty() ? nullptr : r.instance.c_str(), r.clsid);
    }

    // One input pin and optionally one output pin, each with one type.
    HRESULT Add(int n, const char* name, DWORD merit, const GUID* inMajor, const GUID* inMinor,
                const GUID* outMajor = nullptr, const GUID* outMinor = nullptr, const CLSID* category = nullptr,
                const char* instance = nullptr)
    {
        // The filter record only points at these types and pins. They live in this call, so
        // AddData has to run before it returns.
        const REGPINTYPES inType{inMajor, inMinor};
        const REGPINTYPES outType{outMajor, outMinor};
        std::vector<REGFILTERPINS2> pins;
        // Either id is enough to make a pin. A major type with a null minor registers a pin for
        // any subtype, and with both null there is no pin at all.
        if (inMajor || inMinor)
            pins.push_back({0, 1, 1, &inType, 0, nullptr, nullptr});
        if (outMajor || outMinor)
            pins.push_back({REG_PINFLAG_B_OUTPUT, 1, 1, &outType, 0, nullptr, nullptr});
        // Version 2 selects cPins2 and rgPins2; version 1 records use cPins and rgPins.
        REGFILTER2 rf2{};
        rf2.dwVersion = 2;
        rf2.dwMerit = merit;
        rf2.cPins2 = static_cast<ULONG>(pins.size());
        rf2.rgPins2 = pins.data();
        return AddData(Clsid(n), name, category, instance, rf2);
    }

    HRESULT AddData(REFCLSID clsid, const char* name, const CLSID* category, const char* instance,
                    const REGFILTER2& rf2)
    {
        // Remembered before registering, so that an entry is taken away even if registering fails
        // halfway. No category means the general filter category, which has to be spelled out for
        // the removal.
        m_made.push_back({category ? *category : CLSID_LegacyAmFilterCategory, instance ? instance : "", clsid});
        return KobuRegisterFilter(clsid, name, category, instance, &rf2);
    }

private:
    struct Made {
        GUID category;
        std::string instance;
        GUID clsid;
    };
    std::vector<Made> m_made;
};

// Failures come back as "?" so that they show up in the compared list of names instead of ending
// the test.
std::string FriendlyName(IMoniker* moniker)
{
    CComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag))))
        return "?";
    VARIANT v;
    VariantInit(&v);
    std::string name = "?";
    if (SUCCEEDED(bag->Read("FriendlyName", &v, nullptr)) && v.vt == VT_BSTR)
        name = KobuUtf8FromBstr(v.bstrVal);
    VariantClear(&v);
    return name;
}

// Reads from the enumerator's current position to its end without a reset, so a list is complete
// only for a fresh enumerator. A null enumerator counts as empty.
std::vector<std::string> Names(IEnumMoniker* e)
{
    std::vector<std::string> names;
    if (!e)
        return names;
    CComPtr<IMoniker> m;
    while (e->Next(1, &m, nullptr) == S_OK)
        names.push_back(FriendlyName(m));
    return names;
}

// Searches with one input type and requires an input pin, so a filter with outputs only is not
// found. The merit is a minimum, which is why callers pass MERIT_DO_NOT_USE + 1 to leave that
// level out.
std::vector<std::string> Match(IFilterMapper2* mapper, BOOL exact, DWORD merit, const GUID& major,
                               const GUID& minor, BOOL outputNeeded = FALSE)
{
    // One type is a pair of ids, major then minor, so a count of 1 covers both elements.
    const GUID types[2] = {major, minor};
    CComPtr<IEnumMoniker> e;
    // A search without matches also succeeds with S_OK; only the list is empty.
    EXPECT_EQ(mapper->EnumMatchingFilters(&e, 0, exact, merit, TRUE, 1, types, nullptr, nullptr, FALSE,
                                          outputNeeded, 0, nullptr, nullptr, nullptr),
              S_OK);
    return Names(e);
}

using Names_t = std::vector<std::string>;

TEST(FilterMapper, MatchesByTypeAndMeritHighestFirst)
{
    ConfigFolder folder;
    TestFilters filters;
    // The filters differ in one respect each, so a wrong result points to the rule that broke.
    // This one alone has both an input and an output pin.
    ASSERT_EQ(filters.Add(1, "Normal", MERIT_NORMAL, &TYPE_Video, &SUBTYPE_H264, &TYPE_Video, nullptr), S_OK);
    ASSERT_EQ(filters.Add(2, "Preferred", MERIT_PREFERRED, &TYPE_Video, &SUBTYPE_H264), S_OK);
    ASSERT_EQ(filters.Add(3, "AnySubtype", MERIT_UNLIKELY, &TYPE_Video, nullptr), S_OK);
    ASSERT_EQ(filters.Add(4, "DoNotUse", MERIT_DO_NOT_USE, &TYPE_Video, &SUBTYPE_H264), S_OK);
    ASSERT_EQ(filters.Add(5, "Audio", MERIT_NORMAL, &TYPE_Audio, &SUBTYPE_H264), S_OK);
    // Has the right type but on an output pin, so it must be missing from all the results below.
    ASSERT_EQ(filters.Add(6, "OutputOnly", MERIT_NORMAL, nullptr, nullptr, &TYPE_Video, &SUBTYPE_H264), S_OK);
    // The filter's own merit is normal, but its category ranks low. It therefore appears only in
    // the search without a merit limit, after "Normal" and before "DoNotUse".
    ASSERT_EQ(filters.Add(7, "Compressor", MERIT_NORMAL, &TYPE_Video, &SUBTYPE_H264, nullptr, nullptr,
                           &CLSID_VideoCompressorCategory),
              S_OK);

    CComPtr<IFilterMapper2> mapper;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                               IID_PPV_ARGS(&mapper)),
              S_OK);

    // The decoder search: exact types, merit above "do not use", one input type, any outputs.
    EXPECT_EQ(Match(mapper, TRUE, MERIT_DO_NOT_USE + 1, TYPE_Video, SUBTYPE_H264), (Names_t{"Preferred", "Normal"}));
    // Without an exact match a registered wildcard subtype matches too.
    EXPECT_EQ(Match(mapper, FALSE, MERIT_DO_NOT_USE + 1, TYPE_Video, SUBTYPE_H264),
              (Names_t{"Preferred", "Normal", "AnySubtype"}));
    // An asked wildcard matches every registered subtype.
    EXPECT_EQ(Match(mapper, TRUE, MERIT_DO_NOT_USE + 1, TYPE_Video, GUID_NULL),
              (Names_t{"Preferred", "Normal", "AnySubtype"}));
    // Exact matching leaves out "AnySubtype" as well, since its pin does not name this subtype.
    EXPECT_EQ(Match(mapper, TRUE, MERIT_DO_NOT_USE + 1, TYPE_Video, SUBTYPE_Other), Names_t{});
    // An output pin needed.
    EXPECT_EQ(Match(mapper, TRUE, MERIT_DO_NOT_USE + 1, TYPE_Video, SUBTYPE_H264, TRUE), Names_t{"Normal"});
    // Any merit: the "do not use" filter and the categories of low merit come in, after their betters.
    EXPECT_EQ(Match(mapper, TRUE, 0, TYPE_Video, SUBTYPE_H264),
              (Names_t{"Preferred", "Normal", "Compressor", "DoNotUse"}));
    // One above the best merit registered here leaves nothing.
    EXPECT_EQ(Match(mapper, TRUE, MERIT_PREFERRED + 1, TYPE_Video, SUBTYPE_H264), Names_t{});
}

TEST(FilterMapper, AFilterInTwoCategoriesComesTwice)
{
    ConfigFolder folder;
    TestFilters filters;
    ASSERT_EQ(filters.Add(10, "Twice", MERIT_NORMAL, &TYPE_Audio, &SUBTYPE_Twice), S_OK);
    // The same class id is registered in a second category. Entries belong to a category, so this
    // adds one and does not replace the first.
    ASSERT_EQ(filters.Add(10, "Twice", MERIT_NORMAL, &TYPE_Audio, &SUBTYPE_Twice, nullptr, nullptr,
                           &CLSID_AudioRendererCategory),
              S_OK);
    CComPtr<IFilterMapper2> mapper;
    ASSERT_EQ(mapper.CoCreateInstance(CLSID_FilterMapper2), S_OK);
    EXPECT_EQ(Match(mapper, TRUE, MERIT_DO_NOT_USE + 1, TYPE_Audio, SUBTYPE_Twice), (Names_t{"Twice", "Twice"}));
    // Removes only the entry of the named category. TestFilters asks for the same removal again
    // later and ignores the answer.
    ASSERT_EQ(KobuUnregisterFilter(&CLSID_AudioRendererCategory, nullptr, Clsid(10)), S_OK);
    EXPECT_EQ(Match(mapper, TRUE, MERIT_DO_NOT_USE + 1, TYPE_Audio, SUBTYPE_Twice), Names_t{"Twice"});
}

TEST(FilterMapper, StoredRegistrationsAsALibraryMakesThem)
{
    ConfigFolder folder;
    TestFilters filters;
    CComPtr<IFilterMapper2> mapper;
    // Created before anything is registered, so the searches below also show that the mapper does
    // not keep an old list.
    ASSERT_EQ(mapper.CoCreateInstance(CLSID_FilterMapper2), S_OK);

    // Two pins of version 1, any subtype, as a compressor library registers itself.
    const REGPINTYPES type{&TYPE_Video, &GUID_NULL};
    // The second flag after the name marks the output pin. Both pins share one type whose subtype
    // is GUID_NULL, the wildcard.
    const REGFILTERPINS pins[2] = {
        {"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &type},
        {"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &type},
    };
    REGFILTER2 rf2{};
    rf2.dwVersion = 1;
    rf2.dwMerit = MERIT_NORMAL;
    rf2.cPins = 2;
    rf2.rgPins = pins;
    CComPtr<IMoniker> moniker;
    // Neither a category nor an instance is given. The filter goes into the general category and
    // its class id serves as the instance name, as both parts of the display name show.
    ASSERT_EQ(mapper->RegisterFilter(CLSID_Bridge, "codecbridge", &moniker, nullptr, nullptr, &rf2), S_OK);
    ASSERT_NE(moniker, nullptr);
    LPSTR display = nullptr;
    ASSERT_EQ(moniker->GetDisplayName(nullptr, nullptr, &display), S_OK);
    EXPECT_STREQ(display, "@device:sw:{083863F1-70DE-11D0-BD40-00A0C911CE86}\\{EFE52A34-FF3F-475E-AEA5-E67CD04A9715}");
    CoTaskMemFree(display);
    // The second entry has an instance name of its own. The low merit of this category keeps it
    // out of the search below, so the name is listed there once and not twice.
    ASSERT_EQ(mapper->RegisterFilter(CLSID_Bridge, "codecbridge", nullptr, &CLSID_VideoCompressorCategory,
                                     "codecbridge", &rf2),
              S_OK);

    const std::string text = folder.Read("HKCR.reg");
    // The key is built from the category id and the instance name. Of the packed pin data only the
    // presence is checked, not the bytes.
    EXPECT_NE(text.find("[CLSID\\{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\Instance\\codecbridge]\n"
                        "\"FriendlyName\"=\"codecbridge\"\n"
                        "\"CLSID\"=\"{EFE52A34-FF3F-475E-AEA5-E67CD04A9715}\"\n"
                        "\"FilterData\"=hex:"),
              std::string::npos);

    // Registered wildcards match only without an exact match.
    EXPECT_EQ(Match(mapper, FALSE, MERIT_DO_NOT_USE + 1, TYPE_Video, SUBTYPE_Stored), Names_t{"codecbridge"});
    EXPECT_EQ(Match(mapper, TRUE, MERIT_DO_NOT_USE + 1, TYPE_Video, SUBTYPE_Stored), Names_t{});

    CComPtr<ICreateDevEnum> devices;
    ASSERT_EQ(devices.CoCreateInstance(CLSID_SystemDeviceEnum), S_OK);
    CComPtr<IEnumMoniker> compressors;
    ASSERT_EQ(devices->CreateClassEnumerator(CLSID_VideoCompressorCategory, &compressors, 0), S_OK);
    EXPECT_EQ(Names(compressors), Names_t{"codecbridge"});

    // TestFilters knows nothing of entries made through the mapper, so the test removes them
    // itself.
    ASSERT_EQ(mapper->UnregisterFilter(&CLSID_VideoCompressorCategory, "codecbridge", CLSID_Bridge), S_OK);
    // A second removal is an error here, unlike KobuUnregisterClass, which answers S_FALSE.
    EXPECT_EQ(mapper->UnregisterFilter(&CLSID_VideoCompressorCategory, "codecbridge", CLSID_Bridge),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // Null for category and instance addresses the first entry by the same defaults that
    // registered it.
    ASSERT_EQ(mapper->UnregisterFilter(nullptr, nullptr, CLSID_Bridge), S_OK);
    compressors.Release();
    // A category without entries gives S_FALSE and a null enumerator. S_FALSE passes SUCCEEDED, so
    // callers have to compare with S_OK before using the pointer.
    EXPECT_EQ(devices->CreateClassEnumerator(CLSID_VideoCompressorCategory, &compressors, 0), S_FALSE);
    EXPECT_EQ(compressors, nullptr);
    // No value or key of the filter may be left behind in the stored file.
    EXPECT_EQ(folder.Read("HKCR.reg").find("codecbridge"), std::string::npos);
}

TEST(FilterMapper, AStoredCategoryJoinsTheSearch)
{
    ConfigFolder folder;
    TestFilters filters;
    CComPtr<IFilterMapper2> mapper;
    ASSERT_EQ(mapper.CoCreateInstance(CLSID_FilterMapper2), S_OK);
    // Registering under a category does not announce the category itself. The entry exists, but
    // the mapper has no reason to look there.
    ASSERT_EQ(filters.Add(20, "InNewCategory", MERIT_NORMAL, &TYPE_Video, &SUBTYPE_Stored, nullptr, nullptr,
                           &CATEGORY_Stored),
              S_OK);
    EXPECT_EQ(Match(mapper, TRUE, MERIT_DO_NOT_USE + 1, TYPE_Video, SUBTYPE_Stored), Names_t{}); // not listed yet
    // Listing the category with a normal merit brings it into the search, and the entry made
    // earlier is found without being registered again.
    ASSERT_EQ(mapper->CreateCategory(CATEGORY_Stored, MERIT_NORMAL, "Stored Test Category"), S_OK);
    EXPECT_EQ(Match(mapper, TRUE, MERIT_DO_NOT_USE + 1, TYPE_Video, SUBTYPE_Stored), Names_t{"InNewCategory"});
    EXPECT_NE(folder.Read("HKCR.reg").find("Stored Test Category"), std::string::npos);
}

TEST(DeviceEnumerator, MonikersPropertyBagsAndBinding)
{
    ConfigFolder folder;
    TestFilters filters;
    ASSERT_EQ(KobuRegisterClass(CLSID_Device, "Test Device", ThingCreator(9)), S_OK);
    // The class id of this device, Clsid(30), has no registered class. It can be listed and named,
    // but not bound.
    ASSERT_EQ(filters.Add(30, "Camera B", MERIT_DO_NOT_USE, nullptr, nullptr, &TYPE_Video, &SUBTYPE_H264,
                           &CATEGORY_Test, "B"),
              S_OK);
    // A device whose filter class is the test class, with a device path of its own.
    REGFILTER2 none{};
    none.dwVersion = 2;
    none.dwMerit = MERIT_DO_NOT_USE;
    ASSERT_EQ(filters.AddData(CLSID_Device, "Camera A", &CATEGORY_Test, "A", none), S_OK);
    const std::string path = KobuFilterInstancePath(&CATEGORY_Test, "A", CLSID_Device);
    // Adds a stored value to an instance that was registered in memory, and the property bag has
    // to show both together. The size 9 is the eight characters of the path and the terminator.
    ASSERT_EQ(RegSetKeyValue(HKEY_CLASSES_ROOT, path.c_str(), "DevicePath", REG_SZ, "/dev/fw1", 9), ERROR_SUCCESS);

    CComPtr<ICreateDevEnum> devices;
    ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&devices)), S_OK);
    CComPtr<IEnumMoniker> empty;
    EXPECT_EQ(devices->CreateClassEnumerator(CATEGORY_Empty, &empty, 0), S_FALSE);
    EXPECT_EQ(empty, nullptr);

    CComPtr<IEnumMoniker> e;
    ASSERT_EQ(devices->CreateClassEnumerator(CATEGORY_Test, &e, 0), S_OK);
    IMoniker* both[3] = {};
    ULONG fetched = 0;
    // Asking for more than there is returns S_FALSE together with the two that were found, so the
    // count must be read as well as the result.
    EXPECT_EQ(e->Next(3, both, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    CComPtr<IMoniker> a, b;
    // Next hands over a reference with each moniker; Attach takes it without adding one.
    a.Attach(both[0]);
    b.Attach(both[1]);
    // Camera A comes first although Camera B was registered before it.
    EXPECT_EQ(FriendlyName(a), "Camera A");
    EXPECT_EQ(FriendlyName(b), "Camera B");
    // S_FALSE means "not equal" and is a success code, so the result has to be compared exactly.
    EXPECT_EQ(a->IsEqual(b), S_FALSE);
    EXPECT_EQ(a->IsEqual(a), S_OK);

    LPSTR display = nullptr;
    ASSERT_EQ(a->GetDisplayName(nullptr, nullptr, &display), S_OK);
    EXPECT_EQ(std::string(display), "@device:sw:" + KobuGuidText(CATEGORY_Test) + "\\A");
    CoTaskMemFree(display);

    CComPtr<IPropertyBag> bag;
    ASSERT_EQ(a->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag)), S_OK);
    VARIANT v;
    VariantInit(&v);
    // An empty VARIANT asks for the value in its own type, here a string.
    ASSERT_EQ(bag->Read("CLSID", &v, nullptr), S_OK);
    EXPECT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(KobuUtf8FromBstr(v.bstrVal), KobuGuidText(CLSID_Device));
    VariantClear(&v);
    ASSERT_EQ(bag->Read("FilterData", &v, nullptr), S_OK);
    // Binary values arrive as a byte array whose element count is the length the decoder needs.
    ASSERT_EQ(v.vt, VT_ARRAY | VT_UI1);
    KobuFilterData data;
    EXPECT_TRUE(KobuDecodeFilterData(static_cast<BYTE*>(v.parray->pvData), v.parray->rgsabound[0].cElements, data));
    EXPECT_EQ(data.merit, MERIT_DO_NOT_USE);
    VariantClear(&v);
    EXPECT_EQ(bag->Read("NoSuchProperty", &v, nullptr), E_INVALIDARG);
    // A wanted type is converted to.
    v.vt = VT_I4;
    // The name cannot be read as a number, so the conversion fails even though the property
    // exists.
    EXPECT_EQ(bag->Read("FriendlyName", &v, nullptr), DISP_E_TYPEMISMATCH);
    VariantClear(&v);

    // Binding creates the class and loads it from the bag.
    CComPtr<ITestThing> thing;
    // The CLSID property names the class with the value 9. The new object then gets Load with the
    // same bag, which is how the stored DevicePath reaches it.
    ASSERT_EQ(a->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&thing)), S_OK);
    EXPECT_EQ(thing->Value(), 9);
    EXPECT_EQ(thing->LoadedPath(), "/dev/fw1");
    // The other device names a class nobody registered.
    CComPtr<IUnknown> unbound;
    EXPECT_EQ(b->BindToObject(nullptr, nullptr, IID_IUnknown, reinterpret_cast<void**>(&unbound)),
              REGDB_E_CLASSNOTREG);

    // Only filters above "do not use": neither device.
    CComPtr<IEnumMoniker> above;
    // Both devices sit exactly at MERIT_DO_NOT_USE, and the flag wants more than that, so the
    // category looks empty.
    EXPECT_EQ(devices->CreateClassEnumerator(CATEGORY_Test, &above, CDEF_MERIT_ABOVE_DO_NOT_USE), S_FALSE);

    // Enumerator state.
    CComPtr<IEnumMoniker> clone;
    // The enumerator was read to its end above and must be reset before it can skip anything.
    ASSERT_EQ(e->Reset(), S_OK);
    ASSERT_EQ(e->Skip(1), S_OK);
    // A clone starts where the original stands, here after Camera A, and moves on its own from
    // there.
    ASSERT_EQ(e->Clone(&clone), S_OK);
    EXPECT_EQ(Names(clone), Names_t{"Camera B"});
    // Only one entry is left, so skipping five falls short with S_FALSE and leaves the enumerator
    // at its end.
    EXPECT_EQ(e->Skip(5), S_FALSE);
    CComPtr<IMoniker> after;
    EXPECT_EQ(e->Next(1, &after, nullptr), S_FALSE);
    KobuUnregisterClass(CLSID_Device);
}

TEST(DeviceEnumerator, AMonikerMayCarryItsOwnDisplayName)
{
    ConfigFolder folder;
    TestFilters filters;
    const std::string dmo = KobuGuidText(Clsid(40)) + KobuGuidText(CATEGORY_Test);
    // An instance name that already begins with @device: is used as the whole display name,
    // without the usual sw prefix and category.
    const std::string instance = "@device:dmo:" + dmo;
    ASSERT_EQ(filters.Add(40, "Some DMO (DMO)", MERIT_NORMAL, &TYPE_Video, &SUBTYPE_Other, nullptr, nullptr,
                           &CLSID_LegacyAmFilterCategory, instance.c_str()),
              S_OK);
    CComPtr<IFilterMapper2> mapper;
    ASSERT_EQ(mapper.CoCreateInstance(CLSID_FilterMapper2), S_OK);
    const GUID types[2] = {TYPE_Video, SUBTYPE_Other};
    CComPtr<IEnumMoniker> e;
    ASSERT_EQ(mapper->EnumMatchingFilters(&e, 0, TRUE, MERIT_DO_NOT_USE + 1, TRUE, 1, types, nullptr, nullptr, FALSE,
                                          FALSE, 0, nullptr, nullptr, nullptr),
              S_OK);
    CComPtr<IMoniker> m;
    ASSERT_EQ(e->Next(1, &m, nullptr), S_OK);
    LPSTR display = nullptr;
    ASSERT_EQ(m->GetDisplayName(nullptr, nullptr, &display), S_OK);
    EXPECT_EQ(std::string(display), instance);
    // The class id after the prefix, as the decoder search reads it.
    CLSID parsed;
    // The prefix "@device:dmo:" has 12 characters and an id in braces has 38. Copying just those
    // gives the parser a terminated string without the category id that follows.
    EXPECT_EQ(CLSIDFromString(std::string(display + 12, 38).c_str(), &parsed), S_OK);
    EXPECT_EQ(parsed, Clsid(40));
    CoTaskMemFree(display);
}

TEST(FilterData, EncodesAndDecodesBothVersions)
{
    // The second type has no minor id. It is written as GUID_NULL and comes back so, not as a
    // missing type.
    const REGPINTYPES types[2] = {{&TYPE_Video, &SUBTYPE_H264}, {&TYPE_Video, nullptr}};
    const REGPINMEDIUM medium{SUBTYPE_Other, 1, 2};
    const REGFILTERPINS2 pins2[1] = {{REG_PINFLAG_B_RENDERER | REG_PINFLAG_B_MANY, 3, 2, types, 1, &medium,
                                      &CATEGORY_Test}};
    REGFILTER2 rf2{};
    rf2.dwVersion = 2;
    rf2.dwMerit = 0x600123;
    rf2.cPins2 = 1;
    rf2.rgPins2 = pins2;
    std::vector<BYTE> bytes;
    ASSERT_EQ(KobuEncodeFilterData(rf2, bytes), S_OK);
    // The encoding is exactly the sum of its records: one header, one pin, two types and one
    // medium, with no padding or names between them.
    EXPECT_EQ(bytes.size(), sizeof(FilterDataHeader) + sizeof(FilterDataPin) + 2 * sizeof(FilterDataType) +
                                sizeof(REGPINMEDIUM));
    KobuFilterData data;
    ASSERT_TRUE(KobuDecodeFilterData(bytes.data(), bytes.size(), data));
    EXPECT_EQ(data.merit, 0x600123u);
    ASSERT_EQ(data.pins.size(), 1u);
    EXPECT_EQ(data.pins[0].flags, REG_PINFLAG_B_RENDERER | REG_PINFLAG_B_MANY);
    EXPECT_EQ(data.pins[0].instances, 3u);
    EXPECT_EQ(data.pins[0].category, CATEGORY_Test);
    ASSERT_EQ(data.pins[0].types.size(), 2u);
    EXPECT_EQ(data.pins[0].types[1].minor, GUID_NULL);
    ASSERT_EQ(data.pins[0].mediums.size(), 1u);
    EXPECT_EQ(data.pins[0].mediums[0].dw2, 2u);

    // Cut short anywhere, or longer than its pins: refused.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_FALSE(KobuDecodeFilterData(bytes.data(), cut, data)) << cut;
    // The data is complete again but one byte too long. The decoder must use up the whole length,
    // not just find enough.
    bytes.push_back(0);
    EXPECT_FALSE(KobuDecodeFilterData(bytes.data(), bytes.size(), data));

    // The flags after the name are rendered, output, zero and many. The first and third are set,
    // so the decoded pin carries B_RENDERER and B_ZERO.
    const REGFILTERPINS pins1[1] = {{"In", TRUE, FALSE, TRUE, FALSE, nullptr, nullptr, 1, types}};
    REGFILTER2 v1{};
    v1.dwVersion = 1;
    v1.dwMerit = MERIT_NORMAL;
    v1.cPins = 1;
    v1.rgPins = pins1;
    // bytes still holds the old encoding with its extra byte. The encoder has to replace it, since
    // the decoder would refuse anything left over.
    ASSERT_EQ(KobuEncodeFilterData(v1, bytes), S_OK);
    ASSERT_TRUE(KobuDecodeFilterData(bytes.data(), bytes.size(), data));
    // data is reused as well, so the first pin shows these flags only if decoding replaced the
    // earlier pins.
    EXPECT_EQ(data.pins[0].flags, REG_PINFLAG_B_RENDERER | REG_PINFLAG_B_ZERO);

    // Versions other than 1 and 2 have no known pin layout, and the encoder refuses this one.
    v1.dwVersion = 3;
    EXPECT_EQ(KobuEncodeFilterData(v1, bytes), E_INVALIDARG);
}

} // namespace
