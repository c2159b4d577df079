// The output chain's set-up steps: the encoder's class, the graph, the checks of rate, size and
// decoder, the graph's last settings and the completion hand-over.

#include "burnin/Burner.h"

#include "core/base/RegistryQueries.h"
#include "core/codecs/MakerCodecInterfaces.h"
#include "core/text/Printf.h"

#include "com/ComPtr.h"
#include "com/ObjBase.h"
#include "dshow/base/DmoWrapper.h"
#include "dshow/base/MediaPropertyBag.h"
#include "win32/Kernel.h"
#include "win32/Registry.h"
#include "writers/MuxInterfaces.h"

#include <cstring>

namespace {

// The option "Xiold": the older Intel encoders.
bool OldIntelEncodersChosen()
{
    HKEY key = nullptr;
    // A missing or unreadable options key counts as the option being off, so the current encoders
    // stay the default.
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kOptionsKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = REG_NONE, value = 0, size = sizeof value;
    // The status is kept rather than tested here, so that the key is closed on both outcomes. size
    // goes in as 4, so a stored value longer than a DWORD makes the query fail instead of
    // overrunning value.
    const LSTATUS status = RegQueryValueEx(key, "Xiold", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    // Only a REG_DWORD of exactly 1 turns the option on. A string "1" or a DWORD of 2 leaves it
    // off.
    return status == ERROR_SUCCESS && type == REG_DWORD && value == 1;
}

// Both ends are inclusive. The checks below use it because a frame duration that is not a whole
// number may arrive rounded either way.
bool InRange(int64_t v, int64_t low, int64_t high) { return v >= low && v <= high; }

// The placeholder the main program overwrites in the finished file.
constexpr char kAviPlaceholderName[] = "INFO/KoBu";
// Fixes the room left for the overwriting text: FinishChain writes exactly this many asterisks.
constexpr size_t kAviPlaceholderLength = 87;

} // namespace

// Reads CPUID leaf 1, whose EDX word lands in info[3]; bit 23 reports MMX and bit 26 SSE2. Either
// pointer may be null when the caller wants only the other answer.
void GetCpuFeatures(bool* mmx, bool* sse2)
{
    int info[4] = {};
    __cpuid(info, 1);
    if (mmx)
        *mmx = (uint32_t(info[3]) >> 23) & 1;
    if (sse2)
        *sse2 = (uint32_t(info[3]) >> 26) & 1;
}

// ConnectVideoEncoder shows this text when the link to the WMV writer fails with
// kWmvVideoCodecMissing.
std::string WarnVc1EncoderMissing()
{
    return "The Microsoft VC-1 Advanced Profile encoder is required to burn-in to the WMV file format, but this "
           "encoder does not seem to be installed on your computer.";
}

// Looks for an output pin whose first offered media type is a byte stream; later types of the same
// pin are not looked at. On S_OK the caller owns a reference to *pin and must release it. An
// output pin that offers no type ends the search with VFW_E_NOT_FOUND, while running out of pins
// gives E_FAIL.
HRESULT FindStreamOutputPin(IBaseFilter* filter, IPin** pin)
{
    if (!filter || !pin)
        return E_POINTER;
    *pin = nullptr;
    CComPtr<IEnumPins> pins;
    HRESULT hr = filter->EnumPins(&pins);
    if (FAILED(hr))
        return hr;
    CComPtr<IPin> candidate;
    while (pins->Next(1, &candidate, nullptr) == S_OK) {
        // Starts as input so that a pin whose direction cannot be read is passed over.
        PIN_DIRECTION direction = PINDIR_INPUT;
        candidate->QueryDirection(&direction);
        if (direction == PINDIR_OUTPUT) {
            CComPtr<IEnumMediaTypes> types;
            AM_MEDIA_TYPE* first = nullptr;
            if (FAILED(candidate->EnumMediaTypes(&types)) || types->Next(1, &first, nullptr) != S_OK)
                return VFW_E_NOT_FOUND;
            // The answer is taken out before the media type is freed on the next line.
            const bool stream = first->majortype == MEDIATYPE_Stream;
            DeleteMediaType(first);
            if (stream) {
                *pin = candidate.Detach();
                return S_OK;
            }
        }
        // Next writes a fresh pointer into candidate, so the reference from this pass has to go
        // first or it would leak.
        candidate.Release();
    }
    return E_FAIL;
}

// ---------------------------------------------------------------------------------------------
// Steps 1 to 3

HRESULT CBurner::ChooseVideoEncoder(const BurnInBuildRequest& request)
{
    // Set before OutputTypeRow() is called: that takes no argument, so it can learn the chosen
    // type only from the burner's own state.
    m_nOutputType = request.outputType;
    const BurnInOutputTypeRow& type = OutputTypeRow();
    switch (type.encoding) {
    case BurnInVideoEncoding::Maker:
        m_makerEncoderClsid = CLSID_MakerVideoEncoder;
        // The option replaces the class just set. A makerCodec of 1 selects the old MPEG-2 class
        // and any other value the old AVC one.
        if (OldIntelEncodersChosen())
            m_makerEncoderClsid = type.makerCodec == 1 ? CLSID_MakerMpeg2EncoderOld : CLSID_MakerAvcEncoderOld;
        return S_OK;
    // An output type that cannot be encoded stops here with its row's own text, before a filter is
    // made for it.
    case BurnInVideoEncoding::Refused: return Fail(type.encoderFailure, E_FAIL);
    case BurnInVideoEncoding::Cineform: m_makerEncoderClsid = CLSID_CineformEncoder; return S_OK;
    // The other encodings need no class here: ConnectVideoEncoder finds an AVI compressor by name
    // and links the WMV and MPEG-2 outputs to the writer or multiplexer without a separate
    // encoder.
    default: return S_OK;
    }
}

HRESULT CBurner::OpenChainGraph(const BurnInBuildRequest& request)
{
    OSVERSIONINFO version{};
    version.dwOSVersionInfoSize = sizeof version;
    // Major version 6 is Windows Vista. If the version cannot be read the flag is false.
    m_bVistaOrLater = GetVersionEx(&version) && version.dwMajorVersion >= 6;
    // Later steps read the output path, compressor name and audio choice from m_request, so it has
    // to be filled before they run.
    m_request = request;
    HRESULT hr = CreateGraphInterfaces();
    if (FAILED(hr))
        return hr;
    // The trait is both switch and message: a null text means the seeking interface is not asked
    // for, and otherwise failing to get it ends the set-up with that text.
    if (m_traits.mediaSeekingText) {
        hr = m_pGraph->QueryInterface(IID_PPV_ARGS(&m_pSeeking));
        if (FAILED(hr))
            return Fail(m_traits.mediaSeekingText, hr);
    }
    return S_OK;
}

// Hands back a borrowed pointer, since the reference from FindFilterByName is dropped on return.
// Callers must not release it, nor use it once the filter has left the graph. Null covers a
// missing graph, a null name and a name not found.
IBaseFilter* CBurner::FindChainFilter(const char* name) const
{
    if (!m_pGraph || !name)
        return nullptr;
    CComPtr<IBaseFilter> filter;
    if (FAILED(m_pGraph->FindFilterByName(name, &filter)))
        return nullptr;
    return filter;  // the graph keeps it
}

// Needs the graph from OpenChainGraph, as m_pGraph is used unchecked. The name given here is the
// one FindChainFilter can later look up.
HRESULT CBurner::AddChainFilter(IBaseFilter* filter, const char* name, const char* failure)
{
    const HRESULT hr = m_pGraph->AddFilter(filter, name);
    return FAILED(hr) ? Fail(failure, hr) : S_OK;
}

// Makes a filter from a class that may be either a DirectShow filter or a bare DMO, which it hosts
// in the DMO wrapper filter. On success the caller owns the reference. ConnectVideoEncoder uses it
// for the colour converter.
HRESULT CBurner::CreateComponent(REFCLSID clsid, REFGUID dmoCategory, IBaseFilter** filter)
{
    *filter = nullptr;
    HRESULT first = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(filter));
    if (first == REGDB_E_CLASSNOTREG)
        first = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(filter));
    // E_NOINTERFACE means the class exists but is not a filter, which is the sign of a DMO.
    // Success and every other error are final here.
    if (first != E_NOINTERFACE)
        return first;
    CComPtr<IBaseFilter> wrapper;
    CComPtr<IDMOWrapperFilter> init;
    // If any wrapper step fails, the caller gets the first error back, and the half-made wrapper
    // is released by its CComPtr.
    if (FAILED(CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&wrapper))) ||
        FAILED(wrapper->QueryInterface(IID_PPV_ARGS(&init))) || FAILED(init->Init(clsid, dmoCategory)))
        return first;
    *filter = wrapper.Detach();
    return S_OK;
}

// Decides between RGB32 and RGB24 as the overlay layer's input type. Besides the types whose row
// asks for RGB32, a family may ask for it with one AVI compressor, matched by its full name
// without regard to case. It reads m_request, so OpenChainGraph must have run.
bool CBurner::OverlayTakesRgb32() const
{
    const BurnInOutputTypeRow& type = OutputTypeRow();
    if (type.overlayRgb32)
        return true;
    return m_traits.xvidTakesRgb32 && type.encoding == BurnInVideoEncoding::AviCompressor &&
           strcasecmp(m_request.compressorName.c_str(), "Xvid MPEG-4 Codec") == 0;
}

bool CBurner::OverlayTakesVideoInfoOnly() const { return OutputTypeRow().overlayVideoInfoOnly; }

// ---------------------------------------------------------------------------------------------
// Steps 5, 7 and 11: the checks

HRESULT CBurner::CheckFrameRate()
{
    // Durations are in units of 100 ns, so 400000 is 40 ms, or 25 frames a second.
    const int64_t d = m_llFrameDuration;
    // Used only in the messages; the decisions below go by the duration. A zero denominator prints
    // as 0.000.
    const double rate = m_nRateDenominator ? double(m_nRateNumerator) / double(m_nRateDenominator) : 0.0;
    const BurnInMpeg2Rules rules = OutputTypeRow().mpeg2;
    if (rules == BurnInMpeg2Rules::Dvd) {
        // 29.97 frames a second is 333666.67 units, so both neighbours are accepted; 59.94 is
        // 166833.33 and gets the same leeway.
        const bool ntsc = InRange(d, 333666, 333667) || InRange(d, 166832, 166834);
        const bool pal = d == 400000 || d == 200000;
        if (m_traits.rateCheck != BurnInRateCheck::DvdSizeOnly) {
            // Double rates are accepted but marked for decimation: at 200000 units (50 a second)
            // m_bDecimate is set. The layer is told of it through SetFrameRate, and
            // CheckMpegFrameSize then skips its high-rate limit.
            if (InRange(d, 166832, 166834) || d == 200000)
                m_bDecimate = true;
            else if (!ntsc && !pal)
                return Fail(Printf("The frame rate of the source video is %.3f which is not DVD compliant", rate).c_str(),
                            E_FAIL);
        }
        // DVD-Video has two frame sizes.
        if (ntsc && !(m_nSourceWidth == 720 && m_nSourceHeight == 480))
            m_mpgSize = {true, 720, 480};
        else if (pal && !(m_nSourceWidth == 720 && m_nSourceHeight == 576))
            m_mpgSize = {true, 720, 576};
    } else if (rules == BurnInMpeg2Rules::Mpg && m_traits.rateCheck != BurnInRateCheck::DvdSizeOnly) {
        // In order these are 23.976, 24, 25, 29.97, 30, 50, 59.94 and 60 frames a second. For
        // example, 24 is 416666.67 units, so 416666 and 416667 both pass.
        const bool tableRate = InRange(d, 417083, 417084) || InRange(d, 416666, 416667) || d == 400000 ||
                               InRange(d, 333666, 333667) || InRange(d, 333333, 333334) || d == 200000 ||
                               InRange(d, 166832, 166834) || InRange(d, 166666, 166667);
        if (!tableRate)
            return Fail(Printf("The frame rate of the source video is %.3f which is not compliant with MPEG-2 table "
                               "6.4. The frame rate must be one of 23.976, 24, 25, 29.970, 30, 50, 59.940 or 60.",
                               rate)
                            .c_str(),
                        E_FAIL);
    }
    // Settles the angle that the layer and the MP4 multiplexer are given later. Codes 2 to 4 are
    // the user's quarter turns; any other value falls back to the source.
    switch (m_nRotation) {
    case 2: m_nRotationDegrees = 90; break;
    case 3: m_nRotationDegrees = 180; break;
    case 4: m_nRotationDegrees = 270; break;
    default: m_nRotationDegrees = GetSourceRotation(); break;  // the recording's own, where it has one
    }
    return S_OK;
}

// Must follow CheckFrameRate, which may replace m_mpgSize with a DVD size and set m_bDecimate. It
// tests the size that will be encoded, not the size of the source.
HRESULT CBurner::CheckMpegFrameSize()
{
    const BurnInOutputTypeRow& type = OutputTypeRow();
    if (type.mpeg2 == BurnInMpeg2Rules::None)
        return S_OK;
    const bool resized =
        m_mpgSize.enable && (m_mpgSize.width != m_nSourceWidth || m_mpgSize.height != m_nSourceHeight);
    const int32_t width = resized ? m_mpgSize.width : m_nSourceWidth;
    const int32_t height = resized ? m_mpgSize.height : m_nSourceHeight;
    const char* typeName = type.mpeg2SettingsName;
    const double rate = m_nRateDenominator ? double(m_nRateNumerator) / double(m_nRateDenominator) : 0.0;
    if (m_traits.mpgAtMost1080 && type.mpeg2 == BurnInMpeg2Rules::Mpg && (width > 1920 || height > 1080))
        return Fail(Printf("The MPEG-2 video encoder can only encode a maximum frame size of 1920x1080. The current "
                           "video frame size of %dx%d is too large for the encoder.\r\n\r\nTry selecting the menu "
                           "Tools>Options>Burn-in>Output, then in the \"%s\" settings tick the \"Resize video\" "
                           "checkbox and choose dimensions of 1920x1080 or smaller.",
                           width, height, typeName)
                        .c_str(),
                    E_FAIL);
    // 200000 units is 50 frames a second, so this catches that rate and faster. A 1920x1080
    // picture at 166833 units is refused unless decimated, while 1280x720 at the same rate passes.
    if (m_llFrameDuration <= 200000 && !m_bDecimate && (width > 1280 || height > 720))
        return Fail(Printf("The MPEG-2 video encoding frame size is too large for this frame rate. The MPEG-2 "
                           "encoder can only encode frame rates of %.3f if the target frame size is 1280x720 or "
                           "smaller.\r\n\r\nTry selecting the menu Tools>Options>Burn-in>Output, then in the \"%s\" "
                           "settings tick the \"Resize video\" checkbox and choose dimensions of 1280x720 or smaller.",
                           rate, typeName)
                        .c_str(),
                    E_FAIL);
    return S_OK;
}

// Passes only if the reader's video pin has a peer and at least one of the decoder's output pins
// is connected. A null pin or filter counts as not connected, so it ends in the same message.
HRESULT CBurner::CheckDecoderConnected(IPin* readerVideo, IBaseFilter* decoder, const BurnInDecoderChoice& choice)
{
    CComPtr<IPin> readerPeer, decoderOut, decoderPeer;
    // ConnectedTo fails on a pin without a peer, so its success alone is the test.
    const bool readerConnected = readerVideo && SUCCEEDED(readerVideo->ConnectedTo(&readerPeer));
    bool decoderConnected = false;
    if (decoder) {
        CComPtr<IEnumPins> pins;
        if (SUCCEEDED(decoder->EnumPins(&pins))) {
            CComPtr<IPin> pin;
            while (pins->Next(1, &pin, nullptr) == S_OK) {
                PIN_DIRECTION direction = PINDIR_INPUT;
                pin->QueryDirection(&direction);
                // Declared inside the loop so that each pin starts with an empty pointer and the
                // peer's reference is dropped at the end of the pass.
                CComPtr<IPin> peer;
                if (direction == PINDIR_OUTPUT && SUCCEEDED(pin->ConnectedTo(&peer)))
                    decoderConnected = true;
                pin.Release();
            }
        }
    }
    if (readerConnected && decoderConnected)
        return S_OK;
    return Fail(Printf("%s filter is not compatible with the burn-in tool:\r\n\r\nName:\t%s\r\nGUID:\t%s",
                       m_traits.decoderName, choice.name.c_str(), KobuGuidText(choice.clsid).c_str())
                    .c_str(),
                E_FAIL);
}

// ---------------------------------------------------------------------------------------------
// Steps 12 and 13, and the completion

HRESULT CBurner::FinishChain()
{
    // Applies to every container, so it comes before the return that leaves only AVI.
    HRESULT hr = DetachGraphClock();
    if (FAILED(hr))
        return hr;
    if (OutputTypeRow().container != BurnInContainer::Avi)
        return S_OK;
    CComPtr<IPersistMediaPropertyBag> persist;
    // A missing writer is turned into E_NOINTERFACE so that both cases share one failure path.
    hr = m_pWriter ? m_pWriter->QueryInterface(IID_PPV_ARGS(&persist)) : E_NOINTERFACE;
    if (FAILED(hr))
        return Fail("Could not query IPersistMediaPropertyBag", hr);
    CComPtr<IMediaPropertyBag> bag;
    hr = CoCreateInstance(CLSID_MediaPropertyBag, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&bag));
    if (FAILED(hr))
        return Fail("Could not create property bag", hr);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = KobuBstrFromUtf8(std::string(kAviPlaceholderLength, '*'));
    if (!value.bstrVal)
        return Fail("Could not allocate property bag string", E_OUTOFMEMORY);
    hr = bag->Write(kAviPlaceholderName, &value);
    // Frees the string whether or not Write succeeded, which is why hr is tested only afterwards.
    VariantClear(&value);
    if (SUCCEEDED(hr))
        hr = persist->Load(bag, nullptr);
    if (FAILED(hr))
        return Fail("Could not allocate property bag buffer", hr);
    return S_OK;
}

// Marks the run as complete for every output type, then hands the recording's details to the MP4
// multiplexer. Having no writer or no report is not an error.
HRESULT CBurner::OnRunComplete()
{
    m_bRunCompleted = true;
    if (OutputTypeRow().container != BurnInContainer::Mp4 || !m_pWriter)
        return S_OK;
    BurnInEndOfRunReport report;
    if (!GetEndOfRunReport(&report))
        return S_OK;
    CComPtr<IMuxFilter> mux;
    HRESULT hr = m_pWriter->QueryInterface(IID_PPV_ARGS(&mux));
    if (FAILED(hr))
        return hr;
    // Each 64-bit time goes over as two DWORDs, low half first: 0x123456789 is passed as
    // 0x23456789 and then 0x1. Swapping a pair would still compile but give a wrong time.
    return mux->SetMetadata(DWORD(report.creationTime), DWORD(report.creationTime >> 32), DWORD(report.modificationTime),
                            DWORD(report.modificationTime >> 32), report.timeZoneMinutes, DWORD(report.sourceTime),
                            DWORD(report.sourceTime >> 32), report.latitude, report.longitude, report.altitude,
                            report.dateSource, report.timeLapse, report.make.c_str(), report.model.c_str());
}
