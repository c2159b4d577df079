/*
 * Binds the shared video decoder to two sets of formats, AVC and MPEG-2, and makes its start
 * depend on the QuickSync probe. GetImplementation and CanStart both ask QuickSyncImplementation,
 * which probes once per process and lets a process-wide override take the place of the result. The
 * decoding itself comes from the base class.
 */
#include "QuickSyncDecoder.h"

#include "core/codecs/QuickSyncProbe.h"
#include "core/text/StatusText.h"

#include <atomic>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

const KobuCodecFormat kAvcFormats[] = {
    {&MEDIASUBTYPE_H264, AV_CODEC_ID_H264}, {&MEDIASUBTYPE_h264, AV_CODEC_ID_H264},
    {&MEDIASUBTYPE_AVC1, AV_CODEC_ID_H264}, {&MEDIASUBTYPE_avc1, AV_CODEC_ID_H264},
};
const KobuCodecFormat kMpeg2Formats[] = {{&MEDIASUBTYPE_MPEG2_VIDEO, AV_CODEC_ID_MPEG2VIDEO}};

const KobuVideoDecoderSetup kAvcSetup = {"Intel QuickSync AVC/H.264 Video Decoder", &CLSID_QsvAvcDecoder,
                                         kAvcFormats, std::size(kAvcFormats)};
const KobuVideoDecoderSetup kMpeg2Setup = {"Intel QuickSync MPEG-2 Video Decoder", &CLSID_QsvMpeg2Decoder,
                                           kMpeg2Formats, std::size(kMpeg2Formats)};

// Negative means no override; 0 is taken, since it forces the answer "no implementation".
std::atomic<int32_t> g_override{-1};

} // namespace

void QuickSyncImplementation(DWORD* implementation, int32_t* status)
{
    static std::once_flag once;
    static DWORD probed = 0;
    static int32_t probeStatus = 0;
    // Concurrent first callers wait here for the one probe, so the plain statics are written
    // before they are read.
    std::call_once(once, [] {
        bool intel = false, partial = false;
        int32_t major = -1, minor = -1, impl = -1;
        const HRESULT hr = QueryQuickSyncSupport(&intel, &major, &minor, &probeStatus, &impl, &partial);
        // Without this test an impl left at -1 would become 0xFFFFFFFF, which CanStart would
        // accept as an implementation.
        probed = SUCCEEDED(hr) && impl > 0 ? DWORD(impl) : 0;
    });
    // Read once, so that the code and the status belong to the same answer even if the override
    // changes in between.
    const int32_t forced = g_override;
    *implementation = forced >= 0 ? DWORD(forced) : probed;
    if (status)
        *status = forced >= 0 ? 0 : probeStatus;
}

void SetQuickSyncImplementationForTesting(int32_t implementation) { g_override = implementation; }

CQuickSyncDecoder::CQuickSyncDecoder(const KobuVideoDecoderSetup& setup, LPUNKNOWN pUnk, HRESULT* phr)
    : CKobuVideoDecoder(setup, pUnk, phr)
{
}

CUnknown* CQuickSyncDecoder::CreateAvc(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CQuickSyncDecoder>(phr, kAvcSetup, pUnk, phr);
}

CUnknown* CQuickSyncDecoder::CreateMpeg2(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CQuickSyncDecoder>(phr, kMpeg2Setup, pUnk, phr);
}

HRESULT CQuickSyncDecoder::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IQuickSyncInfo)
        return GetInterface(static_cast<IQuickSyncInfo*>(this), ppv);
    return CKobuVideoDecoder::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CQuickSyncDecoder::GetImplementation(DWORD* implementation)
{
    CheckPointer(implementation, E_POINTER);
    QuickSyncImplementation(implementation, nullptr);
    return S_OK;
}

HRESULT CQuickSyncDecoder::CanStart()
{
    DWORD implementation = 0;
    int32_t status = 0;
    QuickSyncImplementation(&implementation, &status);
    if (implementation != 0)
        return S_OK;
    // The Media SDK's own status when it gave one, else "unsupported".
    return MakeCustomStatusCode(kFacilityIntelVideoDecoder, status < 0 ? status : -3);
}
