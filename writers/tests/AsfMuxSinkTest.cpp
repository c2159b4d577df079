// The WMV writer filter's sinks on their own: the data-unit buffer, where a sink puts the header
// and the data, what the output pin accepts and connects to, and a short write downstream.

#include "AsfMuxRig.h"
#include "MemoryStream.h"

#include "writers/AsfMuxBuffer.h"
#include "writers/AsfMuxStreamSink.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace asftest;

namespace {

// Drives the sinks mostly by hand: the text units made here go straight to OnHeader and
// OnDataUnit, and the bytes that land in a MemoryStream show where each went. The stream sink gets
// the memory directly, while the output pin reaches it through MemoryRenderer, whose input pin
// hands out the IStream. ConnectMemory joins that renderer to a rig and returns bare pointers that
// are good only while the rig lives.
CComPtr<INSSBuffer> Unit(IWMWriterSink* sink, const std::string& text)
{
    CComPtr<INSSBuffer> unit;
    sink->AllocateDataUnit(DWORD(text.size()), &unit);
    BYTE* p = nullptr;
    unit->GetBuffer(&p);
    std::memcpy(p, text.data(), text.size());
    unit->SetLength(DWORD(text.size()));
    return unit;
}

KOBU_DEFINE_GUID(CLSID_MemoryRenderer, 0x7A1B0344, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x74);

// A renderer of streams whose input pin offers IStream over memory (or, with noStream, none).
class MemoryRenderer : public CBaseFilter {
public:
    class Pin : public CBaseInputPin {
    public:
        Pin(MemoryRenderer* filter, HRESULT* phr) : CBaseInputPin("Memory pin", filter, &filter->m_lock, phr, "in"), m_owner(filter) {}
        HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
        {
            // With noStream set the request falls to the base class, which does not offer IStream,
            // so it is refused.
            if (riid == IID_IStream && !m_owner->noStream)
                return GetInterface(static_cast<IStream*>(&m_owner->memory), ppv);
            return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
        }
        HRESULT CheckMediaType(const CMediaType* pmt) override { return *pmt->Type() == MEDIATYPE_Stream ? S_OK : S_FALSE; }

    private:
        MemoryRenderer* m_owner;
    };

    explicit MemoryRenderer(HRESULT* phr) : CBaseFilter("Memory renderer", nullptr, &m_lock, CLSID_MemoryRenderer, phr)
    {
        m_pin = new Pin(this, phr);
    }
    // Pins pass their reference counting on to the filter, so the filter has to delete its pin
    // itself.
    ~MemoryRenderer() override { delete m_pin; }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pin : nullptr; }

    MemoryStream memory;
    // Must be set before the connection is tried, since that is when the pin is asked for IStream.
    bool noStream = false;

private:
    CCritSec m_lock;
    Pin* m_pin;
};

// The rig's output pin connected to a memory renderer (which the rig's graph holds).
std::pair<CAsfMuxOutputPin*, MemoryRenderer*> ConnectMemory(FilterRig& rig)
{
    // Must come first: it makes pin 0 the output pin, which the unchecked cast below relies on.
    EXPECT_EQ(rig.control->SetOutputPin(TRUE, nullptr), S_OK);
    HRESULT hr = S_OK;
    auto* renderer = new MemoryRenderer(&hr);
    // A new filter starts with a count of zero, so this list takes a reference before the graph
    // handles the filter, and keeps it as long as the rig lives.
    rig.sources.emplace_back(renderer);
    rig.graph.Add(renderer, "Memory");
    auto* out = static_cast<CAsfMuxOutputPin*>(rig.filter->GetPin(0));
    EXPECT_EQ(rig.graph.Connect(out, renderer->GetPin(0)), S_OK);
    return {out, renderer};
}

} // namespace

TEST(AsfMuxSink, TheBufferKeepsItsMaximumLength)
{
    CComPtr<INSSBuffer> buffer;
    EXPECT_EQ(CAsfMuxBuffer::Create(0, &buffer), E_INVALIDARG);
    ASSERT_EQ(CAsfMuxBuffer::Create(100, &buffer), S_OK);
    EXPECT_EQ(buffer->SetLength(100), S_OK);
    EXPECT_EQ(buffer->SetLength(101), E_INVALIDARG);
    DWORD length = 0;
    EXPECT_EQ(buffer->GetLength(&length), S_OK);
    EXPECT_EQ(length, 100u);
    EXPECT_EQ(buffer->GetLength(nullptr), E_POINTER);
    EXPECT_EQ(buffer->GetMaxLength(nullptr), E_POINTER);
    EXPECT_EQ(buffer->GetBuffer(nullptr), E_POINTER);
    EXPECT_EQ(buffer->GetBufferAndLength(nullptr, &length), E_POINTER);
}

TEST(AsfMuxSink, AStreamSinkPutsTheLateHeaderAtTheStartAndCommitsAtTheEnd)
{
    MemoryStream memory;
    CAsfMuxStreamSink* created = nullptr;
    EXPECT_EQ(CAsfMuxStreamSink::Create(nullptr, &created), E_INVALIDARG);
    ASSERT_EQ(CAsfMuxStreamSink::Create(&memory, &created), S_OK);
    CComPtr<IWMWriterSink> sink;
    // Attach takes over the reference that Create returned without adding another; created stays
    // valid while sink holds it.
    sink.Attach(created);
    BOOL realTime = TRUE;
    EXPECT_EQ(sink->IsRealTime(&realTime), S_OK);
    EXPECT_FALSE(realTime);
    EXPECT_EQ(sink->IsRealTime(nullptr), E_POINTER);
    CComPtr<INSSBuffer> none;
    EXPECT_EQ(sink->AllocateDataUnit(0, &none), E_INVALIDARG);
    ASSERT_EQ(sink->OnHeader(Unit(sink, "HEAD")), S_OK);
    EXPECT_EQ(created->WritePosition(), 4u);
    ASSERT_EQ(sink->OnDataUnit(Unit(sink, "data")), S_OK);
    ASSERT_EQ(sink->OnDataUnit(Unit(sink, "more")), S_OK);
    // The second header, in small letters to tell it apart, goes over the first 4 bytes while the
    // data has reached 4 + 4 + 4 = 12.
    ASSERT_EQ(sink->OnHeader(Unit(sink, "head")), S_OK);
    EXPECT_EQ(created->WritePosition(), 12u) << "the place of the data is kept";
    EXPECT_EQ(memory.position, 12u) << "and the stream is sought back to it";
    ASSERT_EQ(sink->OnDataUnit(Unit(sink, "tail")), S_OK);
    EXPECT_EQ(std::string(memory.bytes.begin(), memory.bytes.end()), "headdatamoretail");
    EXPECT_EQ(sink->OnEndWriting(), S_OK);
    EXPECT_EQ(created->WritePosition(), 0u);
    EXPECT_EQ(memory.commits, 1);
}

TEST(AsfMuxSink, TheOutputPinTakesStreamsOfAsfIntoAnIStream)
{
    FilterRig rig;
    ASSERT_EQ(rig.control->SetOutputPin(TRUE, nullptr), S_OK);
    auto* out = static_cast<CAsfMuxOutputPin*>(rig.filter->GetPin(0));
    CMediaType asf(&MEDIATYPE_Stream);
    asf.SetSubtype(&MEDIASUBTYPE_Asf);
    EXPECT_EQ(out->CheckMediaType(&asf), S_OK);
    CMediaType avi(&MEDIATYPE_Stream);
    avi.SetSubtype(&MEDIASUBTYPE_Avi);
    EXPECT_EQ(out->CheckMediaType(&avi), S_FALSE);
    // The right type with a format block is answered with an error, not with the S_FALSE of a
    // foreign subtype.
    CMediaType withBlock = asf;
    const BYTE block[2] = {};
    withBlock.SetFormat(block, sizeof(block));
    EXPECT_EQ(out->CheckMediaType(&withBlock), VFW_E_INVALID_MEDIA_TYPE);
    CMediaType preferred;
    EXPECT_EQ(out->GetMediaType(0, &preferred), S_OK);
    EXPECT_EQ(preferred.majortype, MEDIATYPE_Stream);
    EXPECT_EQ(preferred.subtype, MEDIASUBTYPE_Asf);
    // Only index 0 has a type: the next one ends the list with a success code, a negative one is
    // an error.
    EXPECT_EQ(out->GetMediaType(1, &preferred), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(out->GetMediaType(-1, &preferred), E_INVALIDARG);
    EXPECT_EQ(out->Sink()->OnHeader(Unit(out->Sink(), "head")), VFW_E_NOT_CONNECTED) << "nothing to write to";

    HRESULT hr = S_OK;
    auto* without = new MemoryRenderer(&hr);
    without->noStream = true;
    CComPtr<IBaseFilter> withoutRef(without);
    rig.graph.Add(without, "No stream");
    EXPECT_TRUE(FAILED(rig.graph.Connect(out, without->GetPin(0)))) << "its peer must offer IStream";
}

TEST(AsfMuxSink, TheOutputPinKeepsAShortWriteAsAFailure)
{
    FilterRig rig;
    auto [out, renderer] = ConnectMemory(rig);
    ASSERT_NE(rig.AddInput(PcmType()), nullptr);
    renderer->memory.shortWrites = true;
    // With an input connected, Pause already writes downstream, so the short write shows up as its
    // result.
    EXPECT_EQ(rig.graph.control->Pause(), STG_E_MEDIUMFULL);
    EXPECT_TRUE(out->Failed());
    EXPECT_EQ(out->WriteError(), STG_E_MEDIUMFULL);
    // The stream takes whole writes again, yet the pin keeps its first error, since later data
    // could not mend the gap.
    renderer->memory.shortWrites = false;
    EXPECT_EQ(out->Sink()->OnDataUnit(Unit(out->Sink(), "more")), STG_E_MEDIUMFULL) << "every later write answers it";
}

TEST(AsfMuxSink, TheOutputPinCannotPlaceALateHeader)
{
    FilterRig rig;
    auto [out, renderer] = ConnectMemory(rig);
    // No input is connected, so Pause writes nothing by itself; the bytes checked below are the
    // hand-made units alone.
    ASSERT_EQ(rig.graph.control->Pause(), S_OK);
    IWMWriterSink* sink = out->Sink();
    ASSERT_EQ(sink->OnHeader(Unit(sink, "HEAD")), S_OK);
    ASSERT_EQ(sink->OnDataUnit(Unit(sink, "data")), S_OK);
    // Unlike the stream sink, the pin answers a second header with E_NOTIMPL and leaves Failed
    // unset, so the first header stands.
    EXPECT_EQ(sink->OnHeader(Unit(sink, "head")), E_NOTIMPL);
    EXPECT_EQ(std::string(renderer->memory.bytes.begin(), renderer->memory.bytes.end()), "HEADdata")
        << "nothing is written";
    EXPECT_FALSE(out->Failed()) << "and the pin goes on";
}
