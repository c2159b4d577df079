// The attribute store behind every Media Foundation object here, and the conversions between
// DirectShow and Media Foundation audio types.

#include "dshow/base/Guids.h"
#include "dshow/base/MediaType.h"
#include "mf/MfApi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Checks the attribute store through its interface, then the audio type conversions in both
// directions. The store tests work on two made-up keys that differ in their last byte alone. The
// PCM and AC-3 conversion tests build a DirectShow type with Wave and hand it to Conversion, which
// turns it into a Media Foundation type and back, so both results can be examined. The AAC test
// starts from the Media Foundation side instead.
KOBU_DEFINE_GUID(kKeyA, 0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x01);
KOBU_DEFINE_GUID(kKeyB, 0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x02);

// Owns one new store for a test and releases it at the end of the scope.
struct Attributes {
    IMFAttributes* p = nullptr;
    Attributes() { MFCreateAttributes(&p, 0); }
    ~Attributes() { p->Release(); }
};

TEST(MfAttributes, KeepsEachTypeOfValue)
{
    Attributes a;
    ASSERT_EQ(a.p->SetUINT32(kKeyA, 7), S_OK);
    UINT32 u = 0;
    EXPECT_EQ(a.p->GetUINT32(kKeyA, &u), S_OK);
    EXPECT_EQ(u, 7u);
    // Setting the same key again replaces both value and type. 1 << 40 does not fit in 32 bits,
    // and the 32-bit getter must report a type mismatch rather than a cut-off value.
    a.p->SetUINT64(kKeyA, 1ull << 40);
    UINT64 big = 0;
    EXPECT_EQ(a.p->GetUINT64(kKeyA, &big), S_OK);
    EXPECT_EQ(big, 1ull << 40);
    EXPECT_EQ(a.p->GetUINT32(kKeyA, &u), MF_E_INVALIDTYPE);
    a.p->SetGUID(kKeyB, MFAudioFormat_AAC);
    GUID g{};
    EXPECT_EQ(a.p->GetGUID(kKeyB, &g), S_OK);
    EXPECT_EQ(g, MFAudioFormat_AAC);
    UINT32 count = 0;
    a.p->GetCount(&count);
    // Three sets on two keys leave two items.
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(a.p->GetUINT32(MF_MT_SUBTYPE, &u), MF_E_ATTRIBUTENOTFOUND);
}

TEST(MfAttributes, StringsAndBlobsAreCopiedOut)
{
    Attributes a;
    a.p->SetString(kKeyA, "Dolby Digital");
    UINT32 length = 0;
    EXPECT_EQ(a.p->GetStringLength(kKeyA, &length), S_OK);
    EXPECT_EQ(length, 13u);
    char small[4];
    // The text needs 14 bytes with its terminator, so a buffer of 4 must make the call fail.
    EXPECT_TRUE(FAILED(a.p->GetString(kKeyA, small, sizeof small, nullptr)));
    LPSTR text = nullptr;
    ASSERT_EQ(a.p->GetAllocatedString(kKeyA, &text, &length), S_OK);
    EXPECT_STREQ(text, "Dolby Digital");
    CoTaskMemFree(text);
    const UINT8 blob[] = {1, 2, 3};
    a.p->SetBlob(kKeyB, blob, 3);
    UINT8 out[3] = {};
    UINT32 size = 0;
    EXPECT_EQ(a.p->GetBlob(kKeyB, out, 3, &size), S_OK);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(std::memcmp(out, blob, 3), 0);
}

TEST(MfAttributes, CopyAndCompare)
{
    Attributes a, b;
    a.p->SetUINT32(kKeyA, 1);
    a.p->SetGUID(kKeyB, MFMediaType_Audio);
    ASSERT_EQ(a.p->CopyAllItems(b.p), S_OK);
    BOOL same = FALSE;
    EXPECT_EQ(a.p->Compare(b.p, MF_ATTRIBUTES_MATCH_ALL_ITEMS, &same), S_OK);
    EXPECT_TRUE(same);
    b.p->SetUINT32(kKeyA, 2);
    a.p->Compare(b.p, MF_ATTRIBUTES_MATCH_ALL_ITEMS, &same);
    EXPECT_FALSE(same);
    // Now b holds kKeyB alone. Everything in b is also in a, so matching their items succeeds,
    // while a's kKeyA has no partner in b, so matching our items fails.
    b.p->DeleteItem(kKeyA);
    a.p->Compare(b.p, MF_ATTRIBUTES_MATCH_THEIR_ITEMS, &same);
    EXPECT_TRUE(same);
    a.p->Compare(b.p, MF_ATTRIBUTES_MATCH_OUR_ITEMS, &same);
    EXPECT_FALSE(same);
}

CMediaType Wave(WORD tag, WORD channels, DWORD rate, WORD bits, const std::vector<BYTE>& extra = {})
{
    std::vector<BYTE> block(sizeof(WAVEFORMATEX) + extra.size());
    auto* w = reinterpret_cast<WAVEFORMATEX*>(block.data());
    w->wFormatTag = tag;
    w->nChannels = channels;
    w->nSamplesPerSec = rate;
    w->wBitsPerSample = bits;
    // 16-bit stereo gives 2 * 16 / 8 = 4 bytes per block and, at 48 kHz, 192000 bytes per second.
    // Zero bits stands for a compressed format, which gets a block of 1 and a fixed byte rate.
    w->nBlockAlign = WORD(bits ? channels * bits / 8 : 1);
    w->nAvgBytesPerSec = bits ? w->nBlockAlign * rate : 24000;
    w->cbSize = WORD(extra.size());
    if (!extra.empty())
        std::memcpy(block.data() + sizeof(WAVEFORMATEX), extra.data(), extra.size());
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Audio);
    mt.SetSubtype(tag == 0x2000 ? &MEDIASUBTYPE_DOLBY_AC3 : &MEDIASUBTYPE_PCM);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    mt.SetFormat(block.data(), ULONG(block.size()));
    return mt;
}

// Runs both conversions in the constructor and owns both results. The way back can leave its
// pointer null, so a test asserts it before reading through it.
struct Conversion {
    IMFMediaType* mf = nullptr;
    AM_MEDIA_TYPE* back = nullptr;
    explicit Conversion(const AM_MEDIA_TYPE& mt)
    {
        MFCreateMediaType(&mf);
        MFInitMediaTypeFromAMMediaType(mf, &mt);
        MFCreateAMMediaTypeFromMFMediaType(mf, FORMAT_WaveFormatEx, &back);
    }
    ~Conversion()
    {
        mf->Release();
        if (back)
            DeleteMediaType(back);
    }
    UINT32 Get(REFGUID key)
    {
        UINT32 v = 0;
        mf->GetUINT32(key, &v);
        return v;
    }
};

TEST(MfMediaTypeConversion, StereoPcmGoesThereAndBack)
{
    const CMediaType mt = Wave(WAVE_FORMAT_PCM, 2, 48000, 16);
    Conversion c(mt);
    EXPECT_EQ(c.Get(MF_MT_AUDIO_NUM_CHANNELS), 2u);
    EXPECT_EQ(c.Get(MF_MT_AUDIO_SAMPLES_PER_SECOND), 48000u);
    EXPECT_EQ(c.Get(MF_MT_AUDIO_BITS_PER_SAMPLE), 16u);
    EXPECT_EQ(c.Get(MF_MT_AUDIO_BLOCK_ALIGNMENT), 4u);
    ASSERT_NE(c.back, nullptr);
    EXPECT_EQ(c.back->subtype, MEDIASUBTYPE_PCM);
    // Plain stereo must return as the bare WAVEFORMATEX, byte for byte, and not in the extensible
    // form.
    ASSERT_EQ(c.back->cbFormat, sizeof(WAVEFORMATEX));
    EXPECT_EQ(std::memcmp(c.back->pbFormat, mt.Format(), sizeof(WAVEFORMATEX)), 0);
}

TEST(MfMediaTypeConversion, SixChannelsBecomeExtensibleWithTheSurroundMask)
{
    Conversion c(Wave(WAVE_FORMAT_PCM, 6, 48000, 16));
    ASSERT_NE(c.back, nullptr);
    // Six channels come back in the larger structure, which has room for a channel mask. 0x3F sets
    // six bits, one per speaker, and a block is 6 * 16 / 8 = 12 bytes.
    ASSERT_EQ(c.back->cbFormat, sizeof(WAVEFORMATEXTENSIBLE));
    const auto* x = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(c.back->pbFormat);
    EXPECT_EQ(x->Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    EXPECT_EQ(x->dwChannelMask, 0x3Fu);
    EXPECT_EQ(x->SubFormat, MEDIASUBTYPE_PCM);
    EXPECT_EQ(x->Format.nBlockAlign, 12);
}

TEST(MfMediaTypeConversion, Ac3KeepsItsSubtype)
{
    // The tag 0x2000 makes Wave choose the AC-3 subtype, and zero bits takes its compressed
    // branch.
    Conversion c(Wave(0x2000, 6, 48000, 0));
    GUID subtype{};
    c.mf->GetGUID(MF_MT_SUBTYPE, &subtype);
    EXPECT_EQ(subtype, MFAudioFormat_Dolby_AC3);
    EXPECT_EQ(c.Get(MF_MT_AUDIO_NUM_CHANNELS), 6u);
}

TEST(MfMediaTypeConversion, AacKeepsItsConfigurationAsUserData)
{
    IMFMediaType* mf = nullptr;
    MFCreateMediaType(&mf);
    mf->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    mf->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_AAC);
    mf->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, 2);
    mf->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, 48000);
    const UINT8 user[] = {0, 0, 0x29, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x90};
    mf->SetBlob(MF_MT_USER_DATA, user, sizeof user);
    AM_MEDIA_TYPE* am = nullptr;
    ASSERT_EQ(MFCreateAMMediaTypeFromMFMediaType(mf, FORMAT_WaveFormatEx, &am), S_OK);
    const auto* w = reinterpret_cast<const WAVEFORMATEX*>(am->pbFormat);
    EXPECT_EQ(w->wFormatTag, WAVE_FORMAT_MPEG_HEAAC);
    // The user data must follow the WAVEFORMATEX unchanged, with cbSize giving its length of 14
    // bytes.
    ASSERT_EQ(w->cbSize, sizeof user);
    EXPECT_EQ(std::memcmp(am->pbFormat + sizeof(WAVEFORMATEX), user, sizeof user), 0);
    DeleteMediaType(am);
    mf->Release();
}

} // namespace
