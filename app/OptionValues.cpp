/*
 * Loads the program's options from the application's profile section into a COptionValues and
 * writes them back. Reader and Writer wrap the MFC profile calls and hold the packed forms: a flag
 * with a position in one word, a width with a height in another, and a decoder as GUID text plus a
 * name. Their methods come in pairs, so a change to one side's packing must be made on the other
 * too. Range checks and fallbacks are applied on reading, while saving stores the values as they
 * stand. Without an application object, reads give defaults and writes do nothing.
 */
#include "app/OptionValues.h"

#include "com/ObjBase.h"
#include "win32/Locale.h"
#include "win32/Profile.h"

#include <algorithm>
#include <memory>
#include <vector>

// Used whole when no table is stored, and in part by PositionTable to fill in bytes that a stored
// table lacks.
const BurnInPositionTable kDefaultBurnInPositions{5,  20, 5,  15, 5,  10, 24, 10, 35, 20, 35, 15, 59, 20, 59, 15,
                                                  83, 15, 71, 20, 59, 10, 0,  0,  83, 20, 71, 10, 71, 15, 83, 10,
                                                  0,  0,  0,  0,  0,  0,  35, 35, 35, 30, 35, 25, 71, 35, 71, 30,
                                                  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};

namespace {

// Stands in for the decoder's name when no name is stored or the stored GUID text cannot be
// parsed.
constexpr char kNotSelected[] = "Not selected";
constexpr char kNoDecoder[] = "{00000000-0000-0000-0000-000000000000}";

// Bytes of the position table that a table stored before they existed leaves at zero.
constexpr size_t kLateItemsFirst = 38;
// One past the last such byte, so the group is the ten bytes 38 to 47.
constexpr size_t kLateItemsEnd = 48;

// Typed reads from the options section, each with the default to use for a missing entry.
class Reader {
public:
    explicit Reader(CWinApp* app) : m_app(app) {}

    // The profile call returns an unsigned number; the cast brings a stored negative back, so
    // 0xFFFFFFFF reads as -1.
    int32_t Int(const char* entry, int32_t def)
    {
        return m_app ? static_cast<int32_t>(m_app->GetProfileInt(kOptionsSection, entry, def)) : def;
    }
    bool Bool(const char* entry, int32_t def) { return Int(entry, def) != 0; }
    CString String(const char* entry, const char* def)
    {
        return m_app ? m_app->GetProfileString(kOptionsSection, entry, def) : CString(def);
    }
    // The stored bytes, or false when there are none.
    bool Binary(const char* entry, std::vector<BYTE>& bytes)
    {
        LPBYTE data = nullptr;
        UINT size = 0;
        if (!m_app || !m_app->GetProfileBinary(kOptionsSection, entry, &data, &size))
            return false;
        // MFC allocates this buffer with new[] and leaves it to the caller, so it is owned at once
        // and freed even if the copy throws.
        std::unique_ptr<BYTE[]> owned(data);
        bytes.assign(data, data + size);
        return true;
    }

    void Decoder(const char* guidEntry, const char* nameEntry, GUID& guid, CString& name)
    {
        // The default is well-formed GUID text, so a missing entry parses and goes on to the name.
        // Only unparsable text takes the failure branch, which resets GUID and name together so
        // that they never disagree.
        const CString text = String(guidEntry, kNoDecoder);
        if (FAILED(CLSIDFromString(text.GetString(), &guid))) {
            guid = GUID_NULL;
            name = kNotSelected;
            return;
        }
        name = String(nameEntry, kNotSelected);
    }

    // A position word: the flag in bit 16, the position in bits 0 to 15.
    void Position(const char* entry, int32_t def, bool& flag, int32_t& position)
    {
        // Unsigned, so that the shift brings in no sign bits. For example 0x1055A gives a set flag
        // and position 0x055A.
        const uint32_t v = static_cast<uint32_t>(Int(entry, def));
        flag = (v >> 16) & 1;
        position = static_cast<int32_t>(v & 0xFFFF);
    }

    // A width and height pair, each kept between 16 and the HD size.
    void Size(const char* entry, int32_t& width, int32_t& height)
    {
        // The width is in the high word and the height in the low one; a missing entry gives 720 x
        // 480. The two are clamped separately, so a stored 4000 x 500 becomes 1920 x 500 and the
        // proportions are not kept.
        const uint32_t v = static_cast<uint32_t>(Int(entry, (720 << 16) | 480));
        uint32_t w = (v >> 16) & 0xFFFF, h = v & 0xFFFF;
        w = std::clamp<uint32_t>(w, 16, 1920);
        h = std::clamp<uint32_t>(h, 16, 1080);
        width = static_cast<int32_t>(w);
        height = static_cast<int32_t>(h);
    }

private:
    // Not owned; may be null, and the methods test it before use.
    CWinApp* m_app;
};

// The storing side of Reader. Results of the profile calls are not passed on, so a caller does not
// learn of a failed write.
class Writer {
public:
    explicit Writer(CWinApp* app) : m_app(app) {}

    void Int(const char* entry, int32_t value)
    {
        if (m_app)
            m_app->WriteProfileInt(kOptionsSection, entry, value);
    }
    void Bool(const char* entry, bool value) { Int(entry, value ? 1 : 0); }
    void String(const char* entry, const CString& value)
    {
        if (m_app)
            m_app->WriteProfileString(kOptionsSection, entry, value.GetString());
    }
    void Decoder(const char* guidEntry, const char* nameEntry, const GUID& guid, const CString& name)
    {
        // GUID text takes 38 characters and a terminator, so 64 is ample.
        char text[64] = {};
        StringFromGUID2(guid, text, static_cast<int>(sizeof text));
        String(guidEntry, text);
        String(nameEntry, name);
    }
    void Position(const char* entry, bool flag, int32_t position)
    {
        // The mask keeps a position from spilling into the flag at bit 16: a set flag and 0x055A
        // give 0x1055A.
        Int(entry, static_cast<int32_t>((flag ? 0x10000u : 0u) | (static_cast<uint32_t>(position) & 0xFFFF)));
    }
    void Size(const char* entry, int32_t width, int32_t height)
    {
        // 1920 x 1080 is stored as 0x07800438. Only the height is masked, as the shift already
        // drops the width's upper bits.
        Int(entry, static_cast<int32_t>((static_cast<uint32_t>(width) << 16) | (static_cast<uint32_t>(height) & 0xFFFF)));
    }
    void Binary(const char* entry, const BurnInPositionTable& table)
    {
        // The profile call wants a pointer to writable bytes, which a const table cannot give.
        BurnInPositionTable copy = table;
        if (m_app)
            m_app->WriteProfileBinary(kOptionsSection, entry, copy.data(), static_cast<UINT>(copy.size()));
    }

private:
    CWinApp* m_app;
};

// Only 1 to 5 name a renderer; the kind of a missing value stands in for any other number.
int32_t RendererFallback(int32_t renderer, int32_t renderers)
{
    // Out-of-range numbers become 5 first, so that they go through the same availability tests as
    // a stored 5.
    if (renderer < 1 || renderer > 5)
        renderer = 5;
    // The tests run in this order because one may hand its choice to a later one. If only the VMR7
    // bit is set, 5 becomes 1 and stays there; if only the VMR9 bit is set, 5 becomes 2, and so
    // does 1. The numbers 3 and 4 match no test and are returned as they are.
    if (renderer == 5 && !(renderers & kRendererBitEvr))
        renderer = (renderers & kRendererBitVmr9) ? 2 : 1;
    if (renderer == 2 && !(renderers & kRendererBitVmr9))
        renderer = (renderers & kRendererBitEvr) ? 5 : 1;
    if (renderer == 1 && !(renderers & kRendererBitVmr7))
        renderer = (renderers & kRendererBitEvr) ? 5 : 2;
    return renderer;
}

// 1 (day first) unless the user's short date format begins with the month or cannot be read.
int32_t DateFormatFromLocale()
{
    // With no buffer the call returns the size it needs, terminator included, so the vector is
    // never empty when its first character is read.
    const int length = GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, nullptr, 0);
    if (length <= 0)
        return 2;
    std::vector<char> text(static_cast<size_t>(length));
    if (GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, text.data(), length) <= 0)
        return 2;
    // "M/d/yyyy" gives 2 and "dd.MM.yyyy" gives 1. The third format is not derived from the
    // locale; it comes only from a stored value.
    return text[0] == 'M' || text[0] == 'm' ? 2 : 1;
}

// A date source of 0, 1 or 10 and more takes the family's default.
int32_t DateSource(int32_t value, int32_t fallback)
{
    // ReadOptionValues passes 0 for a missing entry, which lands here as well. With a fallback of
    // 9, a 0 or a 12 becomes 9 while a 4 is kept.
    return value == 0 || value == 1 || value >= 10 ? fallback : value;
}

// Builds a full table from whatever is stored, in three steps: overlay the stored bytes on the
// defaults, restore the late group if it is blank, then limit each byte to 99.
BurnInPositionTable PositionTable(Reader& r)
{
    std::vector<BYTE> stored;
    if (!r.Binary("BurnUPV", stored))
        return kDefaultBurnInPositions;
    // A shorter table takes its missing bytes from the defaults.
    BurnInPositionTable table = kDefaultBurnInPositions;
    // Copies no more than the table holds, so extra bytes of a longer stored value are ignored.
    // With 38 stored bytes, those from 38 on keep their defaults.
    std::copy_n(stored.begin(), std::min(stored.size(), table.size()), table.begin());
    // The group is replaced only as a whole: a single nonzero byte among the ten keeps all ten as
    // stored.
    if (std::all_of(table.begin() + kLateItemsFirst, table.begin() + kLateItemsEnd, [](uint8_t b) { return b == 0; }))
        std::copy(kDefaultBurnInPositions.begin() + kLateItemsFirst, kDefaultBurnInPositions.begin() + kLateItemsEnd,
                  table.begin() + kLateItemsFirst);
    for (uint8_t& b : table)
        b = std::min<uint8_t>(b, 99);
    return table;
}

} // namespace

// Tells a missing value from a stored 0, which Reader::Int cannot do without giving up one number
// as a marker. On failure the caller's variable is left untouched.
bool ReadOptionsDword(const char* name, DWORD& value)
{
    CWinApp* app = AfxGetApp();
    // Without a registry key name MFC keeps the profile in an INI file, and there is no key to
    // query.
    if (!app || !app->m_pszRegistryKey)
        return false;
    HKEY key = app->GetSectionKey(kOptionsSection);
    if (!key)
        return false;
    // The size limits the query to four bytes; a longer stored value makes it fail instead of
    // overrunning the variable.
    DWORD data = 0, size = sizeof data;
    const LSTATUS status = RegQueryValueEx(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&data), &size);
    // GetSectionKey hands over an open key, so it is closed before the status is looked at and
    // both outcomes release it.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return false;
    value = data;
    return true;
}

// Fetches this one setting without loading the rest. The entry and its default must match those in
// ReadOptionValues, or the two would disagree.
bool ReadRememberPlacement()
{
    Reader r(AfxGetApp());
    return r.Bool("RMWPos", 0);
}

// Fills the whole structure, so no earlier contents matter. Two inputs come from the caller:
// renderers holds the kRendererBit flags of what may be chosen, and a zero osMode switches AVI
// resizing off.
void ReadOptionValues(COptionValues& o, int32_t renderers, int32_t osMode)
{
    Reader r(AfxGetApp());

    o.Renderer = RendererFallback(r.Int("Renderer", 5), renderers);
    o.RendererURR = r.Int("RendererURR", 0) & 1;
    // Bit 0 is the switch and bit 1 selects aspect 1. Saving marks aspect 2 with bit 2, which is
    // not tested here: 3 reads as on with aspect 1, and 5 as on with aspect 2.
    const int32_t fdar = r.Int("RendererFDAR", 0);
    o.RendererFDAR = fdar & 1;
    o.RendererFDARAspect = (fdar & 2) ? 1 : 2;
    o.DvDecoderRes = r.Int("DvDecoderRes", 0);
    if (o.DvDecoderRes >= 2)
        o.DvDecoderRes = 0;
    r.Decoder("Mpeg2Guid", "Mpeg2Name", o.Mpeg2Guid, o.Mpeg2Name);
    r.Decoder("AvcVGuid", "AvcVName", o.AvcVGuid, o.AvcVName);
    r.Decoder("HevcVGuid", "HevcVName", o.HevcVGuid, o.HevcVName);
    r.Decoder("Mpeg4VGuid", "Mpeg4VName", o.Mpeg4VGuid, o.Mpeg4VName);
    r.Decoder("Ac3AGuid", "Ac3AName", o.Ac3AGuid, o.Ac3AName);
    r.Decoder("AacAGuid", "AacAName", o.AacAGuid, o.AacAName);

    // The default of 0 is deliberately outside 1 to 3, so a missing entry and a bad one both take
    // the locale's order.
    o.DateFormat = r.Int("DateFormat", 0);
    if (o.DateFormat < 1 || o.DateFormat > 3)
        o.DateFormat = DateFormatFromLocale();
    o.TimeFormat = r.Int("TimeFormat", 0);
    if (o.TimeFormat != 1 && o.TimeFormat != 2)
        o.TimeFormat = 1;
    // The remainder keeps the threshold to two digits: 190 becomes 90, and 100 becomes 0.
    o.CentThresh = r.Int("CentThresh", 90) % 100;
    o.DropNotn = r.Int("DropNotn", 0);
    if (o.DropNotn > 1)
        o.DropNotn = 0;
    o.FPFrame = r.Bool("FPFrame", 0);
    o.GPSFormat = r.Bool("GPSFormat", 0);
    o.GPSImp = r.Bool("GPSImp", 0);
    o.GPSMap = r.Int("GPSMap", 1) == 1 ? 1 : 2;
    o.DMode = r.Int("DMode", 0);
    o.RMWPos = r.Bool("RMWPos", 0);
    o.ImgJpegQual = r.Int("ImgJpegQual", 70);
    o.ImgTyp = r.Int("ImgTyp", 2);
    if (o.ImgTyp < 1 || o.ImgTyp > 4)
        o.ImgTyp = 2;

    // Absent entries read as 0, so DateSource replaces them with the last argument, which is 2 or
    // 9 depending on the kind of file.
    o.MsDVAVI = DateSource(r.Int("MsDVAVI", 0), 2);
    o.MsDVMOV = DateSource(r.Int("MsDVMOV", 0), 2);
    o.MsM2PS = DateSource(r.Int("MsM2PS", 0), 9);
    o.MsHDV = DateSource(r.Int("MsHDV", 0), 2);
    o.MsMTS = DateSource(r.Int("MsMTS", 0), 9);
    o.MsMP4 = DateSource(r.Int("MsMP4", 0), 9);
    o.MsTAdj = r.Bool("MsTAdj", 0);
    o.MsTAdjYe = r.Int("MsTAdjYe", 0);
    o.MsTAdjMo = r.Int("MsTAdjMo", 0);
    o.MsTAdjDa = r.Int("MsTAdjDa", 0);
    o.MsTAdjHo = r.Int("MsTAdjHo", 0);
    o.MsTAdjMi = r.Int("MsTAdjMi", 0);
    o.MsTAdjSe = r.Int("MsTAdjSe", 0);
    o.SceneDetect = r.Int("SceneDetect", 16);

    o.BurnItem = r.Int("BurnItem", 0x19FF3);
    o.BurnTSNS = r.Bool("BurnTSNS", 0);
    o.BurnMode = r.Int("BurnMode", 0);
    o.BurnD = r.Int("BurnD", 5);
    o.BurnDU = r.Int("BurnDU", 0);
    o.BurnTB = r.Int("BurnTB", 90);
    o.BurnOB = r.Int("BurnOB", 10);
    o.BurnTR = r.Int("BurnTR", 0);
    o.BurnOM = r.Int("BurnOM", 0);
    o.BurnPT = r.Int("BurnPT", 0);
    // The table arrives complete and limited whether or not one was stored.
    o.BurnUPV = PositionTable(r);
    o.BurnRotT = r.Int("BurnRotT", 0);
    if (o.BurnRotT < 0 || o.BurnRotT > 4)
        o.BurnRotT = 0;
    o.BurnUFN = r.String("BurnUFN", "Courier New");
    o.BurnUFH = r.Int("BurnUFH", 50);
    o.BurnUFP = r.Int("BurnUFP", 1);
    DWORD lcid = 0;
    // The user's locale is used only if no value can be read. A plain default would do the lookup
    // each time.
    o.Lcid = ReadOptionsDword("Lcid", lcid) ? lcid : GetUserDefaultLCID();
    o.BurnCustI = r.Int("BurnCustI", 0);
    o.BurnCustRD = r.String("BurnCustRD", "");
    o.BurnCustRT = r.String("BurnCustRT", "");
    // Bit 16 of the default is clear, so without a stored entry the flag is off and the position
    // is 0x055A. The logo's default below works the same way.
    r.Position("BurnCustT", 0x055A, o.BurnCustTFlag, o.BurnCustT);
    o.BurnCustTT = r.String("BurnCustTT", "");
    r.Position("BurnLogoI", 0x054B, o.BurnLogoIFlag, o.BurnLogoI);
    o.BurnLogoH = r.Int("BurnLogoH", 100);
    o.BurnLogoTR = r.Int("BurnLogoTR", 0);
    o.BurnLogoPath = r.String("BurnLogoPath", "");

    o.BurnFType = r.Int("BurnFType", BurnInOutputMp4Avc);
    // An unknown type goes back to the default instead of to the nearest bound, since neighbouring
    // type numbers are not similar choices.
    if (o.BurnFType < 0 || o.BurnFType >= 9)
        o.BurnFType = BurnInOutputMp4Avc;
    // Qualities and rates are amounts, so they go to the nearest limit: a stored 40 becomes 28
    // here.
    o.BurnWmvQual = std::clamp(r.Int("BurnWmvQual", 24), 0, 28);
    o.BurnWmvDeint = r.Bool("BurnWmvDeint", 0);
    o.BurnWmvResize = r.Bool("BurnWmvResize", 0);
    r.Size("BurnWmvResizeD", o.BurnWmvResizeW, o.BurnWmvResizeH);
    o.BurnWmvIA = r.Bool("BurnWmvIA", 0);
    o.BurnWmvUAD = r.Bool("BurnWmvUAD", 0);
    o.BurnCompName = r.String("BurnCompName", "Uncompressed");
    // A zero osMode overrides a stored 1, and saving these values afterwards stores the option as
    // off.
    o.BurnAviResize = r.Bool("BurnAviResize", 0) && osMode != 0;
    r.Size("BurnAviResizeD", o.BurnAviResizeW, o.BurnAviResizeH);
    o.BurnTBG = r.Bool("BurnTBG", 0);
    o.BurnCR = r.Bool("BurnCR", 0);
    o.BurnIA = r.Bool("BurnIA", 0);
    o.BurnUAD = r.Bool("BurnUAD", 0);
    o.BurnMpgRate = std::clamp(r.Int("BurnMpgRate", 93), 10, 400);
    o.BurnMpgResize = r.Bool("BurnMpgResize", 0);
    r.Size("BurnMpgResizeD", o.BurnMpgResizeW, o.BurnMpgResizeH);
    o.BurnMpgIA = r.Bool("BurnMpgIA", 0);
    // The upper limit depends on the output: a stored 300 stays 300 for BurnMpgRate, but becomes
    // 94 here and 240 for BurnMp4H264Rate.
    o.BurnMpgDvdRate = std::clamp(r.Int("BurnMpgDvdRate", 93), 10, 94);
    o.BurnMpgDvdIA = r.Bool("BurnMpgDvdIA", 0);
    o.BurnMp4H264Rate = std::clamp(r.Int("BurnMp4H264Rate", 93), 10, 240);
    o.BurnMp4H264Resize = r.Bool("BurnMp4H264Resize", 0);
    r.Size("BurnMp4H264ResizeD", o.BurnMp4H264ResizeW, o.BurnMp4H264ResizeH);
    o.BurnMp4H264IA = r.Bool("BurnMp4H264IA", 0);
    // On when nothing is stored, unlike most of the switches around it, so the default must not be
    // changed along with theirs.
    o.BurnMp4H264UAA = r.Bool("BurnMp4H264UAA", 1);
    o.BurnMp4Mpeg2Rate = std::clamp(r.Int("BurnMp4Mpeg2Rate", 93), 10, 400);
    o.BurnMp4Mpeg2Resize = r.Bool("BurnMp4Mpeg2Resize", 0);
    r.Size("BurnMp4Mpeg2ResizeD", o.BurnMp4Mpeg2ResizeW, o.BurnMp4Mpeg2ResizeH);
    o.BurnMp4Mpeg2IA = r.Bool("BurnMp4Mpeg2IA", 0);
    o.BurnMp4Mpeg2UAA = r.Bool("BurnMp4Mpeg2UAA", 1);
    o.BurnMp4CfhdQual = std::clamp(r.Int("BurnMp4CfhdQual", 3), 0, 5);
    o.BurnMp4CfhdResize = r.Bool("BurnMp4CfhdResize", 0);
    r.Size("BurnMp4CfhdResizeD", o.BurnMp4CfhdResizeW, o.BurnMp4CfhdResizeH);
    o.BurnMp4CfhdIA = r.Bool("BurnMp4CfhdIA", 0);
    o.BurnMp4CfhdUAA = r.Bool("BurnMp4CfhdUAA", 1);
    o.BurnAviCfhdQual = std::clamp(r.Int("BurnAviCfhdQual", 3), 0, 5);
    o.BurnAviCfhdResize = r.Bool("BurnAviCfhdResize", 0);
    r.Size("BurnAviCfhdResizeD", o.BurnAviCfhdResizeW, o.BurnAviCfhdResizeH);
    o.BurnAviCfhdIA = r.Bool("BurnAviCfhdIA", 0);
    o.BurnAviCfhdUAD = r.Bool("BurnAviCfhdUAD", 1);

    // From here on the numbers are taken as stored, with no range check, so code that uses them
    // has to cope with unexpected values.
    o.SplitSeq = r.Int("SplitSeq", 1);
    o.SplitTrig = r.Int("SplitTrig", 1);
    o.SplitTc = r.Int("SplitTc", 1);
    o.SplitTod = r.Int("SplitTod", 1);
    o.SplitDelay = r.Int("SplitDelay", 0);

    o.CapSTrig = r.Int("CapSTrig", 0);
    o.CapSH = r.Int("CapSH", 1);
    o.CapSM = r.Int("CapSM", 0);
    o.CapSS = r.Int("CapSS", 0);
    o.CapSNF = r.Int("CapSNF", 10);
    o.CapAvi = r.Int("CapAvi", 0);
    // Also on when nothing is stored; the two switches after it start off.
    o.CapSplit = r.Bool("CapSplit", 1);
    o.CapSlaveCam = r.Bool("CapSlaveCam", 0);
    o.CapCurTod = r.Bool("CapCurTod", 0);
    o.ExpOp = r.Int("ExpOp", 1);
    o.ExpH = r.Bool("ExpH", 0);
    o.ExpSubOp = r.Int("ExpSubOp", 0);
}

// Stores the values unchecked, relying on the next ReadOptionValues to correct what is out of
// range. Entry names must match those used there, because a misspelt one would silently read back
// as its default.
void SaveOptionValues(const COptionValues& o)
{
    Writer w(AfxGetApp());

    w.Int("Renderer", o.Renderer);
    w.Bool("RendererURR", o.RendererURR);
    // Aspect 1 sets bit 1 and any other aspect sets bit 2, so one of the two is present in each
    // stored word. On with aspect 2 is stored as 5.
    w.Int("RendererFDAR", (o.RendererFDAR ? 1 : 0) | (o.RendererFDARAspect == 1 ? 2 : 4));
    w.Int("DvDecoderRes", o.DvDecoderRes);
    w.Decoder("Mpeg2Guid", "Mpeg2Name", o.Mpeg2Guid, o.Mpeg2Name);
    w.Decoder("AvcVGuid", "AvcVName", o.AvcVGuid, o.AvcVName);
    w.Decoder("HevcVGuid", "HevcVName", o.HevcVGuid, o.HevcVName);
    w.Decoder("Mpeg4VGuid", "Mpeg4VName", o.Mpeg4VGuid, o.Mpeg4VName);
    w.Decoder("Ac3AGuid", "Ac3AName", o.Ac3AGuid, o.Ac3AName);
    w.Decoder("AacAGuid", "AacAName", o.AacAGuid, o.AacAName);

    w.Int("DateFormat", o.DateFormat);
    w.Int("TimeFormat", o.TimeFormat);
    w.Int("CentThresh", o.CentThresh);
    w.Int("DropNotn", o.DropNotn);
    w.Bool("FPFrame", o.FPFrame);
    w.Bool("GPSFormat", o.GPSFormat);
    w.Bool("GPSImp", o.GPSImp);
    w.Int("DMode", o.DMode);
    w.Bool("RMWPos", o.RMWPos);
    w.Int("ImgJpegQual", o.ImgJpegQual);

    w.Int("MsDVAVI", o.MsDVAVI);
    w.Int("MsDVMOV", o.MsDVMOV);
    w.Int("MsM2PS", o.MsM2PS);
    w.Int("MsHDV", o.MsHDV);
    w.Int("MsMTS", o.MsMTS);
    w.Int("MsMP4", o.MsMP4);
    w.Bool("MsTAdj", o.MsTAdj);
    w.Int("MsTAdjYe", o.MsTAdjYe);
    w.Int("MsTAdjMo", o.MsTAdjMo);
    w.Int("MsTAdjDa", o.MsTAdjDa);
    w.Int("MsTAdjHo", o.MsTAdjHo);
    w.Int("MsTAdjMi", o.MsTAdjMi);
    w.Int("MsTAdjSe", o.MsTAdjSe);
    w.Int("SceneDetect", o.SceneDetect);

    w.Int("BurnItem", o.BurnItem);
    w.Bool("BurnTSNS", o.BurnTSNS);
    w.Int("BurnMode", o.BurnMode);
    w.Int("BurnD", o.BurnD);
    w.Int("BurnDU", o.BurnDU);
    w.Int("BurnTB", o.BurnTB);
    w.Int("BurnOB", o.BurnOB);
    w.Int("BurnTR", o.BurnTR);
    w.Int("BurnOM", o.BurnOM);
    w.Int("BurnPT", o.BurnPT);
    // Writes the full table, so a later read finds no missing bytes and takes at most the late
    // group from the defaults.
    w.Binary("BurnUPV", o.BurnUPV);
    w.Int("BurnRotT", o.BurnRotT);
    w.String("BurnUFN", o.BurnUFN);
    w.Int("BurnUFH", o.BurnUFH);
    w.Int("BurnUFP", o.BurnUFP);
    // The cast keeps all 32 bits, and ReadOptionsDword reads the same entry back as a DWORD.
    w.Int("Lcid", static_cast<int32_t>(o.Lcid));
    w.Int("BurnCustI", o.BurnCustI);
    w.String("BurnCustRD", o.BurnCustRD);
    w.String("BurnCustRT", o.BurnCustRT);
    w.Position("BurnCustT", o.BurnCustTFlag, o.BurnCustT);
    w.String("BurnCustTT", o.BurnCustTT);
    w.Position("BurnLogoI", o.BurnLogoIFlag, o.BurnLogoI);
    w.Int("BurnLogoH", o.BurnLogoH);
    w.Int("BurnLogoTR", o.BurnLogoTR);
    w.String("BurnLogoPath", o.BurnLogoPath);

    w.Int("BurnFType", o.BurnFType);
    w.Int("BurnWmvQual", o.BurnWmvQual);
    w.Bool("BurnWmvDeint", o.BurnWmvDeint);
    w.Bool("BurnWmvResize", o.BurnWmvResize);
    // Width comes first here and in the matching read; swapping them on one side would turn 720 x
    // 480 into 480 x 720.
    w.Size("BurnWmvResizeD", o.BurnWmvResizeW, o.BurnWmvResizeH);
    w.Bool("BurnWmvIA", o.BurnWmvIA);
    w.Bool("BurnWmvUAD", o.BurnWmvUAD);
    w.String("BurnCompName", o.BurnCompName);
    w.Bool("BurnAviResize", o.BurnAviResize);
    w.Size("BurnAviResizeD", o.BurnAviResizeW, o.BurnAviResizeH);
    w.Bool("BurnTBG", o.BurnTBG);
    w.Bool("BurnCR", o.BurnCR);
    w.Bool("BurnIA", o.BurnIA);
    w.Bool("BurnUAD", o.BurnUAD);
    w.Int("BurnMpgRate", o.BurnMpgRate);
    w.Bool("BurnMpgResize", o.BurnMpgResize);
    w.Size("BurnMpgResizeD", o.BurnMpgResizeW, o.BurnMpgResizeH);
    w.Bool("BurnMpgIA", o.BurnMpgIA);
    w.Int("BurnMpgDvdRate", o.BurnMpgDvdRate);
    w.Bool("BurnMpgDvdIA", o.BurnMpgDvdIA);
    w.Int("BurnMp4H264Rate", o.BurnMp4H264Rate);
    w.Bool("BurnMp4H264Resize", o.BurnMp4H264Resize);
    w.Size("BurnMp4H264ResizeD", o.BurnMp4H264ResizeW, o.BurnMp4H264ResizeH);
    w.Bool("BurnMp4H264IA", o.BurnMp4H264IA);
    w.Bool("BurnMp4H264UAA", o.BurnMp4H264UAA);
    w.Int("BurnMp4Mpeg2Rate", o.BurnMp4Mpeg2Rate);
    w.Bool("BurnMp4Mpeg2Resize", o.BurnMp4Mpeg2Resize);
    w.Size("BurnMp4Mpeg2ResizeD", o.BurnMp4Mpeg2ResizeW, o.BurnMp4Mpeg2ResizeH);
    w.Bool("BurnMp4Mpeg2IA", o.BurnMp4Mpeg2IA);
    w.Bool("BurnMp4Mpeg2UAA", o.BurnMp4Mpeg2UAA);
    w.Int("BurnMp4CfhdQual", o.BurnMp4CfhdQual);
    w.Bool("BurnMp4CfhdResize", o.BurnMp4CfhdResize);
    w.Size("BurnMp4CfhdResizeD", o.BurnMp4CfhdResizeW, o.BurnMp4CfhdResizeH);
    w.Bool("BurnMp4CfhdIA", o.BurnMp4CfhdIA);
    w.Bool("BurnMp4CfhdUAA", o.BurnMp4CfhdUAA);
    w.Int("BurnAviCfhdQual", o.BurnAviCfhdQual);
    w.Bool("BurnAviCfhdResize", o.BurnAviCfhdResize);
    w.Size("BurnAviCfhdResizeD", o.BurnAviCfhdResizeW, o.BurnAviCfhdResizeH);
    w.Bool("BurnAviCfhdIA", o.BurnAviCfhdIA);
    w.Bool("BurnAviCfhdUAD", o.BurnAviCfhdUAD);

    w.Int("SplitSeq", o.SplitSeq);
    w.Int("SplitTrig", o.SplitTrig);
    w.Int("SplitTc", o.SplitTc);
    w.Int("SplitTod", o.SplitTod);
    w.Int("SplitDelay", o.SplitDelay);

    w.Int("CapSTrig", o.CapSTrig);
    w.Int("CapSH", o.CapSH);
    w.Int("CapSM", o.CapSM);
    w.Int("CapSS", o.CapSS);
    w.Int("CapSNF", o.CapSNF);
    w.Int("CapAvi", o.CapAvi);
    w.Bool("CapSplit", o.CapSplit);
    w.Bool("CapSlaveCam", o.CapSlaveCam);
    w.Bool("CapCurTod", o.CapCurTod);
    w.Int("ExpOp", o.ExpOp);
    w.Bool("ExpH", o.ExpH);
    w.Int("ExpSubOp", o.ExpSubOp);
}
