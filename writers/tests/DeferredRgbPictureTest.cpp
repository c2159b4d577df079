// The RGB picture the converter leaves unmade: rows made only when asked, each as the converter
// makes it and once; asks past the picture clipped; the YUY2 sample it is made from held while the
// picture rides with its RGB sample, and let go when that sample goes back to its allocator.

#include "writers/DeferredRgbPicture.h"
#include "writers/YUY2toRGBKernel.h"

#include "com/ComPtr.h"
#include "dshow/base/Allocator.h"
#include "dshow/base/SampleAttachment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 38, kRows = 10;
constexpr LONG kRgbStride = kWidth * 4;
constexpr BYTE kUnmade = 0xEE;

// A committed allocator of count buffers of bytes each.
CComPtr<IMemAllocator> Allocator(LONG count, LONG bytes)
{
    HRESULT hr = S_OK;
    CComPtr<IMemAllocator> allocator(new CMemAllocator("test", nullptr, &hr));
    ALLOCATOR_PROPERTIES asked{count, bytes, 1, 0}, actual{};
    EXPECT_EQ(allocator->SetProperties(&asked, &actual), S_OK);
    EXPECT_EQ(allocator->Commit(), S_OK);
    return allocator;
}

struct Pictures {
    CComPtr<IMemAllocator> yuy2Allocator = Allocator(1, kWidth * 2 * kRows);
    CComPtr<IMemAllocator> rgbAllocator = Allocator(1, kRgbStride * kRows);
    CComPtr<IMediaSample> yuy2Sample, rgbSample;
    BYTE* yuy2 = nullptr;
    BYTE* rgb = nullptr;
    std::vector<BYTE> whole;  // what the converter makes of the whole picture

    Pictures()
    {
        EXPECT_EQ(yuy2Allocator->GetBuffer(&yuy2Sample, nullptr, nullptr, 0), S_OK);
        EXPECT_EQ(rgbAllocator->GetBuffer(&rgbSample, nullptr, nullptr, 0), S_OK);
        yuy2Sample->GetPointer(&yuy2);
        rgbSample->GetPointer(&rgb);
        std::mt19937 random(5);
        for (int i = 0; i < kWidth * 2 * kRows; ++i)
            yuy2[i] = BYTE(random());
        std::fill(rgb, rgb + kRgbStride * kRows, kUnmade);
        whole.resize(size_t(kRgbStride) * kRows);
        ConvertYuy2Frame(yuy2, kWidth * 2, whole.data(), kRgbStride, kWidth, kRows, 4, false, false);
    }
    ~Pictures()
    {
        // A committed allocator lives until it is decommitted, its samples back.
        yuy2Sample.Release();
        rgbSample.Release();
        yuy2Allocator->Decommit();
        rgbAllocator->Decommit();
    }
    bool RowIsMade(int r) const
    {
        return std::equal(rgb + r * kRgbStride, rgb + (r + 1) * kRgbStride, whole.begin() + r * kRgbStride);
    }
    bool RowIsUnmade(int r) const
    {
        return std::all_of(rgb + r * kRgbStride, rgb + (r + 1) * kRgbStride, [](BYTE b) { return b == kUnmade; });
    }
};

TEST(DeferredRgbPicture, RowsAreMadeOnlyWhenAskedAsTheConverterMakesThem)
{
    Pictures p;
    auto* picture = new CDeferredRgbPicture(p.yuy2Sample, p.yuy2, kWidth * 2, p.rgb, kRgbStride, kWidth, kRows, false);
    const BYTE* source = nullptr;
    LONG stride = 0, rows = 0;
    ASSERT_EQ(picture->GetSource(&source, &stride, &rows), S_OK);
    EXPECT_EQ(source, p.yuy2);
    EXPECT_EQ(stride, kWidth * 2);
    EXPECT_EQ(rows, kRows);

    const struct {
        LONG first, count;
        std::vector<int> madeAfter;  // every row made once this and the asks before it are done
    } asks[] = {
        {4, 2, {4, 5}},
        {-3, 4, {0, 4, 5}},           // clipped at the top
        {3, 4, {0, 3, 4, 5, 6}},      // overlapping what is made
        {8, 100, {0, 3, 4, 5, 6, 8, 9}},  // clipped at the bottom
        {2, 0, {0, 3, 4, 5, 6, 8, 9}},
        {0, kAllDeferredRows, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const auto& ask : asks) {
        SCOPED_TRACE(testing::Message() << "rows " << ask.first << " + " << ask.count);
        EXPECT_EQ(picture->FillRows(ask.first, ask.count), S_OK);
        for (int r = 0; r < kRows; ++r) {
            const bool made = std::count(ask.madeAfter.begin(), ask.madeAfter.end(), r) > 0;
            EXPECT_EQ(made ? p.RowIsMade(r) : p.RowIsUnmade(r), true) << "row " << r;
            EXPECT_EQ(picture->RowsMade(r, 1), made ? TRUE : FALSE) << "row " << r;
        }
    }
    EXPECT_TRUE(picture->RowsMade(-5, 100));
    // A made row drawn on is not made again.
    p.rgb[4 * kRgbStride] ^= 0xFF;
    picture->FillRows(0, kAllDeferredRows);
    EXPECT_EQ(p.rgb[4 * kRgbStride], BYTE(p.whole[4 * kRgbStride] ^ 0xFF));
    picture->Release();
}

TEST(DeferredRgbPicture, ItsSourceIsHeldUntilItsSampleGoesBackToItsAllocator)
{
    Pictures p;
    auto* picture = new CDeferredRgbPicture(p.yuy2Sample, p.yuy2, kWidth * 2, p.rgb, kRgbStride, kWidth, kRows, false);
    CComPtr<IKobuSampleAttachment> carrier;
    ASSERT_EQ(p.rgbSample->QueryInterface(IID_PPV_ARGS(&carrier)), S_OK);
    ASSERT_EQ(carrier->SetAttachment(picture), S_OK);
    picture->Release();
    carrier.Release();
    p.yuy2Sample.Release();

    // The RGB sample's filters find the picture through it.
    CComPtr<IDeferredRgbRows> found = KobuSampleAttachment<IDeferredRgbRows>(p.rgbSample);
    ASSERT_TRUE(found);
    found->FillRows(0, kAllDeferredRows);
    found.Release();
    EXPECT_TRUE(p.RowIsMade(kRows - 1));

    CComPtr<IMediaSample> again;
    EXPECT_NE(p.yuy2Allocator->GetBuffer(&again, nullptr, nullptr, AM_GBF_NOWAIT), S_OK)
        << "the YUY2 buffer stays with the unmade picture";
    p.rgbSample.Release();
    EXPECT_EQ(p.yuy2Allocator->GetBuffer(&again, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);

    // The RGB buffer handed out again carries nothing of its last picture.
    CComPtr<IMediaSample> reused;
    ASSERT_EQ(p.rgbAllocator->GetBuffer(&reused, nullptr, nullptr, 0), S_OK);
    EXPECT_FALSE(KobuSampleAttachment<IDeferredRgbRows>(reused));
}

// A decoder's unmade YUY2 picture over Pictures' YUY2: rows asked are written from a copy of it;
// the rest stay as the test leaves them.
class FakeUnmadeYuy2 final : public IDeferredYuy2Rows {
public:
    FakeUnmadeYuy2(BYTE* yuy2, std::vector<BYTE> made) : m_yuy2(yuy2), m_madeRows(std::move(made)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == KobuUuidOf<IDeferredYuy2Rows>()) {
            *ppv = static_cast<IDeferredYuy2Rows*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_cRef; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG ref = --m_cRef;
        if (ref == 0)
            delete this;
        return ref;
    }
    HRESULT STDMETHODCALLTYPE FillRows(LONG first, LONG count) override
    {
        asks.emplace_back(first, count);
        for (LONG r = std::max<LONG>(first, 0); r < std::min<int64_t>(int64_t(first) + count, kRows); ++r)
            std::copy_n(m_madeRows.begin() + r * kWidth * 2, kWidth * 2, m_yuy2 + r * kWidth * 2);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPlanes(const BYTE* planes[3], LONG strides[3], LONG* rows) override
    {
        for (int i = 0; i < 3; ++i) {
            planes[i] = m_planes[i];
            strides[i] = 100 + i;
        }
        *rows = kRows + 6;  // a decoder's padded picture
        return S_OK;
    }
    std::vector<std::pair<LONG, LONG>> asks;

private:
    std::atomic<ULONG> m_cRef{1};
    BYTE* m_yuy2;
    std::vector<BYTE> m_madeRows;
    BYTE m_planes[3][4] = {};
};

TEST(DeferredRgbPicture, AnUnmadeYuy2SourceHasOnlyTheRowsAskedMade)
{
    Pictures p;
    // The decoder has written nothing yet: its rows come only through FillRows.
    const std::vector<BYTE> decoded(p.yuy2, p.yuy2 + kWidth * 2 * kRows);
    std::fill(p.yuy2, p.yuy2 + kWidth * 2 * kRows, BYTE(0x11));
    auto* source = new FakeUnmadeYuy2(p.yuy2, decoded);
    CComPtr<IKobuSampleAttachment> carrier;
    ASSERT_EQ(p.yuy2Sample->QueryInterface(IID_PPV_ARGS(&carrier)), S_OK);
    ASSERT_EQ(carrier->SetAttachment(source), S_OK);

    auto* picture = new CDeferredRgbPicture(p.yuy2Sample, p.yuy2, kWidth * 2, p.rgb, kRgbStride, kWidth, kRows, false);
    const BYTE* planes[3] = {};
    LONG strides[3] = {};
    LONG rows = 0;
    ASSERT_EQ(picture->GetSourcePlanes(planes, strides, &rows), S_OK);
    EXPECT_EQ(strides[2], 102);
    EXPECT_EQ(rows, kRows) << "no more rows than the RGB picture has";

    ASSERT_EQ(picture->FillRows(4, 2), S_OK);
    EXPECT_TRUE(p.RowIsMade(4));
    EXPECT_TRUE(p.RowIsMade(5));
    EXPECT_TRUE(p.RowIsUnmade(3));
    EXPECT_EQ(source->asks, (std::vector<std::pair<LONG, LONG>>{{4, 2}}));
    EXPECT_EQ(p.yuy2[0], 0x11) << "rows not asked for stay unmade in the YUY2 too";

    // Made RGB rows do not ask again; the rest asks only for the rows still unmade.
    source->asks.clear();
    picture->FillRows(3, 4);
    EXPECT_EQ(source->asks, (std::vector<std::pair<LONG, LONG>>{{3, 1}, {6, 1}}));

    // Whoever reads the YUY2 as it lies gets it whole.
    const BYTE* yuy2 = nullptr;
    LONG stride = 0;
    ASSERT_EQ(picture->GetSource(&yuy2, &stride, &rows), S_OK);
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), yuy2));
    picture->Release();
    carrier->SetAttachment(nullptr);
    source->Release();

    // A made source has no planes to give.
    Pictures q;
    auto* plain = new CDeferredRgbPicture(q.yuy2Sample, q.yuy2, kWidth * 2, q.rgb, kRgbStride, kWidth, kRows, false);
    EXPECT_EQ(plain->GetSourcePlanes(planes, strides, &rows), S_FALSE);
    plain->Release();
}

} // namespace
