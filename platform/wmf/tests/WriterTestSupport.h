#pragma once
// What the writer's tests share: a profile of a WMV2 video stream and an audio stream built as the
// WMV writer filter builds it, pictures that move, a sink that keeps what it is given, and writing
// a short clip through a writer.

#include "com/ComPtr.h"
#include "dshow/base/VideoFormats.h"
#include "wmf/Wmsdk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace wmftest {

using Bytes = std::vector<BYTE>;

inline CMediaType PcmType(WORD channels = 2, DWORD rate = 48000)
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_PCM);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    WAVEFORMATEX wfx{WAVE_FORMAT_PCM, channels, rate, rate * channels * 2, WORD(channels * 2), 16, 0};
    mt.SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof(wfx));
    return mt;
}

struct ClipShape {
    LONG width = 320, height = 240;  // of the pictures
    LONG outWidth = 0, outHeight = 0;  // of the stream; 0: as the pictures
    REFERENCE_TIME frame = 400000;
    DWORD quality = 100;
    bool audio = true;
};

// A stream configuration from the codec list's first WMV2 format, sized and numbered.
inline CComPtr<IWMStreamConfig> VideoStream(IWMProfileManager* manager, IWMProfile* profile, const ClipShape& c,
                                            WORD number)
{
    CComQIPtr<IWMCodecInfo> info(manager);
    CComPtr<IWMStreamConfig> format;
    EXPECT_EQ(info->GetCodecFormat(MEDIATYPE_Video, 0, 0, &format), S_OK);
    CComQIPtr<IWMVideoMediaProps> props(format);
    DWORD size = 0;
    props->GetMediaType(nullptr, &size);
    std::vector<BYTE> block(size);
    auto* mt = reinterpret_cast<WM_MEDIA_TYPE*>(block.data());
    props->GetMediaType(mt, &size);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
    const LONG w = c.outWidth > 0 ? c.outWidth : c.width, h = c.outHeight > 0 ? c.outHeight : c.height;
    vih->rcSource = vih->rcTarget = RECT{0, 0, w, h};
    vih->bmiHeader.biWidth = w;
    vih->bmiHeader.biHeight = h;
    vih->AvgTimePerFrame = c.frame;
    props->SetMediaType(mt);
    props->SetQuality(c.quality);
    props->SetMaxKeyFrameSpacing(50000000);
    format->SetStreamNumber(number);
    format->SetConnectionName(("CON" + std::to_string(number)).c_str());
    EXPECT_EQ(profile->AddStream(format), S_OK);
    return format;
}

inline CComPtr<IWMProfile> ClipProfile(const ClipShape& c)
{
    CComPtr<IWMProfileManager> manager;
    WMCreateProfileManager(&manager);
    CComPtr<IWMProfile> profile;
    manager->CreateEmptyProfile(WMT_VER_9_0, &profile);
    VideoStream(manager, profile, c, 1);
    if (c.audio) {
        CComPtr<IWMStreamConfig> audio;
        profile->CreateNewStream(MEDIATYPE_Audio, &audio);
        CComQIPtr<IWMMediaProps> props(audio);
        CMediaType pcm = PcmType();
        props->SetMediaType(&pcm);
        audio->SetConnectionName("CON2");
        audio->SetBitrate(48000 * 4 * 8);
        EXPECT_EQ(profile->AddStream(audio), S_OK);
    }
    return profile;
}

// A bottom-up RGB24 picture whose pattern moves with n.
inline Bytes Picture(LONG width, LONG height, int n)
{
    const LONG stride = (width * 3 + 3) & ~3;
    Bytes b(size_t(stride) * size_t(height));
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            BYTE* p = &b[size_t(y) * size_t(stride) + size_t(x) * 3];
            p[0] = BYTE((x + n * 3) & 0xFF);
            p[1] = BYTE((y * 2 + n) & 0xFF);
            p[2] = BYTE(((x / 16 + y / 16) & 1) ? 200 : 40);
        }
    return b;
}

inline CComPtr<INSSBuffer> Buffer(IWMWriter* writer, const Bytes& data)
{
    CComPtr<INSSBuffer> buffer;
    writer->AllocateSample(DWORD(data.size()), &buffer);
    BYTE* p = nullptr;
    buffer->GetBuffer(&p);
    std::memcpy(p, data.data(), data.size());
    buffer->SetLength(DWORD(data.size()));
    return buffer;
}

// A writer of the profile with RGB24 pictures on input 0 and, with audio, compressed samples on
// input 1.
inline CComPtr<IWMWriter> ClipWriter(const ClipShape& c)
{
    CComPtr<IWMWriter> writer;
    WMCreateWriter(nullptr, &writer);
    EXPECT_EQ(writer->SetProfile(ClipProfile(c)), S_OK);
    CComPtr<IWMInputMediaProps> props;
    writer->GetInputFormat(0, 0, &props);
    CMediaType rgb;
    KobuFillVideoType(&rgb, MEDIASUBTYPE_RGB24, c.width, c.height, c.frame);
    props->SetMediaType(&rgb);
    EXPECT_EQ(writer->SetInputProps(0, props), S_OK);
    if (c.audio) {
        EXPECT_EQ(writer->SetInputProps(1, nullptr), S_OK);
    }
    return writer;
}

// Writes frames pictures and their 48 kHz stereo sound (a tone) in 40 ms pieces.
inline HRESULT WriteClip(IWMWriter* writer, const ClipShape& c, int frames)
{
    CComQIPtr<IWMWriterAdvanced> advanced(writer);
    HRESULT hr = writer->BeginWriting();
    if (FAILED(hr))
        return hr;
    const LONGLONG piece = 400000;
    LONGLONG audioTime = 0;
    for (int i = 0; i < frames && SUCCEEDED(hr); ++i) {
        const LONGLONG t = i * c.frame;
        hr = writer->WriteSample(0, QWORD(t), WM_SF_CLEANPOINT, Buffer(writer, Picture(c.width, c.height, i)));
        while (c.audio && SUCCEEDED(hr) && audioTime < t + c.frame) {
            Bytes pcm(48000 * 4 / 25);
            for (size_t s = 0; s + 3 < pcm.size(); s += 4)
                pcm[s + 1] = pcm[s + 3] = BYTE((s / 4 + size_t(audioTime / 10000)) * 7);
            hr = advanced->WriteStreamSample(2, QWORD(audioTime), 0, QWORD(piece), WM_SF_CLEANPOINT, Buffer(writer, pcm));
            audioTime += piece;
        }
    }
    const HRESULT ended = writer->EndWriting();
    return FAILED(hr) ? hr : ended;
}

} // namespace wmftest
