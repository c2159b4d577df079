/*
 * Turns one table of options into declarations or tables by macro expansion; it produces nothing
 * until a caller passes a macro as X. Expansion has two stages: the list hands X a kind and its
 * arguments, and X can paste the kind onto the KOBU_OPTION_FIELDS_ prefix to get one F(type,
 * field, initial) call per member. Those helpers drop registry names, defaults and rules, so the
 * types must be known wherever members are made, but the rule names only where an expansion keeps
 * them. A new kind needs a helper of its own.
 */
#pragma once
// Every field of the option record, listed once. The record's members, the store's table of
// registry values and the tests' listing of the record are all made from this list, so an option
// is added by adding its line here (and, when a page shows it, to the page hand-over).
//
// KOBU_OPTION_VALUE_FIELDS(X) calls X(kind, ...) once per entry, the stored ones in the order the
// writer writes them:
//   X(Decoder, guidField, nameField, "guid value", "name value")  a decoder's class id and name
//   X(Int, field, "value", default[, rules])                      int32_t
//   X(Bool, field, "value", default[, rules])                     bool, set when the number is not 0
//   X(Bit0, field, "value")                                       bool from bit 0
//   X(Aspect, flagField, aspectField, "value")                    force flag and aspect in one number
//   X(Text, field, "value", "default")                            CString
//   X(Pair, widthField, heightField, "value")                     width and height in one number
//   X(Position, flagField, positionField, "value", default)       flag and position in one number
//   X(Table, field, "value")                                      the burn-in position table
//   X(Locale, field, "value")                                     uint32_t locale id
//   X(Unstored, type, field, initial)                             held for the session only
// Rules are calls on the store's entry (.Clamp, .Keep, .Apply, .ReadOnly), written out where the
// store's table is made. A stored field starts at zero until the store is read.

#define KOBU_OPTION_VALUE_FIELDS(X)                                                              \
    X(Decoder, Mpeg2Guid, Mpeg2Name, "Mpeg2Guid", "Mpeg2Name")                                   \
    X(Decoder, AvcVGuid, AvcVName, "AvcVGuid", "AvcVName")                                       \
    X(Decoder, HevcVGuid, HevcVName, "HevcVGuid", "HevcVName")                                   \
    X(Decoder, Mpeg4VGuid, Mpeg4VName, "Mpeg4VGuid", "Mpeg4VName")                               \
    X(Decoder, Ac3AGuid, Ac3AName, "Ac3AGuid", "Ac3AName")                                       \
    X(Decoder, AacAGuid, AacAName, "AacAGuid", "AacAName")                                       \
                                                                                                 \
    X(Int, DvDecoderRes, "DvDecoderRes", 0, .Keep(kAnyLow, 1, 0))                                \
    /* 1 dd/mm/yyyy, 2 mm/dd/yyyy, 3 yyyy-mm-dd; then 1 24-hour, 2 12-hour */                   \
    X(Int, DateFormat, "DateFormat", 0, .Apply(Rule::DateFormat))                                \
    X(Int, TimeFormat, "TimeFormat", 0, .Keep(1, 2, 1))                                          \
    X(Int, CentThresh, "CentThresh", 90, .Apply(Rule::Remainder100))                             \
    X(Int, DropNotn, "DropNotn", 0, .Keep(kAnyLow, 1, 0))                                        \
                                                                                                 \
    X(Bool, GPSFormat, "GPSFormat", 0)                                                           \
    X(Bool, GPSImp, "GPSImp", 0)                                                                 \
    X(Bool, FPFrame, "FPFrame", 0)                                                               \
    X(Int, DMode, "DMode", 0)                                                                    \
    X(Bool, RMWPos, "RMWPos", 0)                                                                 \
                                                                                                 \
    X(Int, ImgJpegQual, "ImgJpegQual", 70)                                                       \
    /* The DateSourceMode of each family. */                                                     \
    X(Int, MsDVAVI, "MsDVAVI", 0, .Apply(Rule::DateSource, 2))                                   \
    X(Int, MsDVMOV, "MsDVMOV", 0, .Apply(Rule::DateSource, 2))                                   \
    X(Int, MsM2PS, "MsM2PS", 0, .Apply(Rule::DateSource, 9))                                     \
    X(Int, MsHDV, "MsHDV", 0, .Apply(Rule::DateSource, 2))                                       \
    X(Int, MsMTS, "MsMTS", 0, .Apply(Rule::DateSource, 9))                                       \
    X(Int, MsMP4, "MsMP4", 0, .Apply(Rule::DateSource, 9))                                       \
                                                                                                 \
    X(Bool, MsTAdj, "MsTAdj", 0)                                                                 \
    X(Int, MsTAdjYe, "MsTAdjYe", 0)                                                              \
    X(Int, MsTAdjMo, "MsTAdjMo", 0)                                                              \
    X(Int, MsTAdjDa, "MsTAdjDa", 0)                                                              \
    X(Int, MsTAdjHo, "MsTAdjHo", 0)                                                              \
    X(Int, MsTAdjMi, "MsTAdjMi", 0)                                                              \
    X(Int, MsTAdjSe, "MsTAdjSe", 0)                                                              \
    X(Int, SceneDetect, "SceneDetect", 16)                                                       \
    X(Int, BurnRotT, "BurnRotT", 0, .Keep(0, 4, 0))                                              \
                                                                                                 \
    X(Table, BurnUPV, "BurnUPV")                                                                 \
    X(Int, BurnUFP, "BurnUFP", 1)                                                                \
    X(Int, BurnUFH, "BurnUFH", 50)                                                               \
    X(Text, BurnUFN, "BurnUFN", "Courier New")                                                   \
                                                                                                 \
    X(Int, BurnMode, "BurnMode", 0)                                                              \
    X(Int, BurnD, "BurnD", 5)                                                                    \
    X(Int, BurnDU, "BurnDU", 0)                                                                  \
    X(Int, BurnItem, "BurnItem", 0x19FF3)                                                        \
    X(Position, BurnCustTFlag, BurnCustT, "BurnCustT", 0x055A)                                   \
    X(Position, BurnLogoIFlag, BurnLogoI, "BurnLogoI", 0x054B)                                   \
    X(Int, BurnLogoH, "BurnLogoH", 100)                                                          \
    X(Int, BurnLogoTR, "BurnLogoTR", 0)                                                          \
    X(Text, BurnLogoPath, "BurnLogoPath", "")                                                    \
    X(Int, BurnPT, "BurnPT", 0)                                                                  \
    X(Bool, BurnTSNS, "BurnTSNS", 0)                                                             \
                                                                                                 \
    X(Int, BurnTB, "BurnTB", 90)                                                                 \
    X(Int, BurnOB, "BurnOB", 10)                                                                 \
    X(Int, BurnTR, "BurnTR", 0)                                                                  \
    X(Int, BurnOM, "BurnOM", 0)                                                                  \
    /* A BurnInOutputType. */                                                                    \
    X(Int, BurnFType, "BurnFType", BurnOutMp4H264, .Keep(0, 8, BurnOutMp4H264))                  \
    X(Int, BurnWmvQual, "BurnWmvQual", 24, .Clamp(0, 28))                                        \
    X(Bool, BurnWmvDeint, "BurnWmvDeint", 0)                                                     \
    X(Bool, BurnWmvResize, "BurnWmvResize", 0)                                                   \
    X(Pair, BurnWmvResizeW, BurnWmvResizeH, "BurnWmvResizeD")                                    \
    X(Bool, BurnWmvIA, "BurnWmvIA", 0)                                                           \
    X(Bool, BurnWmvUAD, "BurnWmvUAD", 0)                                                         \
                                                                                                 \
    X(Text, BurnCompName, "BurnCompName", "Uncompressed")                                        \
    X(Bool, BurnAviResize, "BurnAviResize", 0, .Apply(Rule::KnownSystem))                        \
    X(Pair, BurnAviResizeW, BurnAviResizeH, "BurnAviResizeD")                                    \
    X(Bool, BurnCR, "BurnCR", 0)                                                                 \
    X(Bool, BurnTBG, "BurnTBG", 0)                                                               \
    X(Bool, BurnIA, "BurnIA", 0)                                                                 \
    X(Bool, BurnUAD, "BurnUAD", 0)                                                               \
                                                                                                 \
    X(Int, BurnMp4H264Rate, "BurnMp4H264Rate", 93, .Clamp(10, 240))                              \
    X(Bool, BurnMp4H264Resize, "BurnMp4H264Resize", 0)                                           \
    X(Pair, BurnMp4H264ResizeW, BurnMp4H264ResizeH, "BurnMp4H264ResizeD")                        \
    X(Bool, BurnMp4H264IA, "BurnMp4H264IA", 0)                                                   \
    X(Bool, BurnMp4H264UAA, "BurnMp4H264UAA", 1)                                                 \
                                                                                                 \
    X(Int, BurnMp4Mpeg2Rate, "BurnMp4Mpeg2Rate", 93, .Clamp(10, 400))                            \
    X(Bool, BurnMp4Mpeg2Resize, "BurnMp4Mpeg2Resize", 0)                                         \
    X(Pair, BurnMp4Mpeg2ResizeW, BurnMp4Mpeg2ResizeH, "BurnMp4Mpeg2ResizeD")                     \
    X(Bool, BurnMp4Mpeg2IA, "BurnMp4Mpeg2IA", 0)                                                 \
    X(Bool, BurnMp4Mpeg2UAA, "BurnMp4Mpeg2UAA", 1)                                               \
                                                                                                 \
    X(Int, BurnMp4CfhdQual, "BurnMp4CfhdQual", 3, .Clamp(0, 5))                                  \
    X(Bool, BurnMp4CfhdResize, "BurnMp4CfhdResize", 0)                                           \
    X(Pair, BurnMp4CfhdResizeW, BurnMp4CfhdResizeH, "BurnMp4CfhdResizeD")                        \
    X(Bool, BurnMp4CfhdIA, "BurnMp4CfhdIA", 0)                                                   \
    X(Bool, BurnMp4CfhdUAA, "BurnMp4CfhdUAA", 1)                                                 \
                                                                                                 \
    X(Int, BurnAviCfhdQual, "BurnAviCfhdQual", 3, .Clamp(0, 5))                                  \
    X(Bool, BurnAviCfhdResize, "BurnAviCfhdResize", 0)                                           \
    X(Pair, BurnAviCfhdResizeW, BurnAviCfhdResizeH, "BurnAviCfhdResizeD")                        \
    X(Bool, BurnAviCfhdIA, "BurnAviCfhdIA", 0)                                                   \
    X(Bool, BurnAviCfhdUAD, "BurnAviCfhdUAD", 1)                                                 \
                                                                                                 \
    X(Int, BurnMpgRate, "BurnMpgRate", 93, .Clamp(10, 400))                                      \
    X(Bool, BurnMpgResize, "BurnMpgResize", 0)                                                   \
    X(Pair, BurnMpgResizeW, BurnMpgResizeH, "BurnMpgResizeD")                                    \
    X(Bool, BurnMpgIA, "BurnMpgIA", 0)                                                           \
    X(Int, BurnMpgDvdRate, "BurnMpgDvdRate", 93, .Clamp(10, 94))                                 \
    X(Bool, BurnMpgDvdIA, "BurnMpgDvdIA", 0)                                                     \
                                                                                                 \
    X(Locale, Lcid, "Lcid")                                                                      \
    X(Int, BurnCustI, "BurnCustI", 0)                                                            \
    X(Text, BurnCustRD, "BurnCustRD", "")                                                        \
    X(Text, BurnCustRT, "BurnCustRT", "")                                                        \
    X(Text, BurnCustTT, "BurnCustTT", "")                                                        \
                                                                                                 \
    /* 1 VMR-7, 2 VMR-9, 3 VMR-7 windowed, 4 VMR-9 windowed, 5 EVR */                            \
    X(Int, Renderer, "Renderer", 5, .Apply(Rule::Renderer))                                      \
    X(Bit0, RendererURR, "RendererURR")                                                          \
    /* Force the display aspect; the aspect is 1 for 4:3, 2 for 16:9. */                         \
    X(Aspect, RendererFDAR, RendererFDARAspect, "RendererFDAR")                                  \
                                                                                                 \
    X(Int, SplitSeq, "SplitSeq", 1)                                                              \
    X(Int, SplitTrig, "SplitTrig", 1)                                                            \
    X(Int, SplitTc, "SplitTc", 1)                                                                \
    X(Int, SplitTod, "SplitTod", 1)                                                              \
    X(Int, SplitDelay, "SplitDelay", 0)                                                          \
                                                                                                 \
    X(Int, CapSTrig, "CapSTrig", 0)                                                              \
    X(Int, CapSH, "CapSH", 1)                                                                    \
    X(Int, CapSM, "CapSM", 0)                                                                    \
    X(Int, CapSS, "CapSS", 0)                                                                    \
    X(Int, CapSNF, "CapSNF", 10)                                                                 \
    X(Int, CapAvi, "CapAvi", 0)                                                                  \
    X(Bool, CapSplit, "CapSplit", 1)                                                             \
    X(Bool, CapSlaveCam, "CapSlaveCam", 0)                                                       \
    X(Bool, CapCurTod, "CapCurTod", 0)                                                           \
                                                                                                 \
    X(Int, ExpOp, "ExpOp", 1)                                                                    \
    X(Int, ExpSubOp, "ExpSubOp", 0)                                                              \
    X(Bool, ExpH, "ExpH", 0)                                                                     \
                                                                                                 \
    /* Only read; the Save Image command writes "ImgTyp". */                                     \
    X(Int, GPSMap, "GPSMap", 1, .Keep(1, 1, 2).ReadOnly())                                       \
    X(Int, ImgTyp, "ImgTyp", 2, .Keep(1, 4, 2).ReadOnly())                                       \
                                                                                                 \
    /* The Modify Metadata page's values, these at every start. */                               \
    X(Unstored, bool, ModTcEnable, false)                                                        \
    X(Unstored, int32_t, ModTcMode, 2)                                                           \
    X(Unstored, int32_t, ModTcHours, 0)                                                          \
    X(Unstored, int32_t, ModTcMinutes, 0)                                                        \
    X(Unstored, int32_t, ModTcSeconds, 0)                                                        \
    X(Unstored, int32_t, ModTcFrames, 0)                                                         \
    X(Unstored, bool, ModDtEnable, false)                                                        \
    X(Unstored, int32_t, ModDtMode, 2)                                                           \
    X(Unstored, int32_t, ModDtYears, 0)                                                          \
    X(Unstored, int32_t, ModDtMonths, 0)                                                         \
    X(Unstored, int32_t, ModDtDays, 0)                                                           \
    X(Unstored, int32_t, ModDtHours, 0)                                                          \
    X(Unstored, int32_t, ModDtMinutes, 0)                                                        \
    X(Unstored, int32_t, ModDtSeconds, 0)                                                        \
    X(Unstored, bool, ModUbEnable, false)                                                        \
    X(Unstored, OptionUserBits, ModUb, {})                                                       \
    X(Unstored, bool, ModWideEnable, false)                                                      \
    X(Unstored, int32_t, ModWideFlag, 0) /* 0 16:9, 1 4:3 */                                     \
    X(Unstored, bool, ModNtscEnable, false)                                                      \
    X(Unstored, bool, ModNtscDropFrame, true)

// The fields an entry of the list holds, as F(type, field, initial) each.
#define KOBU_OPTION_FIELDS_Decoder(F, guid, name, ...) F(GUID, guid, {}) F(CString, name, {})
// The variable part swallows the registry name, the default and the optional rules, so entries
// with and without rules expand alike. X(Int, CentThresh, "CentThresh", 90,
// .Apply(Rule::Remainder100)) becomes F(int32_t, CentThresh, 0): the 90 belongs to the store's
// table and does not reach the member. Code that uses the record before the store has been read
// therefore sees 0, even where 0 lies outside the range a rule keeps, as with BurnMp4H264Rate,
// which is clamped to 10 to 240.
#define KOBU_OPTION_FIELDS_Int(F, field, ...) F(int32_t, field, 0)
// The member starts false even when the entry's default is 1: X(Bool, BurnMp4H264UAA,
// "BurnMp4H264UAA", 1) becomes F(bool, BurnMp4H264UAA, false), and the 1 only counts once the
// store is read. A bool also keeps less than the registry number does. A stored 2 and a stored 1
// both end up as true, so the original number cannot be recovered from the record. An option with
// more than two states needs the Int kind instead.
#define KOBU_OPTION_FIELDS_Bool(F, field, ...) F(bool, field, false)
// The member is the same as for Bool; the kind is separate because the number is converted
// differently. A stored 2 is true for Bool but false here, since its lowest bit is clear, while a
// stored 3 is true for both. Changing an entry from one kind to the other would still compile and
// would silently change how existing settings are read. The entry has no default argument, so the
// variable part takes just the registry name.
#define KOBU_OPTION_FIELDS_Bit0(F, field, ...) F(bool, field, false)
// One entry makes two members, because flag and aspect share a single registry number. X(Aspect,
// RendererFDAR, RendererFDARAspect, "RendererFDAR") becomes F(bool, RendererFDAR, false)
// F(int32_t, RendererFDARAspect, 0). Nothing separates the two calls, so F has to supply its own
// semicolon or comma. The aspect starts at 0, which is neither 1 (4:3) nor 2 (16:9), so it names
// no shape until the store has been read; the flag, being false by then, forces none.
#define KOBU_OPTION_FIELDS_Aspect(F, flag, aspect, ...) F(bool, flag, false) F(int32_t, aspect, 0)
// The braces start the string empty, and the entry's default text is dropped: X(Text, BurnUFN,
// "BurnUFN", "Courier New") becomes F(CString, BurnUFN, {}), so there is no font name before the
// store is read. An initial value travels through F as one macro argument. Empty braces pass
// unharmed, but the preprocessor does not treat braces as grouping, so an initial value such as
// {1, 2} would be split at its comma and give F one argument too many.
#define KOBU_OPTION_FIELDS_Text(F, field, ...) F(CString, field, {})
// Width comes first and height second, in the entry as in the expansion: X(Pair, BurnWmvResizeW,
// BurnWmvResizeH, "BurnWmvResizeD") becomes F(int32_t, BurnWmvResizeW, 0) F(int32_t,
// BurnWmvResizeH, 0). Both are plain int32_t, so the compiler would not notice a swapped pair. The
// entries give no default size, and the members start as 0 by 0. Whether a size is wanted is a
// separate Bool entry, here BurnWmvResize, so a size alone does not show that resizing is on.
#define KOBU_OPTION_FIELDS_Pair(F, width, height, ...) F(int32_t, width, 0) F(int32_t, height, 0)
// Has the shape of Aspect, but its entries also carry a default, which is dropped here with the
// registry name: X(Position, BurnCustTFlag, BurnCustT, "BurnCustT", 0x055A) becomes F(bool,
// BurnCustTFlag, false) F(int32_t, BurnCustT, 0). The registry value bears the name of the
// position member although it holds the flag as well. The position is an int32_t, yet
// PushLayerBurnSettings and LoadLayerBurnLogo narrow it to uint16_t, so just its low 16 bits reach
// a layer; 0x055A fits.
#define KOBU_OPTION_FIELDS_Position(F, flag, position, ...) F(bool, flag, false) F(int32_t, position, 0)
// The whole table is a single member, so one entry stands for all its positions and the list gives
// no defaults for them. PushLayerBurnSettings copies it with memcpy, taking the byte count from
// the layer's own array and not from this type. The table must therefore hold at least that many
// bytes, in the same element layout; a change to BurnInPositionTable has to be matched in the
// layer, because the compiler does not check the copy.
#define KOBU_OPTION_FIELDS_Table(F, field, ...) F(BurnInPositionTable, field, {})
// Unsigned, unlike Int, and without a default in the entry: X(Locale, Lcid, "Lcid") becomes
// F(uint32_t, Lcid, 0). PushLayerBurnSettings hands the number to the layer and marks the locale
// as set whatever it is, so a record that has not been read from the store would pass on 0 as if
// it had been chosen. Read the store before pushing settings to a layer.
#define KOBU_OPTION_FIELDS_Locale(F, field, ...) F(uint32_t, field, 0)
// Here the type and the initial value come from the entry, and the initial value is the real
// starting value, since no registry value replaces it. X(Unstored, int32_t, ModTcMode, 2) becomes
// F(int32_t, ModTcMode, 2), so the mode is 2 in a fresh record, and ModNtscDropFrame starts true.
// There is no variable part: an entry with a registry name or a rule added fails to compile. To
// make such an option persistent, change its kind and move its starting value to the default.
#define KOBU_OPTION_FIELDS_Unstored(F, type, field, initial) F(type, field, initial)
