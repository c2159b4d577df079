/*
 * Registers fake video compressors in the system's compressor category and checks that
 * CreateVideoCompressorByName creates the right one. Add registers a class and its category entry
 * under a numbered CLSID, and Created looks a name up and returns the number of the compressor it
 * got. The fixture remembers each completed registration in m_made, and TearDown removes them
 * while COM is still initialised, so no test's entries are left for the next.
 */
#include "core/base/CompressorLookup.h"

#include "com/ComPtr.h"
#include "com/ComObject.h"
#include "com/DevEnum.h"
#include "win32/Registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A compressor that only tells which one it is.
class FakeCompressor final : public KobuComObject<FakeCompressor, IBaseFilter> {
public:
    explicit FakeCompressor(int id) : m_id(id) {}
    int Id() const { return m_id; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override { return HandOut(riid, ppv, {IID_IPersist, IID_IMediaFilter, IID_IBaseFilter}); }
    // The lookup should only create the filter; one that tried to run or connect it would get
    // E_NOTIMPL from here on.
    HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
    HRESULT Stop() override { return E_NOTIMPL; }
    HRESULT Pause() override { return E_NOTIMPL; }
    HRESULT Run(REFERENCE_TIME) override { return E_NOTIMPL; }
    HRESULT GetState(DWORD, FILTER_STATE*) override { return E_NOTIMPL; }
    HRESULT SetSyncSource(IReferenceClock*) override { return E_NOTIMPL; }
    HRESULT GetSyncSource(IReferenceClock**) override { return E_NOTIMPL; }
    HRESULT EnumPins(IEnumPins**) override { return E_NOTIMPL; }
    HRESULT FindPin(LPCSTR, IPin**) override { return E_NOTIMPL; }
    HRESULT QueryFilterInfo(FILTER_INFO*) override { return E_NOTIMPL; }
    HRESULT JoinFilterGraph(IFilterGraph*, LPCSTR) override { return E_NOTIMPL; }
    HRESULT QueryVendorInfo(LPSTR*) override { return E_NOTIMPL; }

private:
    int m_id;
};

// The number changes only the first field, so different numbers give different class identifiers.
CLSID TestClsid(int n) { return CLSID{0xC0DEC000u + static_cast<uint32_t>(n), 0x1234, 0x4000, {0x80, 1, 2, 3, 4, 5, 6, 7}}; }

class CompressorLookup : public testing::Test {
protected:
    void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    void TearDown() override
    {
        for (const auto& [n, instance] : m_made) {
            KobuUnregisterFilter(&CLSID_VideoCompressorCategory, instance.c_str(), TestClsid(n));
            KobuUnregisterClass(TestClsid(n));
        }
        CoUninitialize();
    }

    void Add(int n, const char* name, const std::string& instance)
    {
        const CLSID clsid = TestClsid(n);
        ASSERT_EQ(KobuRegisterClass(clsid, name,
                                    [n](IUnknown*, REFIID riid, void** ppv) {
                                        auto* f = new FakeCompressor(n);
                                        const HRESULT hr = f->QueryInterface(riid, ppv);
                                        // Drops the creator's reference. The caller's own comes
                                        // from QueryInterface, and if that fails this release
                                        // frees the object.
                                        f->Release();
                                        return hr;
                                    }),
                  S_OK);
        REGFILTER2 rf2{};
        rf2.dwVersion = 2;
        // Keeps automatic graph building from choosing the fake while it is registered.
        rf2.dwMerit = MERIT_DO_NOT_USE;
        ASSERT_EQ(KobuRegisterFilter(clsid, name, &CLSID_VideoCompressorCategory, instance.c_str(), &rf2), S_OK);
        m_made.emplace_back(n, instance);
    }

    // The entry's name can no longer be read.
    void DropName(int n, const std::string& instance)
    {
        const std::string path = KobuFilterInstancePath(&CLSID_VideoCompressorCategory, instance.c_str(), TestClsid(n));
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        // Removes the name only; the entry stays in the category, so the lookup still comes across
        // it.
        EXPECT_EQ(RegDeleteValue(key, "FriendlyName"), ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // Returns 0 for "not found", so the numbers given to Add must not be 0.
    static int Created(const char* name)
    {
        // A non-null start value shows whether a failed lookup really sets the pointer to null.
        IBaseFilter* filter = reinterpret_cast<IBaseFilter*>(1);
        if (!CreateVideoCompressorByName(name, &filter)) {
            EXPECT_EQ(filter, nullptr);
            return 0;
        }
        // The cast holds only because the names asked for belong to fakes. The number is read
        // before Release, which may destroy the object.
        const int id = static_cast<FakeCompressor*>(filter)->Id();
        filter->Release();
        return id;
    }

private:
    std::vector<std::pair<int, std::string>> m_made;
};

} // namespace

TEST_F(CompressorLookup, FindsTheCompressorByItsExactName)
{
    Add(1, "KOBU Test MJPEG Compressor", "kobu-test-1");
    Add(2, "KOBU Test FFV1 Compressor", "kobu-test-2");
    // Asks for the second entry first, so a lookup that took whichever entry came first would fail
    // on one of the two names.
    EXPECT_EQ(Created("KOBU Test FFV1 Compressor"), 2);
    EXPECT_EQ(Created("KOBU Test MJPEG Compressor"), 1);
    // Neither a different case nor the mere beginning of a name may match.
    EXPECT_EQ(Created("kobu test ffv1 compressor"), 0);
    EXPECT_EQ(Created("KOBU Test FFV1"), 0);
    EXPECT_EQ(Created(""), 0);
}

TEST_F(CompressorLookup, AnEntryWithoutANameIsPassedOver)
{
    Add(3, "KOBU Test Broken Compressor", "kobu-test-3a");
    Add(4, "KOBU Test Wanted Compressor", "kobu-test-3b");
    DropName(3, "kobu-test-3a");
    EXPECT_EQ(Created("KOBU Test Broken Compressor"), 0);
    // The nameless entry must neither match nor end the search.
    EXPECT_EQ(Created("KOBU Test Wanted Compressor"), 4);
}
