/*
 * Describes ten DirectShow filters in constant tables and registers them during static
 * initialisation. The tables build on one another: pins point to media types, filter descriptions
 * to pin arrays, and the class factory templates to those descriptions, adding the class ID and
 * the CreateInstance function. g_registered then hands the template array to
 * KobuRegisterTemplates. The levels are joined by pointers, so the tables have static storage; the
 * counts beside the pointers are written by hand and must match the arrays.
 */
#include "dshow/base/Factory.h"
#include "dshow/filters/AviMux.h"
#include "dshow/filters/ColorSpaceConverter.h"
#include "dshow/filters/DvDecoder.h"
#include "dshow/filters/DvEncoder.h"
#include "dshow/filters/DvMux.h"
#include "dshow/filters/DvSplitter.h"
#include "dshow/filters/FileSource.h"
#include "dshow/filters/FileWriter.h"
#include "dshow/filters/InfTee.h"
#include "dshow/filters/Mpeg2EncoderMux.h"

namespace {

// GUID_NULL is a wildcard: this entry matches any format, and kStreamType any byte stream whatever
// its subtype.
const AMOVIESETUP_MEDIATYPE kAnyType = {&GUID_NULL, &GUID_NULL};
const AMOVIESETUP_MEDIATYPE kStreamType = {&MEDIATYPE_Stream, &GUID_NULL};

// The four flags of a pin entry say, in order: rendered, output, may be absent, may occur more
// than once. The two null pointers would name a filter and pin to connect to; the number of types
// and the types follow.
const AMOVIESETUP_PIN kAsyncPins[] = {{"Output", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, &kStreamType}};
const AMOVIESETUP_PIN kTeePins[] = {{"Input", FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, &kAnyType},
                                    {"Output", FALSE, TRUE, FALSE, TRUE, nullptr, nullptr, 1, &kAnyType}};
// The one entry with the rendered flag set, since the stream ends in the writer.
const AMOVIESETUP_PIN kWriterPins[] = {{"in", TRUE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, &kStreamType}};

// None of them is ever inserted by intelligent connection.
const AMOVIESETUP_FILTER kAsyncSetup = {&CLSID_AsyncReader, "File Source (Async.)", MERIT_UNLIKELY, 1, kAsyncPins};
// At MERIT_DO_NOT_USE intelligent connection passes the filter over, but a program can still
// create it by its class ID.
const AMOVIESETUP_FILTER kTeeSetup = {&CLSID_InfTee, "Infinite Pin Tee Filter", MERIT_DO_NOT_USE, 2, kTeePins};
const AMOVIESETUP_FILTER kWriterSetup = {&CLSID_FileWriter, "File writer", MERIT_DO_NOT_USE, 1, kWriterPins};

// The DV, AVI, MPEG-2 and colour filters, under the names the system adds them by and with the
// platform's merits: intelligent connection may put in the DV decoder, the DV splitter and the
// colour space converter.
const AMOVIESETUP_MEDIATYPE kInterleavedDv = {&MEDIATYPE_Interleaved, &MEDIASUBTYPE_dvsd};
const AMOVIESETUP_MEDIATYPE kVideoDv = {&MEDIATYPE_Video, &MEDIASUBTYPE_dvsd};
const AMOVIESETUP_MEDIATYPE kAnyVideo = {&MEDIATYPE_Video, &GUID_NULL};
const AMOVIESETUP_MEDIATYPE kPcm = {&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM};
const AMOVIESETUP_MEDIATYPE kAviStream = {&MEDIATYPE_Stream, &MEDIASUBTYPE_Avi};

// The audio output may be absent or occur more than once, as DV can carry no sound or several
// channel pairs.
const AMOVIESETUP_PIN kDvSplitterPins[] = {{"Input", FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, &kInterleavedDv},
                                           {"DVVidOut0", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, &kVideoDv},
                                           {"AudOut00", FALSE, TRUE, TRUE, TRUE, nullptr, nullptr, 1, &kPcm}};
const AMOVIESETUP_PIN kDvDecoderPins[] = {{"XForm In", FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, &kVideoDv},
                                          {"XForm Out", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, &kAnyVideo}};
const AMOVIESETUP_PIN kDvEncoderPins[] = {{"XForm In", FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, &kAnyVideo},
                                          {"XForm Out", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, &kVideoDv}};
const AMOVIESETUP_PIN kDvMuxPins[] = {{"Video", FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, &kVideoDv},
                                      {"Audio0", FALSE, FALSE, TRUE, TRUE, nullptr, nullptr, 1, &kPcm},
                                      {"Output", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, &kInterleavedDv}};
// One entry describes all the inputs: it takes any type and may occur many times.
const AMOVIESETUP_PIN kAviMuxPins[] = {{"Input 01", FALSE, FALSE, FALSE, TRUE, nullptr, nullptr, 1, &kAnyType},
                                       {"AVI Out", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, &kAviStream}};
const AMOVIESETUP_MEDIATYPE kProgramStream = {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_PROGRAM};
const AMOVIESETUP_PIN kMpeg2MuxPins[] = {{"Video", FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, &kAnyVideo},
                                         {"Audio", FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, &kPcm},
                                         {"Output", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, &kProgramStream}};
const AMOVIESETUP_PIN kColourPins[] = {{"Input", FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, &kAnyVideo},
                                       {"XForm Out", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, &kAnyVideo}};

const AMOVIESETUP_FILTER kDvSplitterSetup = {&CLSID_DVSplitter, "DV Splitter", MERIT_NORMAL, 3, kDvSplitterPins};
const AMOVIESETUP_FILTER kDvDecoderSetup = {&CLSID_DVVideoCodec, "DV Decoder", MERIT_PREFERRED, 2, kDvDecoderPins};
const AMOVIESETUP_FILTER kDvEncoderSetup = {&CLSID_DVVideoEnc, "DV Encoder", MERIT_DO_NOT_USE, 2, kDvEncoderPins};
const AMOVIESETUP_FILTER kDvMuxSetup = {&CLSID_DVMux, "DV Mux", MERIT_DO_NOT_USE, 3, kDvMuxPins};
const AMOVIESETUP_FILTER kAviMuxSetup = {&CLSID_AviDest, "AVI Mux", MERIT_DO_NOT_USE, 2, kAviMuxPins};
const AMOVIESETUP_FILTER kMpeg2MuxSetup = {&CLSID_Mpeg2EncoderMux, "MPEG-2 Encoder and Multiplexer", MERIT_DO_NOT_USE,
                                           3, kMpeg2MuxPins};
// One above MERIT_UNLIKELY puts the converter ahead of filters of exactly that merit, but behind
// those of MERIT_NORMAL and MERIT_PREFERRED.
const AMOVIESETUP_FILTER kColourSetup = {&CLSID_Colour, "Color Space Converter", MERIT_UNLIKELY + 1, 2, kColourPins};

// The fourth field, an initialisation routine, is null throughout. A new filter needs an entry
// here besides its tables above, or this array does not register it.
const CFactoryTemplate kTemplates[] = {
    {"File Source (Async.)", &CLSID_AsyncReader, CAsyncFileSource::CreateInstance, nullptr, &kAsyncSetup},
    {"Infinite Pin Tee Filter", &CLSID_InfTee, CInfTee::CreateInstance, nullptr, &kTeeSetup},
    {"File writer", &CLSID_FileWriter, CFileWriter::CreateInstance, nullptr, &kWriterSetup},
    {"DV Splitter", &CLSID_DVSplitter, CDVSplitterFilter::CreateInstance, nullptr, &kDvSplitterSetup},
    {"DV Decoder", &CLSID_DVVideoCodec, CDVVideoDecoder::CreateInstance, nullptr, &kDvDecoderSetup},
    {"DV Encoder", &CLSID_DVVideoEnc, CDVVideoEncoder::CreateInstance, nullptr, &kDvEncoderSetup},
    {"DV Mux", &CLSID_DVMux, CDVMuxFilter::CreateInstance, nullptr, &kDvMuxSetup},
    {"AVI Mux", &CLSID_AviDest, CAviMuxFilter::CreateInstance, nullptr, &kAviMuxSetup},
    {"Color Space Converter", &CLSID_Colour, CColorSpaceConverter::CreateInstance, nullptr, &kColourSetup},
    {"MPEG-2 Encoder and Multiplexer", &CLSID_Mpeg2EncoderMux, CMpeg2EncoderMux::CreateInstance, nullptr,
     &kMpeg2MuxSetup},
};

}  // namespace

// Every program that links the system filters has them registered before main runs: the linker is
// told to keep this object (see CMakeLists.txt).
extern "C" {
// extern "C" keeps the symbol's name unmangled, so that a linker option can name it. Taking this
// object from a static library brings along g_registered, which nothing refers to.
int kobu_dshow_filters_registration_anchor = 0;
}
namespace {
// The comma operator drops what KobuRegisterTemplates answers; the variable exists so that its
// initialiser runs. It has to stand after kTemplates, as variables of one source file are
// initialised from top to bottom.
const bool g_registered = (KobuRegisterTemplates(kTemplates), true);
}
