/*
 * Builds DirectShow setup data for ten decoder classes and registers them during static
 * initialisation. Each class passes through Register, which stores its pins, filter record and
 * factory template in one Registration and hands that template to KobuRegisterTemplate. The
 * records point into one another, so they must stay where they were built. A once flag lets
 * KobuRegisterCodecClasses be called again, from any thread, with the same result.
 */
#include "codecs/CodecRegistration.h"

#include "codecs/AudioDecoder.h"
#include "codecs/VideoDecoder.h"
#include "dshow/base/Factory.h"

#include <deque>
#include <mutex>
#include <vector>

namespace {

// Our own decoders come before the platform's components in intelligent connection.
constexpr DWORD kKobuMerit = MERIT_PREFERRED;
constexpr DWORD kPlatformMerit = MERIT_NORMAL - 1;
// Above MERIT_PREFERRED (0x00800000) in number, so the class that gets it ranks before the
// kKobuMerit ones.
constexpr DWORD kMpegAudioMerit = 0x03680001;

const AMOVIESETUP_MEDIATYPE kVideoOutputs[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_NV12},
                                               {&MEDIATYPE_Video, &MEDIASUBTYPE_YV12},
                                               {&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2},
                                               {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32}};
const AMOVIESETUP_MEDIATYPE kAudioOutputs[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};

// Setup data built from the decoders' format lists; kept for the life of the process because
// the filter mapper is handed pointers into it.
struct Registration {
    std::vector<AMOVIESETUP_MEDIATYPE> inputs;
    AMOVIESETUP_PIN pins[2]{};
    AMOVIESETUP_FILTER filter{};
    CFactoryTemplate factory{};
};

// A function-local static is built on first use, so registration during static initialisation
// doesn't depend on the order in which other objects are built. A deque leaves its existing
// elements in place when it grows at the end, which keeps the pointers into earlier entries valid.
std::deque<Registration>& Registrations()
{
    static std::deque<Registration> list;
    return list;
}

HRESULT Register(const char* name, const CLSID* clsid, const KobuCodecFormat* formats, size_t count, bool video,
                 DWORD merit, LPFNNewCOMObject create)
{
    Registration& r = Registrations().emplace_back();
    const GUID* major = video ? &MEDIATYPE_Video : &MEDIATYPE_Audio;
    // The list must be complete before its data pointer goes into pins[0], because push_back may
    // move the elements.
    for (size_t i = 0; i < count; ++i)
        r.inputs.push_back({major, formats[i].subtype});
    r.pins[0] = {"XForm In", FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, UINT(r.inputs.size()), r.inputs.data()};
    r.pins[1] = {"XForm Out", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr,
                 video ? UINT(std::size(kVideoOutputs)) : UINT(std::size(kAudioOutputs)),
                 video ? kVideoOutputs : kAudioOutputs};
    r.filter = {clsid, name, merit, 2, r.pins};
    r.factory = {name, clsid, create, nullptr, &r.filter};
    return KobuRegisterTemplate(r.factory);
}

HRESULT RegisterVideo(const KobuVideoDecoderSetup& s, DWORD merit, LPFNNewCOMObject create)
{
    return Register(s.name, s.clsid, s.formats, s.formatCount, true, merit, create);
}

HRESULT RegisterAudio(const KobuAudioDecoderSetup& s, DWORD merit, LPFNNewCOMObject create)
{
    return Register(s.name, s.clsid, s.formats, s.formatCount, false, merit, create);
}

} // namespace

HRESULT KobuRegisterCodecClasses()
{
    static std::once_flag once;
    static HRESULT result = S_OK;
    // The array is filled before any result is looked at, so one failure doesn't stop the later
    // registrations; the first failing code in list order is what callers get.
    std::call_once(once, [] {
        using V = CKobuVideoDecoder;
        using A = CKobuAudioDecoder;
        const HRESULT results[] = {
            RegisterVideo(V::kH264, kKobuMerit, V::CreateH264),
            RegisterVideo(V::kHevc, kKobuMerit, V::CreateHevc),
            RegisterVideo(V::kMpeg2, kKobuMerit, V::CreateMpeg2),
            RegisterVideo(V::kMpeg4, kKobuMerit, V::CreateMpeg4),
            RegisterAudio(A::kAac, kKobuMerit, A::CreateAac),
            RegisterAudio(A::kAc3, kKobuMerit, A::CreateAc3),
            RegisterVideo(V::kDtvDvd, kPlatformMerit, V::CreateDtvDvd),
            RegisterVideo(V::kMpeg4s, kPlatformMerit, V::CreateMpeg4s),
            RegisterAudio(A::kDtvDvd, kPlatformMerit, A::CreateDtvDvd),
            RegisterAudio(A::kMpegAudio, kMpegAudioMerit, A::CreateMpegAudio),
        };
        for (HRESULT hr : results)
            if (FAILED(hr) && SUCCEEDED(result))
                result = hr;
    });
    return result;
}

// Every program that links the layer has the decoders registered before main runs: the linker is
// told to keep this object (see CMakeLists.txt).
extern "C" {
int kobu_codecs_registration_anchor = 0;
}
namespace {
const bool g_registered = (KobuRegisterCodecClasses(), true);
}
