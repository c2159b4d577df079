#pragma once
// The option values a burn-in job carries, in one table: the word of the job block, the main
// program's option that fills it (what the burn-in draws from the burn-in settings built from the
// options, the rest from the option record), and what the burn-in program's burner makes of it.
// CBurnInJob fills the block through the option column, the burn-in program's drivers set their
// burner through the burner column. Each column is a generic lambda that only its own side calls, so
// the main program never sees the burner and the burn-in program never sees the option record.

#include "core/base/BurnInBlocks.h"
#include "core/base/BurnInSettings.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

// A mapped job block as the burn-in program reads it, with what its kind's family description says
// of the job's recordings (the burn-in program fills that in; a kind it does not know has none).
struct BurnInJobView {
    const BurnInJobBlock& block;
    size_t size;  // of the mapping
    // The option word that holds their date source ("MsHDV"); their dates' year has two digits; they
    // may carry a GPS track.
    const char* dateSourceOption = nullptr;
    bool twoDigitYear = false;
    bool carriesGps = false;

    int32_t Kind() const { return block.jobKind; }
    // One string of the string area; empty when it lies outside the mapping.
    std::string String(int index) const;
};

// What fills a job block: the option record and the burn-in settings built from it.
template <class Options>
struct BurnInJobSource {
    const Options& options;
    const BurnInSettings& settings;
};

// One value: the word, the option that fills it, and the burner's setting.
template <class Word, class Option, class Burner>
struct BurnInJobValue {
    Word BurnInJobBlock::*word;
    Option option;  // (const BurnInJobSource&) -> what the word holds
    Burner burner;  // (CBurner&, the word[, const BurnInJobView&])
};
// Spelled out for compilers that deduce no aggregate's arguments (clang before 17, the fuzz build's).
template <class Word, class Option, class Burner>
BurnInJobValue(Word BurnInJobBlock::*, Option, Burner) -> BurnInJobValue<Word, Option, Burner>;

// A word no setting takes: the burn-in program does not use it.
inline constexpr auto kJobWordUnused = [](auto&, const auto&) {};
// A word the driver's own steps take: the logo, the build's output type, audio and decoders.
inline constexpr auto kJobWordForTheDriver = [](auto&, const auto&) {};
// A word the next value's setter takes with its own.
inline constexpr auto kJobWordWithTheNext = [](auto&, const auto&) {};

// A setting that only the jobs whose recordings have the fact take.
constexpr auto OnlyWhereJob(bool BurnInJobView::*fact, auto set)
{
    return [=](auto& b, const auto& v, const BurnInJobView& job) {
        if (job.*fact)
            set(b, v);
    };
}
// A date source word that only the jobs whose recordings take their date source from it take.
constexpr auto OnlyForDateSource(std::string_view option, auto set)
{
    return [=](auto& b, const auto& v, const BurnInJobView& job) {
        if (job.dateSourceOption && job.dateSourceOption == option)
            set(b, v);
    };
}

// Grey level 0 to 235 of a brightness in percent.
constexpr int32_t BurnInLevel(int32_t percent) { return std::clamp(percent * 235 / 100, 0, 235); }

constexpr BurnInSizeWords BurnInSize(bool resize, int32_t width, int32_t height)
{
    return BurnInSizeWords{resize ? 1 : 0, width, height};
}

// The word and the option of the same name; the word and its burn-in setting; a size's words and
// its flag and pair of options.
#define KOBU_JOB_OPTION(name) &J::name, [](const auto& s) { return s.options.name; }
#define KOBU_JOB_SETTING(word, setting) &J::word, [](const auto& s) { return s.settings.setting; }
#define KOBU_JOB_DATE_SOURCE(name) KOBU_JOB_OPTION(name), OnlyForDateSource(#name, dateSource)
#define KOBU_JOB_SIZE(word, resize) \
    &J::word, [](const auto& s) { return BurnInSize(s.options.resize, s.options.resize##W, s.options.resize##H); }

// Every value, in the order of the block.
constexpr auto MakeBurnInJobValues()
{
    using J = BurnInJobBlock;
    const auto dateSource = [](auto& b, int32_t v) { b.m_nDateSourceMode = v; };
    return std::tuple{
        BurnInJobValue{KOBU_JOB_OPTION(DvDecoderRes), kJobWordUnused},
        BurnInJobValue{&J::decoderClsid,
                       [](const auto& s) {
                           const auto& o = s.options;
                           return std::array{o.Mpeg2Guid, o.AvcVGuid, o.HevcVGuid,
                                             o.Mpeg4VGuid, o.Ac3AGuid, o.AacAGuid};
                       },
                       kJobWordForTheDriver},
        BurnInJobValue{KOBU_JOB_SETTING(DateFormat, dateFormat), [](auto& b, int32_t v) { b.m_nDateFormat = v; }},
        BurnInJobValue{KOBU_JOB_SETTING(TimeFormat, timeFormat), [](auto& b, int32_t v) { b.m_nTimeFormat = v; }},
        BurnInJobValue{KOBU_JOB_SETTING(CentThresh, centuryPivot),
                       OnlyWhereJob(&BurnInJobView::twoDigitYear, [](auto& b, int32_t v) { b.m_nCenturyThreshold = v; })},
        BurnInJobValue{KOBU_JOB_SETTING(DropNotn, dropNotation), [](auto& b, int32_t v) { b.m_nTimeCodeNotation = v; }},
        BurnInJobValue{KOBU_JOB_SETTING(FPFrame, framePosition), [](auto& b, int32_t v) { b.m_bFramePosition = v != 0; }},
        BurnInJobValue{KOBU_JOB_SETTING(GPSFormat, gpsDecimal),
                       OnlyWhereJob(&BurnInJobView::carriesGps, [](auto& b, int32_t v) { b.m_bGpsFormat = v != 0; })},
        BurnInJobValue{KOBU_JOB_SETTING(GPSImp, gpsImperial),
                       OnlyWhereJob(&BurnInJobView::carriesGps, [](auto& b, int32_t v) { b.m_bGpsUnits = v != 0; })},
        BurnInJobValue{KOBU_JOB_OPTION(GPSMap), kJobWordUnused},
        BurnInJobValue{KOBU_JOB_OPTION(ImgJpegQual), kJobWordUnused},
        BurnInJobValue{KOBU_JOB_OPTION(ImgTyp), kJobWordUnused},
        BurnInJobValue{KOBU_JOB_OPTION(MsDVAVI), kJobWordUnused},
        BurnInJobValue{KOBU_JOB_OPTION(MsDVMOV), kJobWordUnused},
        BurnInJobValue{KOBU_JOB_DATE_SOURCE(MsM2PS)},
        BurnInJobValue{KOBU_JOB_DATE_SOURCE(MsHDV)},
        BurnInJobValue{KOBU_JOB_DATE_SOURCE(MsMTS)},
        BurnInJobValue{KOBU_JOB_DATE_SOURCE(MsMP4)},
        BurnInJobValue{KOBU_JOB_SETTING(MsTAdj, adjustTime), [](auto& b, int32_t v) { b.m_bAdjust = v != 0; }},
        BurnInJobValue{KOBU_JOB_SETTING(MsTAdjOffsets, adjustBy),
                       [](auto& b, const int32_t (&v)[6]) { std::copy(v, v + 6, b.m_adjust); }},
        BurnInJobValue{KOBU_JOB_OPTION(SceneDetect), kJobWordUnused},
        // The caller's own mask, when it gives one, takes BurnItem's place.
        BurnInJobValue{&J::itemMask,
                       [](const auto& s) { return s.settings.items != 0 ? s.settings.items : s.options.BurnItem; },
                       [](auto& b, int32_t v) { b.m_nItemMask = v; }},
        BurnInJobValue{KOBU_JOB_SETTING(BurnTSNS, fourThree), [](auto& b, int32_t v) { b.m_bTextModeFlag = v != 0; }},
        BurnInJobValue{KOBU_JOB_SETTING(BurnMode, displayMode), [](auto& b, int32_t v) { b.m_bDisplayDuration = v != 0; }},
        BurnInJobValue{KOBU_JOB_SETTING(BurnD, displayCount), [](auto& b, int32_t v) { b.m_nDisplayCount = std::min(v, 999); }},
        BurnInJobValue{KOBU_JOB_SETTING(BurnDU, displayInFrames), [](auto& b, int32_t v) { b.m_bDisplayInFrames = v != 0; }},
        BurnInJobValue{KOBU_JOB_SETTING(BurnTB, textLevel), [](auto& b, int32_t v) { b.m_nTextLevel = BurnInLevel(v); }},
        BurnInJobValue{KOBU_JOB_SETTING(BurnOB, backgroundLevel), [](auto& b, int32_t v) { b.m_nBackgroundLevel = BurnInLevel(v); }},
        BurnInJobValue{KOBU_JOB_SETTING(BurnTR, transparency), [](auto& b, int32_t v) { b.m_nTransparency = v; }},
        BurnInJobValue{KOBU_JOB_SETTING(BurnOM, backgroundMode), [](auto& b, int32_t v) { b.m_bBackgroundBox = v == 1; }},
        BurnInJobValue{KOBU_JOB_SETTING(BurnPT, layout), [](auto& b, int32_t v) { b.m_nTextMode = v; }},
        // The burner keeps pointing into the mapped block.
        BurnInJobValue{KOBU_JOB_SETTING(BurnUPV, positions), [](auto& b, const uint8_t (&v)[64]) { b.m_pPositionTable = v; }},
        BurnInJobValue{KOBU_JOB_SETTING(BurnRotT, rotation), [](auto& b, int32_t v) { b.m_nRotation = v; }},
        BurnInJobValue{KOBU_JOB_SETTING(BurnUFH, fontHeight), kJobWordWithTheNext},
        BurnInJobValue{KOBU_JOB_SETTING(BurnUFP, fontStyle),
                       [](auto& b, int32_t v, const BurnInJobView& job) {
                           b.SetFont(job.String(kJobStringFontFace), job.block.BurnUFH, v);
                       }},
        BurnInJobValue{KOBU_JOB_SETTING(Lcid, locale),
                       [](auto& b, uint32_t v) {
                           b.m_lcid = v;
                           b.m_bLcidSet = true;
                       }},
        BurnInJobValue{KOBU_JOB_SETTING(BurnCustI, customFormats),
                       [](auto& b, int32_t v, const BurnInJobView& job) {
                           if (v & 1)
                               b.SetDateFormat(job.String(kJobStringDateFormat));
                           if (v & 2)
                               b.SetTimeFormat(job.String(kJobStringTimeFormat));
                       }},
        BurnInJobValue{KOBU_JOB_SETTING(customTextOn, customTextOn), kJobWordWithTheNext},
        BurnInJobValue{KOBU_JOB_SETTING(customTextPosition, customTextPosition),
                       [](auto& b, int32_t v, const BurnInJobView& job) {
                           b.SetCustomText(job.block.customTextOn != 0, v, job.String(kJobStringCustomText));
                       }},
        BurnInJobValue{KOBU_JOB_SETTING(logoOn, logoOn), kJobWordForTheDriver},
        BurnInJobValue{KOBU_JOB_SETTING(logoPosition, logoPosition), kJobWordForTheDriver},
        BurnInJobValue{KOBU_JOB_SETTING(BurnLogoH, logoHeight), kJobWordForTheDriver},
        BurnInJobValue{KOBU_JOB_SETTING(BurnLogoTR, logoTransparency), kJobWordForTheDriver},
        BurnInJobValue{KOBU_JOB_OPTION(BurnFType), kJobWordForTheDriver},
        BurnInJobValue{KOBU_JOB_OPTION(BurnWmvQual), [](auto& b, int32_t v) { b.m_nWmvQuality = v; }},
        BurnInJobValue{KOBU_JOB_OPTION(BurnWmvDeint), [](auto& b, int32_t v) { b.m_bWmvDeinterlace = v != 0; }},
        BurnInJobValue{KOBU_JOB_SIZE(wmvSize, BurnWmvResize),
                       [](auto& b, const auto& v) { b.SetWmvOutputSize(v.resize != 0, v.width, v.height); }},
        BurnInJobValue{KOBU_JOB_OPTION(BurnWmvIA), kJobWordForTheDriver},
        BurnInJobValue{KOBU_JOB_OPTION(BurnWmvUAD), kJobWordForTheDriver},
        BurnInJobValue{KOBU_JOB_SIZE(aviSize, BurnAviResize),
                       [](auto& b, const auto& v) { b.SetAviOutputSize(v.resize != 0, v.width, v.height); }},
        BurnInJobValue{KOBU_JOB_OPTION(BurnTBG), kJobWordUnused},
        BurnInJobValue{KOBU_JOB_OPTION(BurnCR), kJobWordUnused},
        BurnInJobValue{KOBU_JOB_OPTION(BurnIA), kJobWordForTheDriver},
        BurnInJobValue{KOBU_JOB_OPTION(BurnUAD), kJobWordForTheDriver},
        BurnInJobValue{KOBU_JOB_OPTION(BurnMpgRate), [](auto& b, uint32_t v) { b.SetMpgBitrate(v); }},
        BurnInJobValue{KOBU_JOB_SIZE(mpgSize, BurnMpgResize),
                       [](auto& b, const auto& v) { b.SetMpgOutputSize(v.resize != 0, v.width, v.height); }},
        BurnInJobValue{KOBU_JOB_OPTION(BurnMpgIA), kJobWordForTheDriver},
        BurnInJobValue{KOBU_JOB_OPTION(BurnMpgDvdRate), [](auto& b, uint32_t v) { b.SetDvdBitrate(v); }},
        BurnInJobValue{KOBU_JOB_OPTION(BurnMpgDvdIA), kJobWordForTheDriver},
        BurnInJobValue{KOBU_JOB_OPTION(BurnMp4H264Rate), [](auto& b, uint32_t v) { b.SetMp4AvcBitrate(v); }},
        BurnInJobValue{KOBU_JOB_SIZE(mp4AvcSize, BurnMp4H264Resize),
                       [](auto& b, const auto& v) { b.SetMp4AvcOutputSize(v.resize != 0, v.width, v.height); }},
        BurnInJobValue{KOBU_JOB_OPTION(BurnMp4H264IA), kJobWordForTheDriver},
        BurnInJobValue{KOBU_JOB_OPTION(BurnMp4H264UAA), kJobWordForTheDriver},
        BurnInJobValue{KOBU_JOB_OPTION(BurnMp4Mpeg2Rate), [](auto& b, uint32_t v) { b.SetMp4Mpeg2Bitrate(v); }},
        BurnInJobValue{KOBU_JOB_SIZE(mp4Mpeg2Size, BurnMp4Mpeg2Resize),
                       [](auto& b, const auto& v) { b.SetMp4Mpeg2OutputSize(v.resize != 0, v.width, v.height); }},
        BurnInJobValue{KOBU_JOB_OPTION(BurnMp4Mpeg2IA), kJobWordForTheDriver},
        BurnInJobValue{KOBU_JOB_OPTION(BurnMp4Mpeg2UAA), kJobWordForTheDriver},
        // The Cineform encoders always get quality 3.
        BurnInJobValue{KOBU_JOB_OPTION(BurnMp4CfhdQual), kJobWordUnused},
        BurnInJobValue{KOBU_JOB_SIZE(mp4CfhdSize, BurnMp4CfhdResize),
                       [](auto& b, const auto& v) { b.SetMp4CineformOutputSize(v.resize != 0, v.width, v.height); }},
        BurnInJobValue{KOBU_JOB_OPTION(BurnMp4CfhdIA), kJobWordForTheDriver},
        BurnInJobValue{KOBU_JOB_OPTION(BurnMp4CfhdUAA), kJobWordForTheDriver},
        BurnInJobValue{KOBU_JOB_OPTION(BurnAviCfhdQual), kJobWordUnused},
        BurnInJobValue{KOBU_JOB_SIZE(aviCfhdSize, BurnAviCfhdResize),
                       [](auto& b, const auto& v) { b.SetAviCineformOutputSize(v.resize != 0, v.width, v.height); }},
        BurnInJobValue{KOBU_JOB_OPTION(BurnAviCfhdIA), kJobWordForTheDriver},
        BurnInJobValue{KOBU_JOB_OPTION(BurnAviCfhdUAD), kJobWordForTheDriver},
    };
}

#undef KOBU_JOB_OPTION
#undef KOBU_JOB_SETTING
#undef KOBU_JOB_DATE_SOURCE
#undef KOBU_JOB_SIZE

inline constexpr auto kBurnInJobValues = MakeBurnInJobValues();

template <class F>
constexpr void ForEachBurnInJobValue(F&& f)
{
    std::apply([&](const auto&... value) { (f(value), ...); }, kBurnInJobValues);
}

// Fills every word of the table from the options and the burn-in settings built from them (the
// main program's side).
template <class Options>
void FillBurnInJobValues(BurnInJobBlock& block, const Options& options, const BurnInSettings& settings)
{
    const BurnInJobSource<Options> source{options, settings};
    ForEachBurnInJobValue([&](const auto& value) {
        auto& word = block.*value.word;
        const auto v = value.option(source);
        using Word = std::remove_reference_t<decltype(word)>;
        if constexpr (std::is_array_v<Word>) {
            static_assert(std::extent_v<Word> == std::tuple_size_v<decltype(v)>);
            std::copy(std::begin(v), std::end(v), std::begin(word));
        } else {
            word = static_cast<Word>(v);
        }
    });
}

// Gives the burner every setting of the table (the burn-in program's side).
template <class Burner>
void ApplyBurnInJobValues(Burner& burner, const BurnInJobView& job)
{
    ForEachBurnInJobValue([&](const auto& value) {
        const auto& word = job.block.*value.word;
        if constexpr (std::is_invocable_v<decltype(value.burner), Burner&, decltype(word), const BurnInJobView&>)
            value.burner(burner, word, job);
        else
            value.burner(burner, word);
    });
}
