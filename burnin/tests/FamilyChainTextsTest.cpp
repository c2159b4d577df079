// Each family's output chain where a component will not connect: the AVCHD, HDV and program-stream
// burners' own texts and results, with the chain's encoder, colour converter or MPEG audio decoder
// replaced by one that refuses.

#include "ChainTestBurner.h"
#include "RefusingFilter.h"

#include "burnin/M2TBurner.h"
#include "burnin/PSBurner.h"

#include "dshow/base/DspProperties.h"
#include "fixtures/Tools.h"
#include "writers/Mpeg4Mux.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <string>

using namespace chaintest;
using burnintest::CRefusingFilter;
using burnintest::Refuses;

namespace {

// The chain test burner whose maker codecs (or the colour converter) are the refusing stand-in.
class CRefusalBurner : public CChainTestBurner {
public:
    // One flag picks which creation hook is replaced: true swaps the colour converter and leaves
    // the maker filters real, false does the reverse. So each burner has one kind of component
    // that refuses, and a failed build can be put down to it.
    CRefusalBurner(const Recording& recording, bool converter, Refuses refuses)
        : CChainTestBurner(recording), m_converter(converter), m_refuses(refuses)
    {
    }

protected:
    // Other components, and the converter itself when m_converter is false, still come from the
    // base burner, so the rest of the chain is built as usual.
    HRESULT CreateComponent(REFCLSID clsid, REFGUID category, IBaseFilter** filter) override
    {
        if (m_converter && clsid == CLSID_CColorConvertDMO)
            return StandIn(clsid, filter);
        return CChainTestBurner::CreateComponent(clsid, category, filter);
    }
    HRESULT CreateMakerFilter(REFCLSID clsid, IBaseFilter** filter) override
    {
        return m_converter ? CChainTestBurner::CreateMakerFilter(clsid, filter) : StandIn(clsid, filter);
    }

private:
    HRESULT StandIn(REFCLSID clsid, IBaseFilter** filter)
    {
        HRESULT hr = S_OK;
        auto* standIn = new (std::nothrow) CRefusingFilter(clsid, m_refuses, &hr);
        if (!standIn)
            return E_OUTOFMEMORY;
        // COM out parameters carry a reference that the caller releases, so one is added before
        // the pointer is handed over.
        standIn->AddRef();
        *filter = standIn;
        return hr;
    }

    bool m_converter;
    Refuses m_refuses;
};

enum class Family { Avchd, Hdv, ProgramStream };

const char* Name(Family f) { return f == Family::Avchd ? "AVCHD" : f == Family::Hdv ? "HDV" : "program stream"; }

// AVCHD has no call of its own: default-constructed traits are the AVCHD chain, and the other two
// families take theirs from their burner classes. A new Family value would silently be tested as
// AVCHD until it gets a case here.
BurnInFamilyTraits TraitsOf(Family f)
{
    switch (f) {
    case Family::Hdv: return CM2TBurner::OutputChainTraits();
    case Family::ProgramStream: return CPSBurner::OutputChainTraits();
    default: return BurnInFamilyTraits{};
    }
}

// The name after the tab is spelled as in compressorName in Request(); change one and the other
// has to follow, because the whole text is compared.
const std::string kMp4Compressor =
    "Your selected Compressor filter does not support the input media type necessary for burning-in:\r\n\r\nName:\t"
    "CineForm\r\n\r\nPlease select another compression filter in the \"MP4 output settings\" of the menu "
    "Tools>Options>Burn-in>Output";

// One row is one build. The first five members after the label set the build up, the last three
// are what it must leave behind; point only goes into the failure message.
struct Refusal {
    const char* point;
    Family family;
    int32_t type;
    bool converter;  // the colour converter stands in (else the maker encoder)
    Refuses refuses;
    std::string text;
    // The exact code counts, not just failure: some refusals must come back as E_FAIL, others as
    // VFW_E_NO_ACCEPTABLE_TYPES.
    HRESULT hr;
    bool colourConv;  // the MP4 encoder got the "Color Conv" fallback
};

// Texts are matched character by character, so small differences between families are deliberate:
// HDV says "AVI Mux" where the others say "AVI mux". With BurnOutMpg and a converter refused by
// the multiplexer, AVCHD also differs in result, E_FAIL against VFW_E_NO_ACCEPTABLE_TYPES.
const Refusal kRefusals[] = {
    {"the maker encoder refuses the picture", Family::Avchd, BurnOutMp4H264, false, Refuses::Input,
     "Failed connection to Intel encoder input", E_FAIL, true},
    {"the maker encoder refuses the picture", Family::Hdv, BurnOutMp4H264, false, Refuses::Input,
     "Failed connection to Intel encoder input", E_FAIL, false},
    {"the maker encoder refuses the picture", Family::ProgramStream, BurnOutMp4H264, false, Refuses::Input,
     "Failed connection to Intel encoder input", E_FAIL, true},
    {"the maker MPEG-2 encoder refuses the picture", Family::Hdv, BurnOutMp4Mpeg2, false, Refuses::Input,
     "Failed connection to Intel encoder input", E_FAIL, false},
    {"the Cineform encoder refuses the picture", Family::Avchd, BurnOutMp4Cineform, false, Refuses::Input,
     kMp4Compressor, E_FAIL, true},
    {"the Cineform encoder refuses the picture", Family::Hdv, BurnOutMp4Cineform, false, Refuses::Input,
     kMp4Compressor, E_FAIL, false},
    {"the Cineform encoder refuses the picture", Family::ProgramStream, BurnOutMp4Cineform, false, Refuses::Input,
     kMp4Compressor, E_FAIL, true},
    {"the compressor cannot reach the AVI multiplexer", Family::Avchd, BurnOutAviCineform, false, Refuses::Output,
     "Could not connect compressor to AVI mux", VFW_E_NO_ACCEPTABLE_TYPES, false},
    {"the compressor cannot reach the AVI multiplexer", Family::Hdv, BurnOutAviCineform, false, Refuses::Output,
     "Could not connect compressor to AVI Mux", VFW_E_NO_ACCEPTABLE_TYPES, false},
    {"the compressor cannot reach the AVI multiplexer", Family::ProgramStream, BurnOutAviCineform, false,
     Refuses::Output, "Could not connect compressor to AVI mux", VFW_E_NO_ACCEPTABLE_TYPES, false},
    {"the compressor cannot reach the MP4 multiplexer", Family::Hdv, BurnOutMp4Cineform, false, Refuses::Output,
     "Could not connect compressor to MP4 mux", VFW_E_NO_ACCEPTABLE_TYPES, false},
    {"the colour converter refuses the picture", Family::Avchd, BurnOutMpg, true, Refuses::Input,
     "Could not connect to color converter", VFW_E_NO_ACCEPTABLE_TYPES, false},
    {"the colour converter refuses the picture", Family::Hdv, BurnOutMpgDvd, true, Refuses::Input,
     "Could not connect to color converter", VFW_E_NO_ACCEPTABLE_TYPES, false},
    {"the colour converter refuses the picture", Family::ProgramStream, BurnOutMpg, true, Refuses::Input,
     "Could not connect to color converter", VFW_E_NO_ACCEPTABLE_TYPES, false},
    {"the multiplexer refuses the colour converter", Family::Avchd, BurnOutMpg, true, Refuses::Output,
     "The MPEG-2 multiplexer will not accept the media type of the source video", E_FAIL, false},
    {"the multiplexer refuses the colour converter", Family::Hdv, BurnOutMpg, true, Refuses::Output,
     "Could not connect from color converter", VFW_E_NO_ACCEPTABLE_TYPES, false},
    {"the multiplexer refuses the colour converter", Family::Hdv, BurnOutMpgDvd, true, Refuses::Output,
     "Could not connect from color converter", VFW_E_NO_ACCEPTABLE_TYPES, false},
    {"the multiplexer refuses the colour converter", Family::ProgramStream, BurnOutMpg, true, Refuses::Output,
     "Could not connect from color converter", VFW_E_NO_ACCEPTABLE_TYPES, false},
};

// The scratch name keeps the output of each test in its own folder. Sound is not asked for here; a
// test that needs it sets includeAudio on the returned request.
BurnInBuildRequest Request(int32_t type, const char* scratch)
{
    BurnInBuildRequest request;
    request.inputPath = "chain";
    request.outputPath = (fixtures::ScratchDir(scratch) / "out").string();
    request.outputType = type;
    request.decoders = {{GUID_NULL, "Chain Test Decoder"}};
    request.compressorName = "CineForm";
    return request;
}

// Compares whole names, so a filter whose name merely contains the text does not count.
bool Has(const std::vector<std::string>& names, const char* name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(FamilyChainTexts, EachFamilySaysWhereItsOutputChainWasRefused)
{
    for (const Refusal& r : kRefusals) {
        const std::string label = std::string(Name(r.family)) + ", type " + std::to_string(r.type) + ": " + r.point;
        // A new burner for every row keeps filters and error text of one refusal from showing up
        // in the next.
        CRefusalBurner burner(Recording{}, r.converter, r.refuses);
        // The traits decide how the chain is put together, so they have to be in place before
        // BuildGraph runs.
        burner.Traits() = TraitsOf(r.family);
        EXPECT_EQ(burner.BuildGraph(Request(r.type, "family-chain-texts")), r.hr) << label;
        EXPECT_EQ(burner.GetErrorText(), r.text) << label;
        EXPECT_EQ(Has(burner.FilterNames(), "Color Conv"), r.colourConv) << label;
        EXPECT_FALSE(burner.m_bBuilt) << label;
    }
}

// The HDV and program-stream sound is MPEG audio through the MPEG audio decoder: PCM offered to it
// is refused, and each family says so in its words.
TEST(FamilyChainTexts, TheMpegAudioDecodersRefusalIsSaidInTheFamilysWords)
{
    const struct {
        Family family;
        const char* text;
    } cases[] = {
        {Family::Hdv, "Could not connect to audio decoder"},
        {Family::ProgramStream, "Could not connect to MPEG audio decoder"},
    };
    for (const auto& c : cases) {
        Recording recording;
        recording.audio = Audio::Stereo;
        CChainTestBurner burner(recording);
        burner.Traits() = TraitsOf(c.family);
        // Set after the family's traits, since assigning those replaces the whole structure and
        // would undo it. Both families are thereby sent through the MPEG audio decoder, whatever
        // their own traits hold.
        burner.Traits().audioRoad = BurnInAudioRoad::MpegAudioDecoder;
        BurnInBuildRequest request = Request(BurnOutAvi, "family-chain-audio");
        request.includeAudio = true;
        // Any failure code will do here; what is pinned down is the text, which differs between
        // the two families by the word "MPEG".
        EXPECT_TRUE(FAILED(burner.BuildGraph(request))) << Name(c.family);
        EXPECT_EQ(burner.GetErrorText(), c.text) << Name(c.family);
    }
}

// The HDV layer turns the picture itself: its MP4 multiplexer is never told a rotation.
TEST(FamilyChainTexts, OnlyTheHdvBurnerKeepsTheRotationFromTheMp4Multiplexer)
{
    // The same m_nRotation goes into all three builds, so the differing degrees can come only from
    // the traits.
    const struct {
        Family family;
        int degrees;
    } cases[] = {{Family::Avchd, 90}, {Family::Hdv, 0}, {Family::ProgramStream, 90}};
    for (const auto& c : cases) {
        CChainTestBurner burner(Recording{});
        burner.Traits() = TraitsOf(c.family);
        burner.m_nRotation = 2;
        // Asserted rather than expected, because the multiplexer is looked up in the finished
        // graph next.
        ASSERT_EQ(burner.BuildGraph(Request(BurnOutMp4H264, "family-chain-rotation")), S_OK) << Name(c.family);
        IBaseFilter* mux = burner.FindChainFilter("MP4 Mux");
        ASSERT_NE(mux, nullptr) << Name(c.family);
        // The cast is not checked at run time: the filter found under the name "MP4 Mux" has to be
        // an Mpeg4Mux, or the call to Rotation() is undefined.
        EXPECT_EQ(static_cast<Mpeg4MuxNamespace::Mpeg4Mux*>(mux)->Rotation(), c.degrees) << Name(c.family);
    }
}

} // namespace
