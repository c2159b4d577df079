/*
 * Exercises the COM layer from the caller's side: id text, per-thread initialisation, class
 * registration and creation, libraries named in the registry, task memory, BSTR, VARIANT and the
 * smart pointers. Tests that register classes or write registry keys create a ConfigFolder first
 * and take their classes away again at the end. TestThing::s_live is the shared evidence for
 * reference counting. It counts the objects of the whole program, so an object leaked by one test
 * makes a later check for zero or one fail.
 */
#include "com/ComPtr.h"
#include "com/ObjBase.h"
#include "com/OleAuto.h"
#include "win32/Registry.h"

#include "ComTestSupport.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

using comtest::ConfigFolder;
using comtest::ITestThing;
using comtest::TestThing;
using comtest::ThingCreator;

KOBU_DEFINE_GUID(CLSID_TestThingA, 0x7E57C001, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A);
KOBU_DEFINE_GUID(CLSID_TestAggregatable, 0x7E57C002, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0B);
KOBU_DEFINE_GUID(CLSID_TestProbe, 0x7E57C003, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C);
// Not registered by any test here, so creating it has to fail.
KOBU_DEFINE_GUID(CLSID_Unknown, 0x7E57C0FF, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF);

TEST(ComGuidText, RoundTripsInBothTextForms)
{
    const GUID g{0x33D9A760, 0x90C8, 0x11D0, {0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
    char text[CHARS_IN_GUID];
    // The returned count includes the terminator: 38 characters of text and one zero make 39.
    ASSERT_EQ(StringFromGUID2(g, text, CHARS_IN_GUID), CHARS_IN_GUID);
    EXPECT_STREQ(text, "{33D9A760-90C8-11D0-BD43-00A0C911CE86}");
    // A buffer one character short yields 0, not a shortened id.
    EXPECT_EQ(StringFromGUID2(g, text, CHARS_IN_GUID - 1), 0);

    OLECHAR wide[CHARS_IN_GUID];
    ASSERT_EQ(StringFromGUID2(g, wide, CHARS_IN_GUID), CHARS_IN_GUID);
    EXPECT_EQ(std::u16string(wide), u"{33D9A760-90C8-11D0-BD43-00A0C911CE86}");

    CLSID back{};
    EXPECT_EQ(CLSIDFromString(wide, &back), S_OK);
    EXPECT_EQ(back, g);
    // Reset first, so that the next comparison cannot pass on the id left by the wide parse.
    back = GUID_NULL;
    EXPECT_EQ(CLSIDFromString("{33d9a760-90c8-11d0-bd43-00a0c911ce86}", &back), NOERROR); // lower case reads
    EXPECT_EQ(back, g);

    LPSTR task = nullptr;
    // This form allocates the text itself, and the caller frees it with CoTaskMemFree.
    ASSERT_EQ(StringFromCLSID(g, &task), S_OK);
    EXPECT_STREQ(task, "{33D9A760-90C8-11D0-BD43-00A0C911CE86}");
    CoTaskMemFree(task);

    // The all-zero id, as a missing option reads.
    EXPECT_EQ(CLSIDFromString("{00000000-0000-0000-0000-000000000000}", &back), S_OK);
    EXPECT_EQ(back, GUID_NULL);
}

TEST(ComGuidText, BadTextIsRefused)
{
    const char* bad[] = {
        "",
        "not a guid",
        "33D9A760-90C8-11D0-BD43-00A0C911CE86",     // no braces
        "{33D9A760-90C8-11D0-BD43-00A0C911CE8}",    // one digit short
        "{33D9A760-90C8-11D0-BD43-00A0C911CE866}",  // one digit long
        "{33D9A760_90C8-11D0-BD43-00A0C911CE86}",   // wrong separator
        "{33D9A760-90C8-11D0-BD43-00A0C911CE8G}",   // not hexadecimal
        "{33D9A760-90C8-11D0-BD43-00A0C911CE86} ",  // trailing text
    };
    for (const char* text : bad) {
        CLSID clsid = CLSID_TestThingA;
        // The same bad text gives a different error from each function, and callers may tell them
        // apart.
        EXPECT_EQ(CLSIDFromString(text, &clsid), CO_E_CLASSSTRING) << text;
        IID iid;
        EXPECT_EQ(IIDFromString(text, &iid), E_INVALIDARG) << text;
    }
    CLSID clsid;
    // The length is right at 38 units, but U+00C9 stands where the last digit belongs. The wide
    // form must refuse it and not narrow it to something that reads as a digit.
    EXPECT_EQ(CLSIDFromString(u"{33D9A760-90C8-11D0-BD43-00A0C911CE8\u00C9}", &clsid), CO_E_CLASSSTRING);
}

TEST(ComInitialize, ModesAndCounts)
{
    // The mode and count belong to a thread, so each case runs on a new one and leaves the test
    // runner's thread alone.
    std::thread([] {
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        // A repeated call in the same mode answers S_FALSE, which is still a success and needs a
        // CoUninitialize of its own.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE), S_FALSE);
        // A refused change of mode is not counted. That is why three calls are followed by only
        // two CoUninitialize.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        CoUninitialize();
        CoUninitialize();
        // Fully uninitialised: the thread may choose again.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    }).join();
    std::thread([] {
        // Another thread has its own state.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    }).join();
}

TEST(ComCreate, RegisteredClassesUnknownIdsAndAggregation)
{
    ConfigFolder folder;
    ASSERT_EQ(KobuRegisterClass(CLSID_TestThingA, "Test Thing A", ThingCreator(7)), S_OK);

    CComPtr<ITestThing> thing;
    ASSERT_EQ(CoCreateInstance(CLSID_TestThingA, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&thing)), S_OK);
    EXPECT_EQ(thing->Value(), 7);

    // Aggregation is refused by a class that was not registered as aggregatable.
    IUnknown* inner = reinterpret_cast<IUnknown*>(0x1);
    // inner starts as a non-null marker, so the check below proves that a failed creation writes
    // null to the output.
    EXPECT_EQ(CoCreateInstance(CLSID_TestThingA, thing, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&inner)),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(inner, nullptr);

    // An aggregatable class gets the outer unknown, and only with IID_IUnknown.
    IUnknown* seenOuter = nullptr;
    // The creator keeps a reference to the local seenOuter, so this class must be unregistered
    // before the test returns, which the last line does.
    ASSERT_EQ(KobuRegisterClass(
                  CLSID_TestAggregatable, "Aggregatable",
                  [&seenOuter](IUnknown* outer, REFIID riid, void** ppv) {
                      seenOuter = outer;
                      // The outer object is only recorded. The inner one is made as a plain
                      // object, because the test is about what the creator receives.
                      return ThingCreator(1)(nullptr, riid, ppv);
                  },
                  KOBU_CLASS_AGGREGATABLE),
              S_OK);
    CComPtr<IUnknown> aggregated;
    EXPECT_EQ(CoCreateInstance(CLSID_TestAggregatable, thing, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&aggregated)),
              S_OK);
    EXPECT_EQ(seenOuter, static_cast<IUnknown*>(thing.p));
    CComPtr<ITestThing> wrongAsk;
    // With an outer object, COM allows only IID_IUnknown to be asked for, since the outer needs
    // the inner object's own unknown. ITestThing is refused although the class supports it.
    EXPECT_EQ(CoCreateInstance(CLSID_TestAggregatable, thing, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&wrongAsk)),
              CLASS_E_NOAGGREGATION);

    void* none = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CoCreateInstance(CLSID_Unknown, nullptr, CLSCTX_ALL, IID_IUnknown, &none), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(none, nullptr);
    // The class is registered, but only for use in the process, so a context of
    // CLSCTX_LOCAL_SERVER alone does not find it.
    EXPECT_EQ(CoCreateInstance(CLSID_TestThingA, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &none),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance(CLSID_TestThingA, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
    CComPtr<IPropertyBag> notThere;
    // The creator does run here. TestThing's QueryInterface turns down IPropertyBag, and its
    // E_NOINTERFACE comes back unchanged.
    EXPECT_EQ(CoCreateInstance(CLSID_TestThingA, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&notThere)), E_NOINTERFACE);

    CComPtr<IClassFactory> factory;
    // The factory route ends in the same creator as CoCreateInstance, so the second object also
    // has the value 7.
    ASSERT_EQ(CoGetClassObject(CLSID_TestThingA, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&factory)), S_OK);
    CComPtr<ITestThing> second;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&second)), S_OK);
    EXPECT_EQ(second->Value(), 7);

    EXPECT_EQ(KobuUnregisterClass(CLSID_TestThingA), S_OK);
    // Removing a class that is already gone is no error, but S_FALSE tells it from a real removal.
    EXPECT_EQ(KobuUnregisterClass(CLSID_TestThingA), S_FALSE);
    EXPECT_EQ(CoCreateInstance(CLSID_TestThingA, nullptr, CLSCTX_ALL, IID_IUnknown, &none), REGDB_E_CLASSNOTREG);
    KobuUnregisterClass(CLSID_TestAggregatable);
}

TEST(ComCreate, RegisteredClassesAnswerTheRegistryProbe)
{
    ConfigFolder folder;
    const GUID clsid = CLSID_TestProbe;
    ASSERT_EQ(KobuRegisterClass(clsid, "KOBU Test Decoder", ThingCreator(3)), S_OK);
    const std::string key = "CLSID\\" + KobuGuidText(clsid);
    char name[64];
    DWORD size = sizeof name;
    // A null value name asks for the key's default value, where a registered class shows its name.
    // The answer comes from the registration in memory, as the check for the file below proves.
    ASSERT_EQ(RegGetValue(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, name, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, "KOBU Test Decoder");
    EXPECT_FALSE(std::filesystem::exists(folder.Dir() / "HKCR.reg")); // nothing stored
    KobuUnregisterClass(clsid);
    // RegGetValue uses size for input and output, so the buffer's capacity has to be set again
    // before the second call.
    size = sizeof name;
    EXPECT_EQ(RegGetValue(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, name, &size),
              ERROR_FILE_NOT_FOUND);
}

TEST(ComCreate, ClassesOfALibraryNamedInTheRegistry)
{
    ConfigFolder folder;
    const std::string key = "CLSID\\" + KobuGuidText(CLSID_TestServerThing) + "\\InprocServer32";
    void* none = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CoCreateInstance(CLSID_TestServerThing, nullptr, CLSCTX_ALL, IID_IUnknown, &none), REGDB_E_CLASSNOTREG);

    const std::string missing = folder.Dir() / "missing.so";
    // The length of a REG_SZ value counts the terminator, hence the added one.
    ASSERT_EQ(RegSetKeyValue(HKEY_CLASSES_ROOT, key.c_str(), nullptr, REG_SZ, missing.c_str(),
                             static_cast<DWORD>(missing.size() + 1)),
              ERROR_SUCCESS);
    // The key exists now but its library does not, which must be told apart from a class that was
    // never registered.
    EXPECT_EQ(CoCreateInstance(CLSID_TestServerThing, nullptr, CLSCTX_ALL, IID_IUnknown, &none),
              HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));

    const std::string path = KOBU_TEST_SERVER_PATH;
    // Overwrites the same value with the real library. The earlier failure must not be remembered.
    ASSERT_EQ(RegSetKeyValue(HKEY_CLASSES_ROOT, key.c_str(), nullptr, REG_SZ, path.c_str(),
                             static_cast<DWORD>(path.size() + 1)),
              ERROR_SUCCESS);
    {
        // The inner scope releases the object before the second CoFreeUnusedLibraries, so by then
        // nothing keeps the library in use.
        CComPtr<ITestServerThing> thing;
        ASSERT_EQ(CoCreateInstance(CLSID_TestServerThing, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&thing)), S_OK);
        EXPECT_EQ(thing->Answer(), 42);
        CoFreeUnusedLibraries(); // an object is alive: the library stays
        EXPECT_EQ(thing->Answer(), 42);
    }
    CoFreeUnusedLibraries();
    CComPtr<ITestServerThing> again;
    // The class must be creatable again after the clean-up, whether or not the library was
    // unloaded in between.
    ASSERT_EQ(CoCreateInstance(CLSID_TestServerThing, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&again)), S_OK);
    EXPECT_EQ(again->Answer(), 42);
}

TEST(ComTaskMemory, AllocatesReallocatesAndFrees)
{
    auto* p = static_cast<char*>(CoTaskMemAlloc(4));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "abc", 4);
    // The block may move when it grows, so only the returned pointer is used from here on. The
    // four old bytes, terminator included, must come along.
    p = static_cast<char*>(CoTaskMemRealloc(p, 4096));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "abc");
    CoTaskMemFree(p);
    CoTaskMemFree(nullptr);
    // A request for zero bytes still returns a block, so null can be read as a failure. The block
    // has to be freed like the others.
    void* zero = CoTaskMemAlloc(0);
    EXPECT_NE(zero, nullptr);
    CoTaskMemFree(zero);
}

TEST(ComBstr, LengthsPrefixAndTerminator)
{
    BSTR s = SysAllocString(u"FriendlyName");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 12u);
    EXPECT_EQ(SysStringByteLen(s), 24u);
    DWORD prefix;
    // The four bytes before the text hold its length in bytes without the terminator: 12
    // characters of two bytes make 24.
    std::memcpy(&prefix, reinterpret_cast<BYTE*>(s) - 4, 4);
    EXPECT_EQ(prefix, 24u);
    EXPECT_EQ(s[12], u'\0');
    SysFreeString(s);

    // The length comes from the argument and not from a search for the terminator, so the zero in
    // the middle counts as a character.
    BSTR embedded = SysAllocStringLen(u"a\0b", 3);
    EXPECT_EQ(SysStringLen(embedded), 3u);
    EXPECT_EQ(embedded[1], u'\0');
    EXPECT_EQ(embedded[3], u'\0');
    SysFreeString(embedded);

    // A null source reserves room for five characters. Only the length and the terminator are
    // checked, not the content.
    BSTR blank = SysAllocStringLen(nullptr, 5);
    EXPECT_EQ(SysStringLen(blank), 5u);
    EXPECT_EQ(blank[5], u'\0');
    EXPECT_TRUE(SysReAllocString(&blank, u"xy"));
    EXPECT_EQ(SysStringLen(blank), 2u);
    SysFreeString(blank);

    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);

    // The literal is split after \x9F because the following e would otherwise be read as another
    // hexadecimal digit. The twelve UTF-8 bytes become eight units: six up to the space and two
    // for the last character.
    BSTR text = KobuBstrFromUtf8("Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x8E\xA5");
    EXPECT_EQ(SysStringLen(text), 8u); // the camera is a surrogate pair
    EXPECT_EQ(KobuUtf8FromBstr(text), "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x8E\xA5");
    SysFreeString(text);
}

TEST(ComVariant, InitCopyClearAndCompare)
{
    VARIANT a, b;
    VariantInit(&a);
    VariantInit(&b);
    EXPECT_EQ(a.vt, VT_EMPTY);
    a.vt = VT_BSTR;
    a.bstrVal = KobuBstrFromUtf8("codecbridge");
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    EXPECT_EQ(b.vt, VT_BSTR);
    // Each VARIANT owns a string of its own. If the pointer were shared, clearing both would free
    // it twice.
    EXPECT_NE(b.bstrVal, a.bstrVal);
    EXPECT_EQ(KobuUtf8FromBstr(b.bstrVal), "codecbridge");
    EXPECT_EQ(VarCmp(&a, &b, 0x0409, 0), VARCMP_EQ);

    VARIANT upper;
    VariantInit(&upper);
    upper.vt = VT_BSTR;
    upper.bstrVal = KobuBstrFromUtf8("CodecBridge");
    EXPECT_NE(VarCmp(&a, &upper, 0x0409, 0), VARCMP_EQ); // case counts without flags
    EXPECT_EQ(VarCmp(&a, &upper, 0x0409, NORM_IGNORECASE), VARCMP_EQ);
    VariantClear(&upper);

    VARIANT n1, n2;
    VariantInit(&n1);
    VariantInit(&n2);
    n1.vt = VT_I4;
    n1.lVal = -5;
    n2.vt = VT_UI8;
    n2.ullVal = 3;
    // The operands differ in type and sign, so they must be compared as numbers. Were -5 read as
    // unsigned, it would be the larger one.
    EXPECT_EQ(VarCmp(&n1, &n2, 0, 0), VARCMP_LT);
    EXPECT_EQ(VarCmp(&n2, &n1, 0, 0), VARCMP_GT);
    VARIANT null;
    VariantInit(&null);
    null.vt = VT_NULL;
    // A null operand has no order, so the comparison gives a result of its own instead of less or
    // greater.
    EXPECT_EQ(VarCmp(&n1, &null, 0, 0), VARCMP_NULL);

    ASSERT_EQ(VariantClear(&a), S_OK);
    EXPECT_EQ(a.vt, VT_EMPTY);
    VariantClear(&b);

    // Interfaces are referenced by a copy and released by a clear.
    {
        auto* thing = new TestThing(1);
        VARIANT u, c;
        VariantInit(&u);
        VariantInit(&c);
        u.vt = VT_UNKNOWN;
        // TestThing reaches IUnknown through two interfaces, so the cast names the one to go
        // through.
        u.punkVal = static_cast<ITestThing*>(thing);
        VariantCopy(&c, &u); // two references now
        VariantClear(&u);
        // The first clear gives up one of two references and the object must survive it; the
        // second clear destroys it.
        EXPECT_EQ(TestThing::s_live, 1);
        VariantClear(&c);
        EXPECT_EQ(TestThing::s_live, 0);
    }

    // A byte array.
    VARIANT bytes, copy;
    VariantInit(&bytes);
    VariantInit(&copy);
    bytes.vt = VT_ARRAY | VT_UI1;
    // The arguments are the lower bound 0 and the count 3, so the upper bound read from the copy
    // is 2.
    bytes.parray = SafeArrayCreateVector(VT_UI1, 0, 3);
    BYTE* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(bytes.parray, reinterpret_cast<void**>(&data)), S_OK);
    data[0] = 1;
    data[2] = 3;
    SafeArrayUnaccessData(bytes.parray);
    ASSERT_EQ(VariantCopy(&copy, &bytes), S_OK);
    LONG lo = -1, hi = -1;
    SafeArrayGetLBound(copy.parray, 1, &lo);
    SafeArrayGetUBound(copy.parray, 1, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 2);
    EXPECT_EQ(static_cast<BYTE*>(copy.parray->pvData)[2], 3);
    VARTYPE vt = 0;
    SafeArrayGetVartype(copy.parray, &vt);
    EXPECT_EQ(vt, VT_UI1);
    VariantClear(&bytes);
    VariantClear(&copy);
}

TEST(ComVariant, ChangeType)
{
    VARIANT src, dst;
    VariantInit(&src);
    VariantInit(&dst);
    src.vt = VT_I4;
    src.lVal = 300;
    ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_BSTR), S_OK);
    EXPECT_EQ(KobuUtf8FromBstr(dst.bstrVal), "300");
    // 300 does not fit into a byte. The conversion has to fail and not wrap round to 44.
    EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_UI1), DISP_E_OVERFLOW);
    ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_UI4), S_OK);
    EXPECT_EQ(dst.vt, VT_UI4);
    EXPECT_EQ(dst.ulVal, 300u);

    src.vt = VT_BSTR;
    src.bstrVal = KobuBstrFromUtf8(" 42 ");
    // Blanks around a number are accepted.
    ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_I8), S_OK);
    EXPECT_EQ(dst.llVal, 42);
    // The string must be freed before bstrVal is assigned again, or it would leak.
    VariantClear(&src);
    src.vt = VT_BSTR;
    src.bstrVal = KobuBstrFromUtf8("forty-two");
    // Text that is no number is a type mismatch, distinct from the overflow above.
    EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_I4), DISP_E_TYPEMISMATCH);
    VariantClear(&src);
    VariantClear(&dst);
}

TEST(ComPointers, ReferencesAreHeldAndReleased)
{
    // The counts below are absolute, so they hold only if earlier tests left no object alive.
    ASSERT_EQ(TestThing::s_live, 0);
    {
        CComPtr<ITestThing> a;
        // Attach takes over the reference a new object starts with; adding another would keep the
        // object alive for good.
        a.Attach(new TestThing(5));
        CComPtr<ITestThing> b = a;           // a second reference
        ComPtr<ITestThing> c = std::move(b);  // moved, not added
        EXPECT_EQ(b, nullptr);
        EXPECT_TRUE(a.IsEqualObject(c));

        CComQIPtr<IPersistPropertyBag> persist(a.p); // queried from another interface
        ASSERT_NE(persist, nullptr);
        // A failed query leaves the pointer null, which is how the caller learns of it.
        CComQIPtr<IPropertyBag> none(a.p);
        EXPECT_EQ(none, nullptr);

        CComPtr<IUnknown> unknown;
        ASSERT_EQ(a.QueryInterface(&unknown), S_OK);
        ComPtr<ITestThing> back;
        ASSERT_EQ(unknown.As(&back), S_OK);
        EXPECT_EQ(back->Value(), 5);

        ITestThing* raw = nullptr;
        // CopyTo hands out a reference of its own, so the raw pointer has to be released by hand.
        a.CopyTo(&raw);
        raw->Release();
        EXPECT_EQ(TestThing::s_live, 1);
        a = nullptr;
        c.Reset();
        persist.Release();
        unknown.Release();
        EXPECT_EQ(TestThing::s_live, 1); // back still holds it
    }
    EXPECT_EQ(TestThing::s_live, 0);

    CComBSTR name("FriendlyName");
    EXPECT_EQ(name.Length(), 12u);
    // Copying a CComBSTR allocates a second string, so each of the two frees its own.
    CComBSTR copy = name;
    EXPECT_NE(copy.m_str, name.m_str);
    EXPECT_EQ(copy.Utf8(), "FriendlyName");
}

} // namespace
