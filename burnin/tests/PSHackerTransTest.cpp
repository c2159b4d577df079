// The program-stream display-size patch: the display bytes of a coded size, crafted streams whose
// marked display extension is patched (also across two packets), streams it leaves alone, and a
// packet length that points past its pack.

#include "burnin/PSHackerTrans.h"

#include "com/ComPtr.h"
#include "dshow/testsupport/ScriptedFilters.h"
#include "fixtures/FileContents.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using Bytes = std::vector<BYTE>;

// A pack of 2048 bytes: header, then one video packet of the payload (a PTS when timed), then a
// padding packet to the pack's end. pesLength: the packet's length field when not its own.
Bytes Pack(const Bytes& payload, bool timed, int pesLength = -1)
{
    Bytes pack = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
    const Bytes header = timed ? Bytes{0x81, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01} : Bytes{0x81, 0x00, 0x00};
    const size_t length = header.size() + payload.size();
    const size_t field = pesLength >= 0 ? size_t(pesLength) : length;
    pack.insert(pack.end(), {0x00, 0x00, 0x01, 0xE0, BYTE(field >> 8), BYTE(field)});
    pack.insert(pack.end(), header.begin(), header.end());
    pack.insert(pack.end(), payload.begin(), payload.end());
    if (pack.size() + 6 <= 2048) {
        const size_t rest = 2048 - pack.size() - 6;
        pack.insert(pack.end(), {0x00, 0x00, 0x01, 0xBE, BYTE(rest >> 8), BYTE(rest)});
    }
    pack.resize(2048, 0xFF);
    return pack;
}

Bytes SequenceHeader(int h, int v)
{
    return {0x00, 0x00, 0x01, 0xB3, BYTE(h >> 4), BYTE(((h & 15) << 4) | (v >> 8)), BYTE(v), 0x13, 0xFF, 0xFF, 0xE0, 0x18};
}

// A sequence display extension with colour description and display size fields d0..d3.
Bytes DisplayExtension(BYTE d0, BYTE d1, BYTE d2, BYTE d3)
{
    return {0x00, 0x00, 0x01, 0xB5, 0x23, 0x01, 0x01, 0x01, d0, d1, d2, d3};
}

const Bytes kPicture = {0x00, 0x00, 0x01, 0x00, 0x00, 0x0F, 0xFF, 0xF8};

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::vector<scripted::Received> Pass(const std::vector<Bytes>& samples)
{
    HRESULT hr = S_OK;
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Stream);
    mt.SetSubtype(&MEDIASUBTYPE_MPEG2_PROGRAM);
    std::vector<scripted::Sample> script;
    for (size_t i = 0; i < samples.size(); ++i)
        script.push_back(scripted::Timed(samples[i], LONGLONG(i) * 2048 * 16, LONGLONG(i + 1) * 2048 * 16));
    auto* source = new scripted::ScriptSource(&hr, mt, std::move(script), 2, 1 << 20);
    CComPtr<IBaseFilter> sourceRef(source);
    auto* psh = new CPSHackerTrans(&hr);
    CComPtr<IBaseFilter> pshRef(psh);
    auto* sink = new scripted::CaptureRenderer(&hr);
    CComPtr<IBaseFilter> sinkRef(sink);
    scripted::Graph graph;
    graph.Add(source, "Source");
    graph.Add(psh, "PSH");
    graph.Add(sink, "File writer");
    EXPECT_EQ(graph.Connect(source->Output(), scripted::PinOf(psh, PINDIR_INPUT)), S_OK);
    EXPECT_EQ(graph.Connect(scripted::PinOf(psh, PINDIR_OUTPUT), sink->Input()), S_OK);
    EXPECT_EQ(graph.RunToEnd(), EC_COMPLETE);
    graph.control->Stop();
    return sink->Samples();
}

Bytes Joined(const std::vector<scripted::Received>& samples)
{
    Bytes all;
    for (const auto& s : samples)
        all.insert(all.end(), s.data.begin(), s.data.end());
    return all;
}

// The marked first pack of a 720 x 576 stream, its extension's fields at patchAt.
Bytes MarkedPack(size_t* patchAt)
{
    const Bytes payload = Concat({SequenceHeader(720, 576), DisplayExtension(0xA0, 0x02, 0x00, 0x08), kPicture});
    const Bytes pack = Pack(payload, true);
    *patchAt = 14 + 6 + 8 + SequenceHeader(720, 576).size() + 8;
    return pack;
}

} // namespace

TEST(PSHackerTrans, DisplayBytesOfACodedSize)
{
    const std::array<uint8_t, 4> pal{0x0B, 0x42, 0x12, 0x00};
    const std::array<uint8_t, 4> hdv{0x16, 0x82, 0x21, 0xC0};
    EXPECT_EQ(CPSHackerTrans::DisplayBytes(720, 576), pal);
    EXPECT_EQ(CPSHackerTrans::DisplayBytes(1440, 1080), hdv);
}

TEST(PSHackerTransGraph, PatchesMarkedExtensionsAlsoAcrossTwoPackets)
{
    size_t first = 0;
    const Bytes marked = MarkedPack(&first);
    // An untimed packet that ends in an extension with two of its display bytes; the other two
    // open the next, timed packet.
    Bytes tail(200, 0x55);
    const Bytes split = DisplayExtension(0x11, 0x22, 0x33, 0x44);
    tail.insert(tail.end(), split.begin(), split.begin() + 10);
    const Bytes untimed = Pack(tail, false);
    const Bytes timed = Pack(Concat({Bytes(split.begin() + 10, split.end()), Bytes(100, 0x66)}), true);
    const Bytes stream = Concat({marked, untimed, timed});

    Bytes want = stream;
    want[first] = 0x0B, want[first + 1] = 0x42, want[first + 2] = 0x12, want[first + 3] = 0x00;
    const size_t untimedEnd = 2048 + 14 + 6 + 3 + tail.size();  // one past the untimed packet
    want[untimedEnd - 2] = 0x0B, want[untimedEnd - 1] = 0x42;
    const size_t timedPayload = 4096 + 14 + 6 + 8;
    want[timedPayload] = 0x12, want[timedPayload + 1] = 0x00;

    EXPECT_EQ(Joined(Pass({stream})), want) << "in one sample";
    EXPECT_EQ(Joined(Pass({marked, untimed, timed})), want) << "a pack a sample";
}

TEST(PSHackerTransGraph, LeavesStreamsWithoutTheMarkerAlone)
{
    const Bytes unmarked = Pack(Concat({SequenceHeader(720, 576), DisplayExtension(0x0C, 0x02, 0x00, 0x08), kPicture}), true);
    size_t at = 0;
    const Bytes marked = MarkedPack(&at);
    const Bytes later = Pack(Concat({DisplayExtension(0x0C, 0x02, 0x00, 0x08), kPicture}), true);
    const struct {
        const char* name;
        std::vector<Bytes> samples;
    } cases[] = {
        {"an extension without the marker", {unmarked, later}},
        {"a first sample without a whole pack", {Bytes(marked.begin(), marked.begin() + 2000), marked, later}},
        {"marked only in the second sample", {later, marked}},
    };
    for (const auto& c : cases) {
        Bytes all;
        for (const Bytes& s : c.samples)
            all.insert(all.end(), s.begin(), s.end());
        EXPECT_EQ(Joined(Pass(c.samples)), all) << c.name;
    }
}

TEST(PSHackerTransGraph, ARemainderShorterThanAPackPassesUntouched)
{
    size_t at = 0;
    const Bytes marked = MarkedPack(&at);
    const Bytes later = Pack(Concat({DisplayExtension(0x0C, 0x02, 0x00, 0x08), kPicture}), true);
    Bytes sample = Concat({marked, later, Bytes(later.begin(), later.begin() + 100)});
    const std::vector<scripted::Received> out = Pass({sample});
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].data.size(), 4096u + 100);
    EXPECT_TRUE(std::equal(out[0].data.end() - 100, out[0].data.end(), later.begin())) << "the last 100 bytes";
    EXPECT_EQ(out[0].data[2048 + 14 + 6 + 8 + 8], 0x0B) << "the whole second pack is patched";
}

TEST(PSHackerTransGraph, APacketLengthBeyondItsPackIsBoundedByThePack)
{
    size_t at = 0;
    const Bytes marked = MarkedPack(&at);
    // Packets that fill their packs and claim to run on far beyond; the untimed one ends in the
    // first nine bytes of an extension, so only its first display byte lies inside the pack.
    Bytes full(2048 - 14 - 6 - 3, 0x55);
    const Bytes ext = DisplayExtension(0x11, 0x22, 0x33, 0x44);
    std::copy(ext.begin(), ext.begin() + 9, full.end() - 9);
    const Bytes untimed = Pack(full, false, 0xFFFF);
    const Bytes timed = Pack(Bytes(2048 - 14 - 6 - 8, 0x00), true, 0xFFFF);
    const Bytes stream = Concat({marked, untimed, timed});
    Bytes want = stream;
    want[at] = 0x0B, want[at + 1] = 0x42, want[at + 2] = 0x12, want[at + 3] = 0x00;
    want[2048 + 2047] = 0x0B;
    want[4096 + 28] = 0x42, want[4096 + 29] = 0x12;  // the rest opens the next packet
    EXPECT_EQ(Joined(Pass({stream})), want);
    EXPECT_EQ(Joined(Pass({marked, untimed, timed})), want);
}

TEST(PSHackerTransGraph, AProgramStreamOfTheMpeg2MuxerPassesUnchanged)
{
    std::string error;
    const auto clip = fixtures::FfmpegClip({"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25:duration=1", "-f",
                                            "lavfi", "-i", "sine=frequency=440:duration=1", "-c:v", "mpeg2video",
                                            "-b:v", "6M", "-c:a", "mp2", "-f", "vob"},
                                           "mpg", &error);
    ASSERT_TRUE(clip) << error;
    const Bytes stream = fixtures::FileContents<Bytes>(*clip);
    ASSERT_GT(stream.size(), 4096u);
    std::vector<Bytes> samples;
    for (size_t at = 0; at < stream.size(); at += 2048 * 8)
        samples.emplace_back(stream.begin() + long(at), stream.begin() + long(std::min(stream.size(), at + 2048 * 8)));
    EXPECT_EQ(Joined(Pass(samples)), stream);
}
