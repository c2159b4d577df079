// The test that decides whether an installed decoder is usable for a stream kind: the kind's test
// source is connected straight to the candidate's input, and the candidate passes when its output
// then offers an uncompressed type of the short list, at the full picture height.

#include "decoders/DecoderTestConnection.h"

#include "core/graph/GraphPins.h"
#include "decoders/DecoderSelectDialog.h"
#include "decoders/DecoderTestSource.h"

#include <cstdio>
#include <cstdlib>

namespace {

bool IsOneOf(const GUID& subtype, std::initializer_list<const GUID*> list)
{
    for (const GUID* g : list)
        if (subtype == *g)
            return true;
    return false;
}

// Audio is decided by the three type ids alone, without reading the format block. Video also needs
// a format block with a picture header in it.
bool PassesCheck(const AM_MEDIA_TYPE& mt, DecoderOutputCheck check)
{
    if (check == DecoderOutputCheck::Audio)
        return mt.majortype == MEDIATYPE_Audio && mt.subtype == MEDIASUBTYPE_PCM && mt.formattype == FORMAT_WaveFormatEx;
    if (mt.majortype != MEDIATYPE_Video ||
        !IsOneOf(mt.subtype, {&MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_NV12, &MEDIASUBTYPE_YUY2, &MEDIASUBTYPE_UYVY}) ||
        !mt.pbFormat)
        return false;
    // Stays null unless the format type is one the check takes and cbFormat covers the whole
    // header, so a short block is refused before its height is read. VIDEOINFOHEADER under
    // Video1080 ends here as a refusal.
    const BITMAPINFOHEADER* bih = nullptr;
    if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
        bih = &reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader;
    else if (check == DecoderOutputCheck::Video720 && mt.formattype == FORMAT_VideoInfo &&
             mt.cbFormat >= sizeof(VIDEOINFOHEADER))
        bih = &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
    if (!bih)
        return false;
    const long lines = check == DecoderOutputCheck::Video720 ? 720 : 1080;
    // The height is negative for top-down pictures, hence the absolute value. For the 1080 check
    // -1080 and 1088 pass, while 720 fails.
    return std::labs(long(bih->biHeight)) >= lines;
}

} // namespace

// Walks the pin's proposed types and stops at the first that passes; a pin that proposes none is
// refused.
bool IsAcceptableDecoderOutput(IPin* output, DecoderOutputCheck check)
{
    if (!output)
        return false;
    bool accepted = false;
    IEnumMediaTypes* types = nullptr;
    if (SUCCEEDED(output->EnumMediaTypes(&types)) && types) {
        if (SUCCEEDED(types->Reset())) {
            AM_MEDIA_TYPE* mt = nullptr;
            while (!accepted && types->Next(1, &mt, nullptr) == S_OK) {
                if (mt) {
                    accepted = PassesCheck(*mt, check);
                    // Each type from the enumerator belongs to the caller. It is freed only after
                    // the check, which reads the picture header inside its format block.
                    DeleteMediaType(mt);
                    mt = nullptr;
                }
            }
        }
        types->Release();
    }
    output->Release();
    return accepted;
}

// Fills m_graph and m_sourcePin, which TestDecoderConnection needs. A false return can leave
// m_graph set, so ReleaseTestGraph is what clears up.
bool DecoderSelectDialog::BuildTestGraph()
{
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&m_graph))) ||
        !m_graph)
        return false;
    HRESULT hr = S_OK;
    CDecoderTestSource* source = CreateDecoderTestSource(m_kind.kind, &hr);
    if (!source)
        return false;
    IBaseFilter* filter = source;
    // The new source starts with a reference count of zero. This reference holds it through the
    // steps below; if AddFilter fails, the Release that follows destroys it.
    filter->AddRef();
    // The media type has to be built before any connection, since the pin answers GetMediaType
    // from it.
    bool ready = SUCCEEDED(m_graph->AddFilter(filter, "Src")) && source->Pin()->BuildMediaType() &&
                 SUCCEEDED(FindFilterPin(filter, PINDIR_OUTPUT, &m_sourcePin));
    // The graph keeps the source alive.
    filter->Release();
    return ready;
}

// Silent unless the report was asked for and a name is given; the retest and the start-up check
// pass no name. The code is always passed to the format, and formats without a place for it ignore
// it.
void DecoderSelectDialog::Report(const char* format, const char* name, HRESULT hr) const
{
    if (!m_showTestReport || !name)
        return;
    char text[1024];
    std::snprintf(text, sizeof text, format, name, static_cast<unsigned>(hr));
    ::MessageBox(nullptr, text, "Codec test results", MB_ICONINFORMATION | MB_OK);
}

bool DecoderSelectDialog::TestDecoderConnection(IBaseFilter* candidate, const char* name)
{
    if (!m_graph || !m_sourcePin || !candidate)
        return false;
    // Both pins have to belong to filters of the same graph before ConnectDirect can join them.
    HRESULT hr = m_graph->AddFilter(candidate, "Filter");
    if (FAILED(hr)) {
        Report("Decoder:\t%s\r\nStatus:\tFailed\r\nReason:\tAdd Filter 0x%08X", name, hr);
        return false;
    }
    IPin* input = nullptr;
    IPin* output = nullptr;
    bool passed = false;
    // The first step that fails reports its code and skips the rest. ConnectDirect puts no other
    // filter in between, so the candidate itself has to accept the test type.
    if (FAILED(hr = FindFilterPin(candidate, PINDIR_INPUT, &input))) {
        Report("Decoder:\t%s\r\nStatus:\tFailed\r\nReason:\tGet Input Pin 0x%08X", name, hr);
    } else if (FAILED(hr = m_graph->ConnectDirect(m_sourcePin, input, nullptr))) {
        Report("Decoder:\t%s\r\nStatus:\tFailed\r\nReason:\tInput connection 0x%08X", name, hr);
    } else if (FAILED(hr = FindFilterPin(candidate, PINDIR_OUTPUT, &output))) {
        Report("Decoder:\t%s\r\nStatus:\tFailed\r\nReason:\tGet Output Pin 0x%08X", name, hr);
    } else {
        // IsAcceptableDecoderOutput uses up one reference; the other is released at the end of
        // this method.
        output->AddRef();
        passed = IsAcceptableDecoderOutput(output, m_kind.outputCheck);
        if (!passed)
            Report("Decoder:\t%s\r\nStatus:\tFailed\r\nReason:\tWrong output Media Type", name);
    }
    // Disconnect frees only the pin it is called on, so both ends are called. The source pin is
    // then free for the next candidate.
    if (passed) {
        m_sourcePin->Disconnect();
        input->Disconnect();
    }
    // Removing the candidate also breaks a connection a failed step left.
    m_graph->RemoveFilter(candidate);
    if (input)
        input->Release();
    if (output)
        output->Release();
    return passed;
}
