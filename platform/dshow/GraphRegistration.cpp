/*
 * Binds the filter and helper classes of the graph layer to their CLSIDs and registers them once,
 * during static initialization. The tables nest by address: media types sit in pin lists, pin
 * lists in filter records, and filter records in the rows of kTemplates, so they all need static
 * lifetime. A row with a null setup pointer can be created by CLSID but describes no merit or
 * pins. KobuRegisterGraphClasses walks the rows and keeps the first failure for later callers.
 */
#include "dshow/Factory.h"
#include "dshow/FileSource.h"
#include "dshow/FileWriter.h"
#include "dshow/FilterGraph.h"
#include "dshow/InfTee.h"
#include "dshow/MediaPropertyBag.h"
#include "dshow/NullRenderer.h"
#include "dshow/RefClock.h"
#include "dshow/DvDecoder.h"
#include "dshow/DvSplitter.h"
#include "dshow/DvEncoder.h"
#include "dshow/DvMux.h"
#include "dshow/AviMux.h"

#include <mutex>

namespace {

// GUID_NULL for both major type and subtype is a wildcard: the pin puts no limit on the media
// type.
const AMOVIESETUP_MEDIATYPE kAnyType = {&GUID_NULL, &GUID_NULL};
const AMOVIESETUP_MEDIATYPE kStreamType = {&MEDIATYPE_Stream, &GUID_NULL};

// The four flags after the name say, in order, whether the pin is rendered, is an output, may be
// absent and may occur more than once. The 1 is the length of the media type list behind the last
// pointer.
const AMOVIESETUP_PIN kAsyncPins[] = {{"Output", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, &kStreamType}};
// Only the output has the last flag set: one input stream fans out to as many outputs as get
// connected.
const AMOVIESETUP_PIN kTeePins[] = {{"Input", FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, &kAnyType},
                                    {"Output", FALSE, TRUE, FALSE, TRUE, nullptr, nullptr, 1, &kAnyType}};
// The first flag is set because the data ends at this input; the filter has no output pin to pass
// it on.
const AMOVIESETUP_PIN kWriterPins[] = {{"in", TRUE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, &kStreamType}};
const AMOVIESETUP_PIN kNullPins[] = {{"In", TRUE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, &kAnyType}};

// None of them is ever inserted by intelligent connection.
const AMOVIESETUP_FILTER kAsyncSetup = {&CLSID_AsyncReader, "File Source (Async.)", MERIT_UNLIKELY, 1, kAsyncPins};
// The number before the pin list must equal its length, since the pointer carries none: 2 here for
// the two entries of kTeePins. MERIT_DO_NOT_USE keeps a filter out of automatic connection.
const AMOVIESETUP_FILTER kTeeSetup = {&CLSID_InfTee, "Infinite Pin Tee Filter", MERIT_DO_NOT_USE, 2, kTeePins};
const AMOVIESETUP_FILTER kWriterSetup = {&CLSID_FileWriter, "File writer", MERIT_DO_NOT_USE, 1, kWriterPins};
const AMOVIESETUP_FILTER kNullSetup = {&CLSID_NullRenderer, "Null Renderer", MERIT_DO_NOT_USE, 1, kNullPins};

// The DV, AVI, colour and renderer filters, with the platform's names and merits.
const AMOVIESETUP_MEDIATYPE kInterleavedDv = {&MEDIATYPE_Interleaved, &MEDIASUBTYPE_dvsd};
const AMOVIESETUP_MEDIATYPE kVideoDv = {&MEDIATYPE_Video, &MEDIASUBTYPE_dvsd};
const AMOVIESETUP_MEDIATYPE kAnyVideo = {&MEDIATYPE_Video, &GUID_NULL};
const AMOVIESETUP_MEDIATYPE kPcm = {&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM};
// The audio output may be missing or repeated, as a DV stream can carry no sound or several
// tracks; the video output is exactly one.
const AMOVIESETUP_PIN kDvSplitterPins[] = {{"Input", FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, &kInterleavedDv},
                                           {"DVVidOut0", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, &kVideoDv},
                                           {"AudOut00", FALSE, TRUE, TRUE, TRUE, nullptr, nullptr, 1, &kPcm}};
const AMOVIESETUP_PIN kDvDecoderPins[] = {{"XForm In", FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, &kVideoDv},
                                          {"XForm Out", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, &kAnyVideo}};
const AMOVIESETUP_MEDIATYPE kAnyAudio = {&MEDIATYPE_Audio, &GUID_NULL};
const AMOVIESETUP_MEDIATYPE kAny = {&GUID_NULL, &GUID_NULL};
const AMOVIESETUP_MEDIATYPE kAviStream = {&MEDIATYPE_Stream, &MEDIASUBTYPE_Avi};
const AMOVIESETUP_PIN kDvEncoderPins[] = {{"XForm In", FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, &kAnyVideo},
                                          {"XForm Out", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, &kVideoDv}};
const AMOVIESETUP_PIN kDvMuxPins[] = {{"Video", FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, &kVideoDv},
                                      {"Audio0", FALSE, FALSE, TRUE, TRUE, nullptr, nullptr, 1, &kPcm},
                                      {"Output", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, &kInterleavedDv}};
const AMOVIESETUP_PIN kAviMuxPins[] = {{"Input 01", FALSE, FALSE, FALSE, TRUE, nullptr, nullptr, 1, &kAny},
                                       {"AVI Out", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, &kAviStream}};
const AMOVIESETUP_FILTER kDvEncoderSetup = {&CLSID_DVVideoEnc, "DV Video Encoder", MERIT_DO_NOT_USE, 2,
                                            kDvEncoderPins};
const AMOVIESETUP_FILTER kDvMuxSetup = {&CLSID_DVMux, "DV Muxer", MERIT_DO_NOT_USE, 3, kDvMuxPins};
const AMOVIESETUP_FILTER kAviMuxSetup = {&CLSID_AviDest, "AVI Mux", MERIT_DO_NOT_USE, 2, kAviMuxPins};
// The splitter and decoder have merits high enough for automatic connection, so a graph can build
// a DV playback chain by itself, while the encoder and both muxers have to be added explicitly.
const AMOVIESETUP_FILTER kDvSplitterSetup = {&CLSID_DVSplitter, "DV Splitter", MERIT_NORMAL, 3, kDvSplitterPins};
const AMOVIESETUP_FILTER kDvDecoderSetup = {&CLSID_DVVideoCodec, "DV Video Decoder", MERIT_PREFERRED, 2,
                                            kDvDecoderPins};

// Both graph CLSIDs share one creator, which receives only the outer unknown and the result
// pointer and so cannot tell them apart.
const CFactoryTemplate kTemplates[] = {
    {"Filter Graph", &CLSID_FilterGraph, CFilterGraph::CreateInstance, nullptr, nullptr},
    {"Filter Graph no thread", &CLSID_FilterGraphNoThread, CFilterGraph::CreateInstance, nullptr, nullptr},
    {"System Clock", &CLSID_SystemClock, CSystemClock::CreateInstance, nullptr, nullptr},
    {"Memory Allocator", &CLSID_MemoryAllocator, CMemAllocator::CreateInstance, nullptr, nullptr},
    {"File Source (Async.)", &CLSID_AsyncReader, CAsyncFileSource::CreateInstance, nullptr, &kAsyncSetup},
    {"Infinite Pin Tee Filter", &CLSID_InfTee, CInfTee::CreateInstance, nullptr, &kTeeSetup},
    {"File writer", &CLSID_FileWriter, CFileWriter::CreateInstance, nullptr, &kWriterSetup},
    {"Null Renderer", &CLSID_NullRenderer, CNullRenderer::CreateInstance, nullptr, &kNullSetup},
    {"Media Property Bag", &CLSID_MediaPropertyBag, CMediaPropertyBag::CreateInstance, nullptr, nullptr},
    {"DV Splitter", &CLSID_DVSplitter, CDVSplitterFilter::CreateInstance, nullptr, &kDvSplitterSetup},
    {"DV Video Decoder", &CLSID_DVVideoCodec, CDVVideoDecoder::CreateInstance, nullptr, &kDvDecoderSetup},
    {"DV Video Encoder", &CLSID_DVVideoEnc, CDVVideoEncoder::CreateInstance, nullptr, &kDvEncoderSetup},
    {"DV Muxer", &CLSID_DVMux, CDVMuxFilter::CreateInstance, nullptr, &kDvMuxSetup},
    {"AVI Mux", &CLSID_AviDest, CAviMuxFilter::CreateInstance, nullptr, &kAviMuxSetup},
};

}  // namespace

HRESULT KobuRegisterGraphClasses()
{
    static std::once_flag once;
    static HRESULT result = S_OK;
    // call_once makes concurrent first callers wait until the loop has ended, so nobody reads a
    // half-made result.
    std::call_once(once, [] {
        for (const CFactoryTemplate& t : kTemplates) {
            // A failing row does not stop the loop. If the third and fifth rows fail, the others
            // are still registered and the third row's code is returned.
            HRESULT hr = KobuRegisterTemplate(t);
            if (FAILED(hr) && SUCCEEDED(result))
                result = hr;
        }
    });
    return result;
}

// Every program that links the graph layer has its classes registered before main runs: the
// linker is told to keep this object (see CMakeLists.txt).
extern "C" {
// C linkage keeps the symbol name unmangled, so a linker option can name it.
int kobu_dshow_registration_anchor = 0;
}
namespace {
// The comma expression drops the HRESULT; a later call to KobuRegisterGraphClasses still returns
// it. This definition must stay below kTemplates, because initialization within one source file
// runs from top to bottom.
const bool g_registered = (KobuRegisterGraphClasses(), true);
}
