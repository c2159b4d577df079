// The platform's transforms as the system finds and drives them: the Dolby Digital decoder gives
// ffmpeg's PCM, synchronously and through the asynchronous form; the AAC encoder gives frames that
// ffmpeg reads back.

#include "dshow/base/Guids.h"
#include "fixtures/FileContents.h"
#include "fixtures/Tools.h"
#include "mf/AsyncTransform.h"
#include "mf/MfApi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Drives the decoder and the encoder through enumeration, activation, type negotiation, streaming
// and draining, and compares the results with ffmpeg's. Activate finds a transform by CLSID,
// SampleOf wraps input bytes, and TakeOutput pulls finished samples until the transform refuses.
// Decode joins these into one loop that serves both the synchronous decoder and its event-driven
// wrapper, so both can be held to the same reference bytes. The encoder test runs its own loop and
// writes the frames to a file for ffprobe and ffmpeg. Both tools must be installed for those tests
// to pass.
const char* const kSurround =
    "aevalsrc=0.5*sin(440*2*PI*t)|0.5*sin(550*2*PI*t)|0.5*sin(660*2*PI*t)|0.2*sin(70*2*PI*t)|0.4*sin(880*2*PI*t)|"
    "0.4*sin(990*2*PI*t):channel_layout=5.1:sample_rate=48000:duration=1";

std::vector<uint8_t> ReadAll(const std::filesystem::path& path)
{
    return fixtures::FileContents<std::vector<uint8_t>>(path);
}

// Releases its pointer at the end of the scope, also when an ASSERT leaves the test early.
// Assigning to p takes over the reference without adding one. The overloaded & hands out the bare
// pointer for out parameters and does not release what is there, so use it on an empty Ref.
template <class T>
struct Ref {
    T* p = nullptr;
    ~Ref()
    {
        if (p)
            p->Release();
    }
    T** operator&() { return &p; }
    T* operator->() { return p; }
    operator T*() { return p; }
};

// Returns the transform with the given CLSID, owned by the caller, or null when it is not among
// the matches. An input type with a GUID_NULL major type is passed on as no input filter at all.
IMFTransform* Activate(const GUID& category, const MFT_REGISTER_TYPE_INFO& input, const MFT_REGISTER_TYPE_INFO* output,
                       const CLSID& clsid)
{
    IMFActivate** list = nullptr;
    UINT32 count = 0;
    if (FAILED(MFTEnumEx(category, MFT_ENUM_FLAG_ALL, input.guidMajorType == GUID_NULL ? nullptr : &input, output,
                         &list, &count)))
        return nullptr;
    IMFTransform* transform = nullptr;
    for (UINT32 i = 0; i < count; ++i) {
        CLSID id{};
        if (!transform && SUCCEEDED(list[i]->GetGUID(MFT_TRANSFORM_CLSID_Attribute, &id)) && id == clsid)
            list[i]->ActivateObject(IID_PPV_ARGS(&transform));
        // The loop goes on after the match so that every activation object is released. The
        // transform outlives its own, because the caller's reference came from ActivateObject and
        // destroying the activation object merely detaches.
        list[i]->Release();
    }
    CoTaskMemFree(list);
    return transform;
}

// Copies the bytes into a new one-buffer sample that the caller must release. A negative time
// leaves the sample without a time stamp.
IMFSample* SampleOf(const uint8_t* data, size_t size, LONGLONG time = -1)
{
    IMFMediaBuffer* buffer = nullptr;
    MFCreateMemoryBuffer(DWORD(size), &buffer);
    BYTE* p = nullptr;
    buffer->Lock(&p, nullptr, nullptr);
    std::memcpy(p, data, size);
    buffer->Unlock();
    // Writing through the locked pointer does not change the buffer's length, which starts at 0.
    // Without this call the transform would see an empty buffer.
    buffer->SetCurrentLength(DWORD(size));
    IMFSample* sample = nullptr;
    MFCreateSample(&sample);
    sample->AddBuffer(buffer);
    // The sample holds its own reference to the buffer from here on.
    buffer->Release();
    if (time >= 0)
        sample->SetSampleTime(time);
    return sample;
}

IMFMediaType* Ac3Input(UINT32 channels)
{
    IMFMediaType* t = nullptr;
    MFCreateMediaType(&t);
    t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    t->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_Dolby_AC3);
    t->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, 48000);
    t->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, channels);
    return t;
}

// One output sample's bytes, with its time in units of 100 ns.
struct Output {
    std::vector<uint8_t> bytes;
    LONGLONG time = 0;
};

// Takes every output sample the transform has now (one, for an asynchronous transform that
// announced it).
std::vector<Output> TakeOutput(IMFTransform* t, DWORD size, bool one = false)
{
    std::vector<Output> taken;
    for (;;) {
        // A fresh sample for each call gives the transform an empty buffer of the size it asked
        // for.
        IMFSample* sample = nullptr;
        MFCreateSample(&sample);
        IMFMediaBuffer* buffer = nullptr;
        MFCreateMemoryBuffer(size, &buffer);
        sample->AddBuffer(buffer);
        buffer->Release();
        MFT_OUTPUT_DATA_BUFFER out{0, sample, 0, nullptr};
        DWORD status = 0;
        // Failure is the normal way out of the loop: a synchronous transform reports that it needs
        // more input. The other error codes end it the same way, so a real fault shows up as
        // missing output in the caller's comparison.
        const HRESULT hr = t->ProcessOutput(0, 1, &out, &status);
        if (SUCCEEDED(hr)) {
            IMFMediaBuffer* b = nullptr;
            sample->ConvertToContiguousBuffer(&b);
            BYTE* p = nullptr;
            DWORD n = 0;
            b->Lock(&p, nullptr, &n);
            Output o;
            o.bytes.assign(p, p + n);
            sample->GetSampleTime(&o.time);
            taken.push_back(std::move(o));
            b->Unlock();
            b->Release();
        }
        sample->Release();
        if (FAILED(hr) || one)
            return taken;
    }
}

void Append(std::vector<uint8_t>* pcm, const std::vector<Output>& taken)
{
    for (const Output& o : taken)
        pcm->insert(pcm->end(), o.bytes.begin(), o.bytes.end());
}

TEST(MfTransformEnum, FindsThePlatformTransformsByCategoryAndType)
{
    const MFT_REGISTER_TYPE_INFO ac3{MFMediaType_Audio, MFAudioFormat_Dolby_AC3};
    Ref<IMFTransform> decoder;
    decoder.p = Activate(MFT_CATEGORY_AUDIO_DECODER, ac3, nullptr, CLSID_CMSDolbyDigitalDecMFT);
    EXPECT_NE(decoder.p, nullptr);
    const MFT_REGISTER_TYPE_INFO aac{MFMediaType_Audio, MFAudioFormat_AAC};
    Ref<IMFTransform> encoder;
    encoder.p = Activate(MFT_CATEGORY_AUDIO_ENCODER, MFT_REGISTER_TYPE_INFO{}, &aac, CLSID_AACMFTEncoder);
    EXPECT_NE(encoder.p, nullptr);
    IMFActivate** list = nullptr;
    // Starting from 7 shows that the call itself writes the zero.
    UINT32 count = 7;
    // The major type and subtype must match together, so a video type finds no audio decoder
    // whatever its subtype.
    const MFT_REGISTER_TYPE_INFO video{MFMediaType_Video, MFAudioFormat_AAC};
    EXPECT_EQ(MFTEnumEx(MFT_CATEGORY_AUDIO_DECODER, MFT_ENUM_FLAG_ALL, &video, nullptr, &list, &count), S_OK);
    EXPECT_EQ(count, 0u);
}

TEST(MfAc3Decoder, TheOutputTypeWaitsForTheInputType)
{
    Ref<IMFTransform> t;
    ASSERT_TRUE(t.p = Activate(MFT_CATEGORY_AUDIO_DECODER, {MFMediaType_Audio, MFAudioFormat_Dolby_AC3}, nullptr,
                               CLSID_CMSDolbyDigitalDecMFT));
    Ref<IMFMediaType> output;
    MFCreateMediaType(&output);
    output->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    output->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
    // The type would be valid later; it is refused here because no input type has been set yet.
    EXPECT_EQ(t->SetOutputType(0, output, 0), MF_E_TRANSFORM_TYPE_NOT_SET);
    Ref<IMFMediaType> input;
    input.p = Ac3Input(6);
    // A rate the decoder must refuse, followed by a good one on the same object, shows that a
    // failed SetInputType does not block the next attempt.
    input->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, 22050);
    EXPECT_TRUE(FAILED(t->SetInputType(0, input, 0)));
    input->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, 48000);
    EXPECT_EQ(t->SetInputType(0, input, 0), S_OK);
    Ref<IMFMediaType> first;
    ASSERT_EQ(t->GetOutputAvailableType(0, 0, &first), S_OK);
    UINT32 channels = 0, mask = 0;
    first->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels);
    first->GetUINT32(MF_MT_AUDIO_CHANNEL_MASK, &mask);
    EXPECT_EQ(channels, 6u);
    EXPECT_EQ(mask, 0x3Fu);
    EXPECT_EQ(t->SetOutputType(0, first, 0), S_OK);
}

// Decodes a whole AC-3 stream to PCM, taking the first output type the decoder offers. The
// synchronous form pushes a piece and then pulls until refused. The asynchronous form acts on
// events alone: one input for each request, one output for each announcement, and an end when the
// drain is reported complete.
std::vector<uint8_t> Decode(IMFTransform* t, const std::vector<uint8_t>& ac3, bool async)
{
    IMFMediaType* input = Ac3Input(6);
    t->SetInputType(0, input, 0);
    input->Release();
    IMFMediaType* output = nullptr;
    t->GetOutputAvailableType(0, 0, &output);
    t->SetOutputType(0, output, 0);
    output->Release();
    // Read after both types are set, since the buffer size can depend on them.
    MFT_OUTPUT_STREAM_INFO info{};
    t->GetOutputStreamInfo(0, &info);
    std::vector<uint8_t> pcm;
    IMFMediaEventGenerator* events = nullptr;
    if (async) {
        IMFAttributes* a = nullptr;
        t->GetAttributes(&a);
        // Unlocking must come before the streaming messages, which a locked asynchronous transform
        // rejects.
        a->SetUINT32(MF_TRANSFORM_ASYNC_UNLOCK, 1);
        a->Release();
        t->QueryInterface(IID_PPV_ARGS(&events));
    }
    t->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);
    t->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
    // Pieces that cut across frames, as a transport stream delivers them.
    const size_t piece = 1000;
    size_t at = 0;
    bool draining = false;
    for (;;) {
        if (async) {
            IMFMediaEvent* e = nullptr;
            // GetEvent with no flags blocks until an event arrives, so the loop does not spin.
            if (FAILED(events->GetEvent(0, &e)))
                break;
            MediaEventType type = 0;
            e->GetType(&type);
            e->Release();
            if (type == METransformDrainComplete)
                break;
            if (type == METransformHaveOutput) {
                // One announcement covers one sample, so exactly one is taken.
                Append(&pcm, TakeOutput(t, info.cbSize, true));
                continue;
            }
            // Requests for input that were already queued when the drain began are passed over, as
            // there is nothing left to send.
            if (type != METransformNeedInput || draining)
                continue;
        }
        if (at >= ac3.size()) {
            if (!async) {
                // Draining makes the decoder give up what it still holds; without it the end of
                // the stream could be missing from the PCM.
                t->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0);
                Append(&pcm, TakeOutput(t, info.cbSize));
                break;
            }
            draining = true;
            t->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0);
            // The drain's output arrives through later events, so the loop goes on until the
            // completion event.
            continue;
        }
        // At 448 kbit/s and 48 kHz an AC-3 frame is 1792 bytes, so the first frame is complete
        // only with the second piece. The last piece may be shorter than 1000.
        const size_t n = std::min(piece, ac3.size() - at);
        // Only the first piece carries a time, 0; the later ones go in without one.
        IMFSample* s = SampleOf(ac3.data() + at, n, at == 0 ? 0 : -1);
        const HRESULT inputResult = t->ProcessInput(0, s, 0);
        EXPECT_TRUE(SUCCEEDED(inputResult)) << std::hex << inputResult;
        s->Release();
        at += n;
        if (!async)
            Append(&pcm, TakeOutput(t, info.cbSize));
    }
    if (events)
        events->Release();
    return pcm;
}

TEST(MfAc3Decoder, DecodesAsFfmpegDoes)
{
    std::string error;
    // Each of the six channels has its own frequency, so swapped or mixed channels cannot go
    // unnoticed.
    const auto clip = fixtures::FfmpegClip({"-f", "lavfi", "-i", kSurround, "-c:a", "ac3", "-b:a", "448k"}, "ac3", &error);
    ASSERT_TRUE(clip) << error;
    // The reference is ffmpeg's decoding of the same AC-3 file, not the source tone, so encoding
    // loss plays no part and the bytes can be compared exactly.
    const auto reference = fixtures::FfmpegClip({"-i", clip->string(), "-f", "s16le", "-c:a", "pcm_s16le"}, "s16");
    ASSERT_TRUE(reference);
    Ref<IMFTransform> sync;
    ASSERT_TRUE(sync.p = Activate(MFT_CATEGORY_AUDIO_DECODER, {MFMediaType_Audio, MFAudioFormat_Dolby_AC3}, nullptr,
                                  CLSID_CMSDolbyDigitalDecMFT));
    const std::vector<uint8_t> ref = ReadAll(*reference);
    const std::vector<uint8_t> ac3 = ReadAll(*clip);
    EXPECT_EQ(Decode(sync, ac3, false), ref);

    // A second decoder goes inside the wrapper, so no state from the synchronous run reaches this
    // one.
    Ref<IMFTransform> inner;
    inner.p = Activate(MFT_CATEGORY_AUDIO_DECODER, {MFMediaType_Audio, MFAudioFormat_Dolby_AC3}, nullptr,
                       CLSID_CMSDolbyDigitalDecMFT);
    Ref<IMFTransform> async;
    ASSERT_EQ(KobuCreateAsyncTransform(inner, &async), S_OK);
    EXPECT_EQ(Decode(async, ac3, true), ref);
}

TEST(MfAsyncTransform, StaysLockedUntilUnlocked)
{
    Ref<IMFTransform> inner;
    inner.p = Activate(MFT_CATEGORY_AUDIO_DECODER, {MFMediaType_Audio, MFAudioFormat_Dolby_AC3}, nullptr,
                       CLSID_CMSDolbyDigitalDecMFT);
    Ref<IMFTransform> async;
    ASSERT_EQ(KobuCreateAsyncTransform(inner, &async), S_OK);
    Ref<IMFAttributes> a;
    ASSERT_EQ(async->GetAttributes(&a), S_OK);
    UINT32 flag = 0;
    EXPECT_EQ(a->GetUINT32(MF_TRANSFORM_ASYNC, &flag), S_OK);
    EXPECT_EQ(flag, 1u);
    // Nothing has set the unlock attribute, so even a plain streaming message is refused.
    EXPECT_EQ(async->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0), MF_E_TRANSFORM_ASYNC_LOCKED);
}

// The derived fields follow from the first three: stereo at 48 kHz and 16 bits gives a block of 4
// bytes and 192000 bytes per second. The caller owns the result.
IMFMediaType* PcmType(UINT32 channels, UINT32 rate, UINT32 bits = 16)
{
    IMFMediaType* t = nullptr;
    MFCreateMediaType(&t);
    t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    t->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
    t->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, channels);
    t->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, rate);
    t->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, bits);
    t->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, channels * bits / 8);
    t->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, channels * bits / 8 * rate);
    return t;
}

// The bit rate is passed in bytes per second, so 16000 means 128 kbit/s. The caller owns the
// result.
IMFMediaType* AacType(UINT32 channels, UINT32 rate, UINT32 bytes)
{
    IMFMediaType* t = nullptr;
    MFCreateMediaType(&t);
    t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    t->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_AAC);
    t->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, channels);
    t->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, rate);
    t->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
    t->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, bytes);
    return t;
}

// One input format and whether the encoder should take it. The name becomes part of the test's
// name, so it must be unique and made of letters, digits or underscores.
struct EncoderCase {
    const char* name;
    UINT32 channels;
    UINT32 rate;
    UINT32 bits;
    bool accepted;
};

class MfAacEncoderTypes : public ::testing::TestWithParam<EncoderCase> {};

TEST_P(MfAacEncoderTypes, TakesSixteenBitPcmAt44Or48Kilohertz)
{
    const EncoderCase& c = GetParam();
    Ref<IMFTransform> t;
    const MFT_REGISTER_TYPE_INFO aac{MFMediaType_Audio, MFAudioFormat_AAC};
    ASSERT_TRUE(t.p = Activate(MFT_CATEGORY_AUDIO_ENCODER, MFT_REGISTER_TYPE_INFO{}, &aac, CLSID_AACMFTEncoder));
    Ref<IMFMediaType> input;
    input.p = PcmType(c.channels, c.rate, c.bits);
    // Comparing the outcome with the flag lets one body cover accepted and refused formats.
    EXPECT_EQ(SUCCEEDED(t->SetInputType(0, input, 0)), c.accepted);
}

// Each refused row differs from the accepted 48 kHz stereo row in one field, the rate or the bit
// depth, so a wrong result points to that field.
const EncoderCase kEncoderCases[] = {
    {"Stereo48k", 2, 48000, 16, true},  {"Mono44k", 1, 44100, 16, true}, {"Surround48k", 6, 48000, 16, true},
    {"Stereo32k", 2, 32000, 16, false}, {"Bits24", 2, 48000, 24, false},
};

INSTANTIATE_TEST_SUITE_P(Inputs, MfAacEncoderTypes, ::testing::ValuesIn(kEncoderCases),
                         [](const ::testing::TestParamInfo<EncoderCase>& i) { return std::string(i.param.name); });

TEST(MfAacEncoder, EncodesFramesFfmpegReadsBack)
{
    Ref<IMFTransform> t;
    const MFT_REGISTER_TYPE_INFO aac{MFMediaType_Audio, MFAudioFormat_AAC};
    ASSERT_TRUE(t.p = Activate(MFT_CATEGORY_AUDIO_ENCODER, MFT_REGISTER_TYPE_INFO{}, &aac, CLSID_AACMFTEncoder));
    // The output type first, as the burn-in program sets it.
    Ref<IMFMediaType> output;
    output.p = AacType(2, 48000, 16000);
    ASSERT_EQ(t->SetOutputType(0, output, 0), S_OK);
    Ref<IMFMediaType> input;
    input.p = PcmType(2, 48000);
    ASSERT_EQ(t->SetInputType(0, input, 0), S_OK);
    Ref<IMFMediaType> current;
    ASSERT_EQ(t->GetOutputCurrentType(0, &current), S_OK);
    UINT8 user[32] = {};
    UINT32 userSize = 0;
    // The encoder must add its configuration to the current output type, since the type set above
    // had no user data.
    ASSERT_EQ(current->GetBlob(MF_MT_USER_DATA, user, sizeof user, &userSize), S_OK);
    ASSERT_EQ(userSize, 14u);
    EXPECT_EQ(user[12], 0x11);  // AAC-LC, 48 kHz, stereo
    EXPECT_EQ(user[13], 0x90);

    // One second of a 1 kHz tone in pieces of 10 ms.
    std::vector<int16_t> tone(48000 * 2);
    for (size_t i = 0; i < 48000; ++i)
        tone[2 * i] = tone[2 * i + 1] = int16_t(8000 * std::sin(2 * M_PI * 1000 * double(i) / 48000));
    MFT_OUTPUT_STREAM_INFO info{};
    t->GetOutputStreamInfo(0, &info);
    std::vector<std::vector<uint8_t>> frames;
    std::vector<LONGLONG> times;
    // Keeps bytes and times in step, so times[i] belongs to frames[i]. It runs after each input
    // and once more after the drain.
    auto take = [&] {
        for (Output& o : TakeOutput(t, info.cbSize)) {
            frames.push_back(std::move(o.bytes));
            times.push_back(o.time);
        }
    };
    // The index counts single values, so 960 of them are 480 stereo frames, or 10 ms, in 1920
    // bytes. The 96000 values divide into exactly 100 pieces.
    for (size_t at = 0; at < tone.size(); at += 960) {
        // Half the index is the frame number. The second piece starts at 480 * 10000000 / 48000 =
        // 100000, which is 10 ms. Multiplying before dividing keeps the precision.
        IMFSample* s = SampleOf(reinterpret_cast<const uint8_t*>(tone.data() + at), 960 * 2,
                                LONGLONG(at / 2) * 10000000 / 48000);
        ASSERT_EQ(t->ProcessInput(0, s, 0), S_OK);
        s->Release();
        take();
    }
    t->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0);
    take();
    // An AAC frame covers 1024 samples per channel, and 48000 / 1024 = 46.9, so the whole second
    // needs at least 47 frames, the last one filled up by the drain.
    ASSERT_GE(frames.size(), 47u);
    EXPECT_EQ(times[0], 0);
    // The second frame starts 1024 samples in: 1024 * 10000000 / 48000 = 213333 after rounding
    // down.
    EXPECT_EQ(times[1], 213333);

    // The frames behind ADTS headers, for ffmpeg to read.
    const auto path = fixtures::ScratchDir("MfAacEncoder") / "tone.aac";
    std::ofstream out(path, std::ios::binary);
    for (const auto& f : frames) {
        // The ADTS length counts the 7 header bytes as well as the frame.
        const size_t n = f.size() + 7;
        // The length is spread over three bytes: its top two bits, the middle eight, then the low
        // three. For n = 300 these are 0, 37 and 4. The rate and channel fields are fixed, so they
        // must agree with the output type set above.
        const uint8_t header[7] = {0xFF, 0xF1, uint8_t((1 << 6) | (3 << 2) | 0), uint8_t((2 << 6) | (n >> 11)),
                                   uint8_t(n >> 3), uint8_t(((n & 7) << 5) | 0x1F), 0xFC};
        out.write(reinterpret_cast<const char*>(header), 7);
        out.write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    }
    // Closing flushes the file before the other programs open it.
    out.close();
    const auto probe = fixtures::RunProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                             "stream=codec_name,profile,sample_rate,channels", "-of", "csv=p=0",
                                             path.string()});
    EXPECT_EQ(probe.out, "aac,LC,48000,2\n");
    const auto decoded = fixtures::RunProgram({"ffmpeg", "-v", "error", "-i", path.string(), "-f", "s16le", "-"});
    EXPECT_EQ(decoded.exitCode, 0);
    // One second of 16-bit stereo is 48000 * 4 = 192000 bytes. More is allowed, because whole AAC
    // frames run past the end of the tone.
    EXPECT_GE(decoded.out.size(), 48000u * 4);
}

} // namespace
