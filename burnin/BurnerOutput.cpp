// The output chain's end: the multiplexer or writer of the output type, the video encoder between
// the overlay filter and it, and the file writer.

#include "burnin/Burner.h"
#include "burnin/CopyTransform.h"
#include "burnin/PSHackerTrans.h"
#include "burnin/WmvWriterSetUp.h"

#include "core/base/CompressorLookup.h"
#include "core/base/RegistryQueries.h"
#include "core/base/ValueHelpers.h"
#include "core/codecs/MakerCodecs.h"
#include "core/graph/GraphPins.h"
#include "core/text/Printf.h"
#include "core/text/StatusText.h"

#include "com/ComPtr.h"
#include "com/ObjBase.h"
#include "dshow/base/DmoWrapper.h"
#include "dshow/base/DspProperties.h"
#include "dshow/base/VideoFormats.h"
#include "dshow/filters/AviMux.h"
#include "dshow/base/CodecApi.h"
#include "dshow/base/Mpeg2EncoderSettings.h"
#include "win32/Kernel.h"
#include "writers/Mpeg4Mux.h"
#include "writers/RGBtoNV12.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <numeric>

namespace {

// While this is null, AddMultiplexer makes the WMV writer with CreateAsfMuxFilter.
std::atomic<BurnInWmvWriterFactory> g_wmvWriterFactory{nullptr};

// Decoders whose uncompressed pictures go through a copy before the AVI or the WMV writer.
KOBU_DEFINE_GUID(CLSID_CopiedAviDecoder, 0x5C122C6D, 0x8FCC, 0x46F9, 0xAA, 0xB7, 0xDC, 0xFB, 0x08, 0x41, 0xE0, 0x4D);
KOBU_DEFINE_GUID(CLSID_CopiedWmvDecoder, 0x212690FB, 0x83E5, 0x4526, 0x8F, 0xD7, 0x74, 0x47, 0x8B, 0x79, 0x39, 0xCD);

// Takes two strings in this order: the compressor's name, then the container's name for the
// settings title.
const char* kCompressorRefusedText = "Your selected Compressor filter does not support the input media type necessary "
                                     "for burning-in:\r\n\r\nName:\t%s\r\n\r\nPlease select another compression "
                                     "filter in the \"%s output settings\" of the menu Tools>Options>Burn-in>Output";

// These two results mean that the pins found no media type in common. ConnectVideoEncoder answers
// them with a colour converter or a message the user can act on, and reports other errors with
// their own code.
bool Refused(HRESULT hr) { return hr == VFW_E_CANNOT_CONNECT || hr == VFW_E_NO_ACCEPTABLE_TYPES; }

// The VARIANT holds a plain number, so there is nothing to clear afterwards.
HRESULT SetCodecValue(ICodecAPI* api, const GUID& key, uint32_t value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UI4;
    v.ulVal = value;
    return api->SetValue(&key, &v);
}

// A "Copy" transform between two pins.
HRESULT InsertCopy(IGraphBuilder* graph, IPin* from, IBaseFilter* to, const char** failure)
{
    // Builds from -> Copy -> to. *failure is set ahead of each test, so when an error is returned
    // it names the step that failed; after success its text has no meaning.
    auto* copy = new (std::nothrow) CCopyTransform("Copy");
    *failure = "Could not create Copytrans";
    if (!copy)
        return E_OUTOFMEMORY;
    // Keeps the filter alive until the graph holds its own reference, and frees it if AddFilter
    // fails.
    CComPtr<IBaseFilter> copyRef(copy);
    HRESULT hr = graph->AddFilter(copyRef, "Copy");
    *failure = "Could not add Copytrans";
    if (FAILED(hr))
        return hr;
    hr = ConnectPinToFilterDirect(graph, from, copyRef);
    *failure = "Could not connect uncompressed video to Copytrans";
    if (FAILED(hr))
        return hr;
    hr = ConnectFiltersDirect(graph, copyRef, to);
    *failure = "Could not connect uncompressed Copytrans to Mux";
    return hr;
}

} // namespace

// Takes effect the next time AddMultiplexer runs for a WMV output; passing null brings back
// CreateAsfMuxFilter.
void SetBurnInWmvWriterFactory(BurnInWmvWriterFactory factory) { g_wmvWriterFactory = factory; }

// Scales the chosen bit rate to the picture's area, with 1920x1080 (2073600 pixels) as the
// reference, and returns it in thousands of bits. With a rate of 10000000 under the cap, 1280x720
// gives 10000000 * 1.1 * 921600 / 2073600 = 4888888, so 4888.
uint32_t CBurner::MakerEncoderKbps(int32_t width, int32_t height) const
{
    const uint32_t cap = OutputTypeRow().makerRateCap;
    uint32_t rate = std::min(OutputRate(), cap);
    // Zero tells ConnectVideoEncoder to leave the encoder's own bit rate alone.
    if (rate == 0)
        return 0;
    // The full reference size takes the rate as it is, without the factor of 1.1. The product is
    // formed in 64 bits so that large sizes cannot overflow.
    if (int64_t(width) * height != 2073600)
        rate = static_cast<uint32_t>(double(width) * double(height) * 1.1 * double(rate) / 2073600.0);
    // The cap is applied again because the scaling can raise the rate: 3840x2160 multiplies it by
    // 4.4.
    return std::min(cap, rate) / 1000;
}

// ---------------------------------------------------------------------------------------------
// Step 9: the multiplexer or writer

HRESULT CBurner::AddMultiplexer()
{
    HRESULT hr = S_OK;
    // Lets go of a writer from an earlier build before the cases below store a new pointer in
    // m_pWriter.
    ReleaseInterface(m_pWriter);
    const BurnInOutputTypeRow& type = OutputTypeRow();
    switch (type.container) {
    case BurnInContainer::Avi:
        hr = CoCreateInstance(CLSID_AviDest, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_pWriter));
        if (FAILED(hr))
            return Fail("Could not create AVI Mux", hr);
        return AddChainFilter(m_pWriter, "AVI Mux", "Could not add AVI Mux");

    case BurnInContainer::Asf: {
        // Loaded once into a local, so the null test and the call see the same pointer even if the
        // factory is changed in between.
        const BurnInWmvWriterFactory factory = g_wmvWriterFactory;
        hr = factory ? factory(&m_pWriter) : CreateAsfMuxFilter(&m_pWriter);
        if (FAILED(hr))
            return Fail("Could not create WMWriter", hr);
        if (FAILED(hr = AddChainFilter(m_pWriter, "WMWriter", "Could not add WMWriter")))
            return hr;
        CComPtr<IAsfMuxFilter> writer;
        if (FAILED(hr = m_pWriter->QueryInterface(IID_PPV_ARGS(&writer))))
            return Fail("Could not get WMWriter config", hr);
        writer->SetPixelAspectRatio(BYTE(m_nPixelAspectX), BYTE(m_nPixelAspectY));
        // Interlaced video is either deinterlaced by the writer or declared to it as interlaced,
        // never both. For other values of m_nInterlace neither call is made.
        if (m_nInterlace == 1) {
            if (m_bWmvDeinterlace)
                writer->SetDeinterlace(TRUE);
            else
                writer->SetInterlaced(TRUE, TRUE);
        }
        // The writer is told of a size only when resizing is on and really changes the picture.
        if (m_wmvSize.enable && (m_wmvSize.width != m_nSourceWidth || m_wmvSize.height != m_nSourceHeight))
            writer->SetOutputSize(m_wmvSize.width, m_wmvSize.height, m_bWmvKeepAspect ? 1 : 0);
        writer->SetQualityIndex(UINT(m_nWmvQuality));
        writer->SetEndAllOnFirstEnd(FALSE);
        writer->SetVideoNeverWaits(TRUE);
        if (m_traits.wmvAudioTypeAtSetUp && m_pDecodedAudioType)
            writer->SetAudioMediaType(m_pDecodedAudioType);
        // This writer opens the output file itself, which is why AddFileWriter has nothing to do
        // for this container.
        if (FAILED(hr = writer->CreateFileSink(m_request.outputPath.c_str(), TRUE, nullptr)))
            return Fail("Could not set WMWriter output", hr);
        m_bOutputWritten = true;
        return S_OK;
    }

    case BurnInContainer::ProgramStream: {
        hr = CoCreateInstance(CLSID_Mpeg2EncoderMux, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_pWriter));
        // A class that is not registered means the encoder is not installed, so the user gets that
        // advice instead of an error code.
        if (hr == REGDB_E_CLASSNOTREG)
            return Fail(WarnMpeg2EncoderMissing().c_str(), E_FAIL);
        if (FAILED(hr))
            return Fail("Could not create PS Mux", hr);
        if (FAILED(hr = AddChainFilter(m_pWriter, "PS Mux", "Could not add PS Mux")))
            return hr;
        CComPtr<ICodecAPI> api;
        if (FAILED(hr = m_pWriter->QueryInterface(IID_PPV_ARGS(&api))))
            return Fail("Failed to configure PS mux", hr);
        uint32_t rate = OutputRate();
        // Only DVD output names a stream format; for other program streams the multiplexer keeps
        // its own.
        if (type.mpeg2 == BurnInMpeg2Rules::Dvd) {
            VARIANT format;
            VariantInit(&format);
            format.vt = VT_BSTR;
            format.bstrVal = KobuBstrFromUtf8(kMpeg2FormatDvd);
            api->SetValue(&CODECAPI_Mpeg2StreamFormat, &format);
            VariantClear(&format);
        }
        int64_t x = m_nPixelAspectX, y = m_nPixelAspectY;
        if (m_mpgSize.enable && (m_mpgSize.width != m_nSourceWidth || m_mpgSize.height != m_nSourceHeight)) {
            // The same display aspect at the new size.
            x = int64_t(m_nSourceWidth) * m_nPixelAspectX * m_mpgSize.height;
            // The new pixel aspect is source width * aspect x * new height to source height *
            // aspect y * new width. For 1920x1080 with square pixels made 720x480 that is 921600
            // to 777600, which reduces to 32 to 27.
            y = int64_t(m_nSourceHeight) * m_nPixelAspectY * m_mpgSize.width;
            const int64_t divisor = std::gcd(x, y);
            // The divisor is zero only when both terms are zero, and dividing by it would then
            // crash.
            if (divisor > 0) {
                x /= divisor;
                y /= divisor;
            }
            ScaleDown64(x, y);
        }
        // Packs the aspect into one number, x in the high 16 bits and y in the low 16, so 32 to 27
        // becomes 2097179. Both terms have to fit 16 bits or they would run into each other.
        SetCodecValue(api, CODECAPI_Mpeg2PixelAspect, uint32_t(x) * 65536u + uint32_t(y));
        SetCodecValue(api, CODECAPI_Mpeg2ScanType, m_nInterlace == 1 ? 1 : 2);
        VARIANT low, high, step;
        VariantInit(&low);
        VariantInit(&high);
        VariantInit(&step);
        // Brings the rate into the range the multiplexer reports. If it reports none, the user's
        // rate goes through unchanged.
        if (SUCCEEDED(api->GetParameterRange(&CODECAPI_Mpeg2MeanBitRate, &low, &high, &step)))
            rate = std::clamp(rate, uint32_t(low.ulVal), uint32_t(high.ulVal));
        // Maximum and mean are set alike, and variable rate is turned off below, so the video is
        // encoded at a constant rate.
        SetCodecValue(api, CODECAPI_Mpeg2MaxBitRate, rate);
        SetCodecValue(api, CODECAPI_Mpeg2MeanBitRate, rate);
        SetCodecValue(api, CODECAPI_Mpeg2AudioBitRate, 224000);
        VARIANT variable;
        VariantInit(&variable);
        variable.vt = VT_BOOL;
        variable.boolVal = VARIANT_FALSE;
        // Of the values set on the multiplexer, this is the only one whose refusal ends the build;
        // the results of the others are not looked at.
        if (FAILED(hr = api->SetValue(&CODECAPI_Mpeg2VariableRate, &variable)))
            return Fail("Failed to configure PS mux", hr);
        return S_OK;
    }

    case BurnInContainer::Mp4: {
        HRESULT made = S_OK;
        auto* mux = new (std::nothrow) Mpeg4MuxNamespace::Mpeg4Mux(nullptr, &made);
        // The constructor reports its own trouble through made, so an object may exist and still
        // be unusable. No reference has been taken yet, so plain delete is right here and also
        // accepts null.
        if (!mux || FAILED(made)) {
            delete mux;
            return Fail("Could not create the MP4 Mux", mux ? made : E_OUTOFMEMORY);
        }
        m_pWriter = static_cast<IBaseFilter*>(mux);
        // The assignment above takes no reference, so the burner adds its own here;
        // ReleaseInterface gives it up at the next build.
        m_pWriter->AddRef();
        if (FAILED(hr = AddChainFilter(m_pWriter, "MP4 Mux", "Could not add MP4 Mux")))
            return hr;
        // The angle was settled by CheckFrameRate, so that has to have run. Families without this
        // trait leave the multiplexer unrotated.
        if (m_nRotationDegrees != 0 && m_traits.rotationToMp4Mux)
            mux->SetRotation(m_nRotationDegrees);
        return S_OK;
    }
    }
    // Reached only if the row's container matches none of the cases.
    return E_UNEXPECTED;
}

// ---------------------------------------------------------------------------------------------
// Step 9: the video encoder

HRESULT CBurner::ConnectVideoEncoder()
{
    CComPtr<IPin> overlayOut;
    // A missing overlay filter is reported in the same way as one without an output pin.
    HRESULT hr = m_pOverlay ? FindFilterPin(m_pOverlay, PINDIR_OUTPUT, &overlayOut) : E_FAIL;
    if (FAILED(hr))
        return Fail("Could not get layer output", hr);
    // No name and the name "Uncompressed" mean the same. Only the AviCompressor case looks at
    // this.
    const bool uncompressed = m_request.compressorName.empty() || m_request.compressorName == "Uncompressed";
    const char* failure = nullptr;
    const BurnInOutputTypeRow& type = OutputTypeRow();
    // Uncompressed video that cannot reach the multiplexer, named as the family names it.
    const auto failUncompressed = [this](const char* muxName, HRESULT r) {
        return Fail(Printf("Could not connect uncompressed video to %s", muxName).c_str(), r);
    };

    switch (type.encoding) {
    case BurnInVideoEncoding::AsfWriter:
        // For this one decoder, families with the trait put a copy filter between the overlay and
        // the writer instead of linking them directly.
        if (m_traits.copyForDecoders && m_videoDecoderClsid == CLSID_CopiedWmvDecoder) {
            hr = InsertCopy(m_pGraph, overlayOut, m_pWriter, &failure);
            return FAILED(hr) ? Fail(failure, hr) : S_OK;
        }
        hr = ConnectPinToFilterDirect(m_pGraph, overlayOut, m_pWriter);
        // Tested ahead of the general failure so that a missing codec gives advice on what to
        // install.
        if (hr == kWmvVideoCodecMissing)
            return Fail(WarnVc1EncoderMissing().c_str(), E_FAIL);
        return FAILED(hr) ? failUncompressed(m_traits.uncompressedWmvMuxName, hr) : S_OK;

    case BurnInVideoEncoding::ProgramStreamMux: {
        hr = ConnectPinToFilterDirect(m_pGraph, overlayOut, m_pWriter);
        if (SUCCEEDED(hr))
            return S_OK;
        // Only a refusal of the media type is worth a second try through the converter; other
        // errors would not be cured by it.
        if (!Refused(hr))
            return Fail("Could not connect video to PS mux", hr);
        // The colour converter gives the multiplexer the YUV it takes.
        CComPtr<IBaseFilter> converter;
        // The converter is a DMO, so it goes through CreateComponent, which can wrap it as a
        // filter.
        if (FAILED(hr = CreateComponent(CLSID_CColorConvertDMO, DMOCATEGORY_VIDEO_EFFECT, &converter)))
            return Fail("Could not create color converter", hr);
        if (FAILED(hr = m_pGraph->AddFilter(converter, "Color Convert")))
            return Fail("Could not add color converter", hr);
        CComPtr<IWMColorConvProps> props;
        if (FAILED(hr = converter->QueryInterface(IID_PPV_ARGS(&props))))
            return Fail("Could not query color converter properties", hr);
        if (FAILED(hr = props->SetMode(m_nInterlace == 1 ? 2 : 0)))
            return Fail("Could not configure color converter", hr);
        if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, overlayOut, converter)))
            return Fail("Could not connect to color converter", hr);
        hr = ConnectFiltersDirect(m_pGraph, converter, m_pWriter);
        if (SUCCEEDED(hr))
            return S_OK;
        // The family's own text comes first if it has one. Without it, a refused type gets a plain
        // explanation and anything else keeps its error code.
        if (m_traits.converterToMpgMuxText)
            return Fail(m_traits.converterToMpgMuxText, hr);
        if (Refused(hr))
            return Fail("The MPEG-2 multiplexer will not accept the media type of the source video", E_FAIL);
        return Fail("Could not connect video to PS mux", hr);
    }

    case BurnInVideoEncoding::AviCompressor:
        // Uncompressed video links the overlay to the multiplexer and returns from here, so
        // m_pVideoEncoder is not set and the compressor steps below the switch are skipped.
        if (uncompressed) {
            if (m_traits.copyForDecoders && m_videoDecoderClsid == CLSID_CopiedAviDecoder) {
                hr = InsertCopy(m_pGraph, overlayOut, m_pWriter, &failure);
                return FAILED(hr) ? Fail(failure, hr) : S_OK;
            }
            hr = ConnectPinToFilterDirect(m_pGraph, overlayOut, m_pWriter);
            return FAILED(hr) ? failUncompressed(m_traits.uncompressedAviMuxName, hr) : S_OK;
        }
        if (!CreateVideoCompressorByName(m_request.compressorName.c_str(), &m_pVideoEncoder))
            return Fail(type.encoderFailure, E_FAIL);
        // Leaves the switch with m_pVideoEncoder set, as the maker cases do; the code after it
        // adds and connects that filter whichever way it was made.
        break;

    case BurnInVideoEncoding::Maker:
    case BurnInVideoEncoding::Cineform:
        hr = CreateMakerFilter(m_makerEncoderClsid, &m_pVideoEncoder);  // as ChooseVideoEncoder chose it
        if (FAILED(hr))
            return Fail(type.encoderFailure, hr);
        break;

    case BurnInVideoEncoding::Refused: return Fail(type.encoderFailure, E_FAIL);
    }

    // A compressor between the overlay filter and the multiplexer.
    const bool avi = type.container == BurnInContainer::Avi;
    const bool maker = type.encoding == BurnInVideoEncoding::Maker;
    m_pVideoEncoder->GetClassID(&m_compressorClsid);
    // A filter has to be in the graph before its pins can be connected, so this precedes all the
    // links below.
    if (FAILED(hr = m_pGraph->AddFilter(m_pVideoEncoder, "Compressor")))
        return Fail(Printf("Could not add %s Compressor", type.containerName).c_str(), hr);
    // Here SetCodec is given a quality setting, chosen by the container. An encoder without this
    // interface simply keeps its own settings.
    if (type.encoding == BurnInVideoEncoding::Cineform) {
        CComPtr<IMakerEncoderControl> control;
        if (SUCCEEDED(m_pVideoEncoder->QueryInterface(IID_PPV_ARGS(&control))))
            control->SetCodec(avi ? m_nAviCineformQuality : m_nMp4CineformQuality);
    }
    if (maker) {
        // Has to come before the tests of m_pEncoderControl and m_pEncoderControl2 below, which
        // decide how the size and rate are passed on.
        TakeEncoderControls(m_pVideoEncoder);
        const BurnInOutputSize& size = *OutputSize();
        int32_t width = m_nSourceWidth, height = m_nSourceHeight;
        if (size.enable) {
            width = size.width;
            height = size.height;
        }
        // Worked out from the size to be encoded, so a resized picture gets a rate that fits its
        // new area.
        const uint32_t kbps = MakerEncoderKbps(width, height);
        if (m_pEncoderControl) {
            m_pEncoderControl->SetCodec(type.makerCodec);
            if (size.enable)
                m_pEncoderControl->SetEncodedSize(width, height);
            if (kbps)
                m_pEncoderControl->SetBitrate(WORD(kbps));
        } else if (m_pEncoderControl2) {
            // Through this interface only size and rate are set; no codec is passed, unlike in the
            // branch above.
            if (size.enable)
                m_pEncoderControl2->SetEncodedSize(WORD(width), WORD(height));
            if (kbps)
                m_pEncoderControl2->SetBitrate(LONG(kbps));
        }
        // In this mode the chain is overlay -> RGBtoNV12 -> encoder -> multiplexer, complete in
        // itself. It returns from this block, so the colour converter fallback further down does
        // not apply.
        if (IsEngineeringModeSet()) {
            HRESULT made = S_OK;
            auto* nv12 = new (std::nothrow) CRGBtoNV12(&made);
            if (!nv12 || FAILED(made)) {
                delete nv12;
                return Fail("Could not create RGBtoNV12", nv12 ? made : E_OUTOFMEMORY);
            }
            CComPtr<IBaseFilter> nv12Ref(nv12);
            if (FAILED(hr = m_pGraph->AddFilter(nv12Ref, "RGBtoNV12")))
                return Fail("Could not add RGBtoNV12", hr);
            if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, overlayOut, nv12Ref)))
                return Fail("Could not input RGBtoNV12", hr);
            // The pointer is reused for the new filter's output, so the overlay's pin has to be
            // released before FindFilterPin writes to it.
            overlayOut.Release();
            FindFilterPin(nv12Ref, PINDIR_OUTPUT, &overlayOut);
            // The encoder's connection below is RGBtoNV12's output.
            hr = ConnectPinToFilterDirect(m_pGraph, overlayOut, m_pVideoEncoder);
            if (FAILED(hr))
                return Fail("Could not output RGBtoNV12", hr);
            hr = ConnectFiltersDirect(m_pGraph, m_pVideoEncoder, m_pWriter);
            return FAILED(hr) ? Fail("Could not connect compressor to MP4 mux", hr) : S_OK;
        }
    }

    // What an MP4 encoder that will not take the picture says.
    const auto mp4Refused = [&] {
        // The maker encoders are chosen by the program and not by name, so their text does not ask
        // the user to pick another compressor.
        return maker ? std::string("Failed connection to Intel encoder input")
                     : Printf(kCompressorRefusedText, m_request.compressorName.c_str(), type.containerName);
    };
    hr = ConnectPinToFilterDirect(m_pGraph, overlayOut, m_pVideoEncoder);
    if (FAILED(hr)) {
        // Errors other than a refused type are final. After a refusal AVI output stops with advice
        // to the user, while MP4 output goes on to the converter if the family allows it.
        if (!Refused(hr))
            return Fail("Could not connect meta layer to Compressor", hr);
        if (avi)
            return Fail(Printf(kCompressorRefusedText, m_request.compressorName.c_str(), type.containerName).c_str(),
                        E_FAIL);
        if (!m_traits.colourFallbackForMp4)
            return Fail(mp4Refused().c_str(), E_FAIL);
        CComPtr<IBaseFilter> converter;
        // Second try for MP4: overlay -> Color Conv -> encoder. The failed direct link left the
        // overlay's pin free, so it can be connected again.
        if (FAILED(hr = CreateComponent(CLSID_CColorConvertDMO, DMOCATEGORY_VIDEO_EFFECT, &converter)))
            return Fail("Could not create color conv dmo", hr);
        if (FAILED(hr = m_pGraph->AddFilter(converter, "Color Conv")))
            return Fail("Could not add color conv", hr);
        if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, overlayOut, converter)))
            return Fail("Could not connect to color conv", hr);
        hr = ConnectFiltersDirect(m_pGraph, converter, m_pVideoEncoder);
        // If the encoder refuses the converted picture as well, the user sees the same message as
        // without the fallback.
        if (Refused(hr))
            return Fail(mp4Refused().c_str(), E_FAIL);
        if (FAILED(hr))
            return Fail("Could not connect from color conv", hr);
    }
    // Comes after the encoder's input is linked, by whichever route, because a transform filter
    // commonly offers its output types only once its input type is known.
    hr = ConnectFiltersDirect(m_pGraph, m_pVideoEncoder, m_pWriter);
    if (FAILED(hr))
        return Fail(avi ? m_traits.compressorToAviMuxText : "Could not connect compressor to MP4 mux", hr);
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Step 10: the file writer

HRESULT CBurner::AddFileWriter()
{
    const BurnInOutputTypeRow& type = OutputTypeRow();
    // AddMultiplexer has already given the WMV writer its output file.
    if (type.container == BurnInContainer::Asf)
        return S_OK;
    CComPtr<IBaseFilter> writer;
    HRESULT hr = CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&writer));
    if (FAILED(hr))
        return Fail("Could not create the file writer", hr);
    // The filter's name in the graph is the output path itself, so that is what FindChainFilter
    // would need to find it.
    if (FAILED(hr = m_pGraph->AddFilter(writer, m_request.outputPath.c_str())))
        return Fail("Could not add the file writer", hr);
    CComPtr<IFileSinkFilter2> sink;
    hr = writer->QueryInterface(IID_PPV_ARGS(&sink));
    if (SUCCEEDED(hr))
        hr = sink->SetFileName(m_request.outputPath.c_str(), nullptr);
    // Covers both a missing interface and a refused name, and so guarantees that sink is set for
    // the call below.
    if (FAILED(hr))
        return Fail("Could not set the output file name", hr);
    // Makes the filter replace an existing file instead of writing into it, which could leave the
    // end of a longer old file behind.
    if (FAILED(hr = sink->SetMode(AM_FILE_OVERWRITE)))
        return Fail("Could not configure file writer", hr);

    // A program stream passes through one more filter on its way: multiplexer -> PSH -> file
    // writer. The other containers link straight to the file writer.
    if (type.container == BurnInContainer::ProgramStream) {
        HRESULT made = S_OK;
        auto* patch = new (std::nothrow) CPSHackerTrans(&made);
        if (!patch || FAILED(made)) {
            delete patch;
            return Fail("Could not create the PSH Filter", patch ? made : E_OUTOFMEMORY);
        }
        // From here the reference frees the filter on the error returns; until now only the delete
        // above could.
        CComPtr<IBaseFilter> patchRef(patch);
        if (FAILED(hr = m_pGraph->AddFilter(patchRef, "PSH")))
            return Fail("Could not add PSH filter", hr);
        if (FAILED(hr = ConnectFiltersDirect(m_pGraph, m_pWriter, patchRef)))
            return Fail("Could not connect to PSH filter", hr);
        if (FAILED(hr = ConnectFiltersDirect(m_pGraph, patchRef, writer)))
            return Fail("Could not connect PSH to file writer", hr);
    } else if (FAILED(hr = ConnectFiltersDirect(m_pGraph, m_pWriter, writer))) {
        return Fail("Could not connect avi mux to file writer", hr);
    }
    // Set only when the whole path to the file is connected; each earlier failure returns with the
    // flag untouched.
    m_bOutputWritten = true;

    // Interleaving matters only when there is sound to mix with the pictures. A multiplexer
    // without the interface keeps its default, and that is not an error.
    if (type.container == BurnInContainer::Avi && m_request.includeAudio) {
        CComPtr<IConfigInterleaving> interleaving;
        if (SUCCEEDED(m_pWriter->QueryInterface(IID_PPV_ARGS(&interleaving.p)))) {
            // In 100 ns units: 222222 is a rate of about 45 frames a second. With the trait, 59.94
            // frames a second (166833) interleaves every 50 ms, while 25 (400000) keeps the usual
            // 100 ms.
            const REFERENCE_TIME every =
                m_traits.fastAviInterleaving && m_llFrameDuration < 222222 ? 500000 : 1000000;
            const REFERENCE_TIME preroll = 0;
            interleaving->put_Interleaving(&every, &preroll);
            interleaving->put_Mode(INTERLEAVE_FULL);
        }
    }
    return S_OK;
}
