// Default decoders: so that a new user can play files at once, every empty decoder choice is
// filled at start with the first installed decoder of a fixed preference list, and once, when the
// LAV Filters package is newly found, the user is offered to switch every choice to it.
//
// Decoder packages of other makers are not imitated on this platform, so their candidates are
// never registered here. Where no candidate of a format is found, the format gets the program's
// own installed decoder, so that every format plays on a fresh machine. A stored choice is never
// replaced.

#include "app/DecoderPackSettings.h"
#include "app/KOBUDlg.h"

#include "codecs/CodecIds.h"
#include "com/ObjBase.h"
#include "core/base/ProcessHelpers.h"
#include "core/base/RegistryQueries.h"
#include "core/codecs/MFTAudioDecoderFilter.h"
#include "core/codecs/MakerCodecInterfaces.h"
#include "core/codecs/MakerCodecs.h"
#include "decoders/DecoderSelectDialog.h"
#include "win32/RegistrySaveBatch.h"

#include <new>
#include <string>

namespace {

constexpr CLSID kLavVideo{0xEE30215D, 0x164F, 0x4A92, {0xA4, 0xEB, 0x9D, 0x4C, 0x13, 0x39, 0x0F, 0x9F}};
constexpr CLSID kLavAudio{0xE8E73B6B, 0x4CB3, 0x44A4, {0xBE, 0x99, 0x4F, 0x7B, 0xCB, 0x96, 0xE4, 0x91}};
constexpr CLSID kAc3Filter{0xA753A1EC, 0x973E, 0x4718, {0xAF, 0x8E, 0xA3, 0xF5, 0x54, 0xD4, 0x5C, 0x44}};

constexpr char kLavVideoFormats[] = "Software\\LAV\\Video\\Formats";
constexpr char kLavVideoHwAccel[] = "Software\\LAV\\Video\\HWAccel";
constexpr char kLavAudioFormats[] = "Software\\LAV\\Audio\\Formats";

// The registered name of a class: the default value of its key, when it is there and not empty.
bool Registered(const CLSID& clsid, std::string* name)
{
    std::string text;
    if (FAILED(ReadRegDefaultValue(("CLSID\\" + KobuGuidText(clsid)).c_str(), text)) || text.empty())
        return false;
    if (name)
        *name = text;
    return true;
}

// The maker's QuickSync decoder of the class id can be made, and runs on something here: a
// decoder that cannot start would leave the format unplayable.
bool QuickSyncUsable(const CLSID& clsid)
{
    IBaseFilter* decoder = nullptr;
    if (FAILED(CreateMakerCodec(clsid, &decoder)) || !decoder)
        return false;
    DWORD implementation = 0;
    IQuickSyncInfo* info = nullptr;
    if (SUCCEEDED(decoder->QueryInterface(IID_IQuickSyncInfo, reinterpret_cast<void**>(&info))) && info) {
        if (FAILED(info->GetImplementation(&implementation)))
            implementation = 0;
        info->Release();
    }
    decoder->Release();
    return (implementation & 0xFF) != 0;
}

bool Platform81OrLater()
{
    return WindowsVersion.major > 6 || (WindowsVersion.major == 6 && WindowsVersion.minor >= 3);
}

bool BuiltInAc3Usable()
{
    HRESULT hr = E_FAIL;
    auto* filter = new (std::nothrow) CMFTAudioDecoderFilter(&hr);
    const bool usable = filter && SUCCEEDED(hr);
    delete filter;
    return usable;
}

// A hidden selection object of the kind accepts the decoder.
template <class Dialog>
bool Accepted(const CLSID& clsid)
{
    Dialog dialog;
    dialog.m_currentClsid = clsid;
    return dialog.ValidateDecoder();
}

// One format's two option fields and values.
struct DecoderChoice {
    GUID& clsid;
    CString& name;
    const char* guidEntry;
    const char* nameEntry;

    bool Empty() const { return clsid == GUID_NULL; }
    void Choose(const CLSID& chosen, const std::string& chosenName) const
    {
        clsid = chosen;
        name = chosenName.c_str();
        char text[64] = {};
        StringFromGUID2(chosen, text, static_cast<int>(sizeof text));
        CWinApp* app = AfxGetApp();
        if (!app)
            return;
        app->WriteProfileString(kOptionsSection, guidEntry, text);
        app->WriteProfileString(kOptionsSection, nameEntry, name.GetString());
    }
    // The registered decoder becomes the choice; false when it is not registered.
    bool ChooseRegistered(const CLSID& candidate) const
    {
        std::string registeredName;
        if (!Registered(candidate, &registeredName))
            return false;
        Choose(candidate, registeredName);
        return true;
    }
};

} // namespace

void CKOBUDlg::ChooseDefaultDecoders()
{
    COptionValues& o = m_options;
    const DecoderChoice mpeg2{o.Mpeg2Guid, o.Mpeg2Name, "Mpeg2Guid", "Mpeg2Name"};
    const DecoderChoice avc{o.AvcVGuid, o.AvcVName, "AvcVGuid", "AvcVName"};
    const DecoderChoice hevc{o.HevcVGuid, o.HevcVName, "HevcVGuid", "HevcVName"};
    const DecoderChoice mpeg4{o.Mpeg4VGuid, o.Mpeg4VName, "Mpeg4VGuid", "Mpeg4VName"};
    const DecoderChoice ac3{o.Ac3AGuid, o.Ac3AName, "Ac3AGuid", "Ac3AName"};
    const DecoderChoice aac{o.AacAGuid, o.AacAName, "AacAGuid", "AacAName"};

    if (mpeg2.Empty()) {
        if (mpeg2.ChooseRegistered(kLavVideo)) {
            SwitchOnLavValues(kLavVideoFormats, {"mpeg2"});
            SwitchOnLavValues(kLavVideoHwAccel, {"mpeg2"});
        } else if (QuickSyncUsable(CLSID_QsvMpeg2Decoder)) {
            mpeg2.Choose(CLSID_QsvMpeg2Decoder, "Intel QuickSync MPEG-2 Video Decoder");
        } else if ((m_nOsMode == 1 || m_nOsMode == 2) && Registered(CLSID_DtvDvdVideoDecoder, nullptr) &&
                   Accepted<CMpegDecoderSelect>(CLSID_DtvDvdVideoDecoder)) {
            mpeg2.ChooseRegistered(CLSID_DtvDvdVideoDecoder);
        }
    }
    if (avc.Empty()) {
        if (avc.ChooseRegistered(kLavVideo)) {
            SwitchOnLavValues(kLavVideoFormats, {"h264"});
            SwitchOnLavValues(kLavVideoHwAccel, {"h264"});
        } else if (QuickSyncUsable(CLSID_QsvAvcDecoder)) {
            avc.Choose(CLSID_QsvAvcDecoder, "Intel QuickSync AVC/H.264 Video Decoder");
        }
        // The DTV-DVD decoder is not a default for H.264: every MP4 opened with it warns of its
        // seeking fault, so a new user gets the program's own below; choosing it stays possible.
    }
    if (hevc.Empty() && hevc.ChooseRegistered(kLavVideo)) {
        SwitchOnLavValues(kLavVideoFormats, {"hevc"});
        SwitchOnLavValues(kLavVideoHwAccel, {"hevc"});
    }
    if (mpeg4.Empty()) {
        if (mpeg4.ChooseRegistered(kLavVideo))
            SwitchOnLavValues(kLavVideoFormats, {"mpeg4"});
        else if (m_nOsMode >= 2)
            mpeg4.ChooseRegistered(CLSID_Mpeg4sDecoder);
    }
    if (ac3.Empty()) {
        if (ac3.ChooseRegistered(kLavAudio))
            SwitchOnLavValues(kLavAudioFormats, {"ac3"});
        else if (!ac3.ChooseRegistered(kAc3Filter) && Platform81OrLater() && BuiltInAc3Usable())
            ac3.Choose(CLSID_MFTAudioDecoderFilter, "Microsoft AC-3 Audio Decoder");
    }
    if (aac.Empty()) {
        if (aac.ChooseRegistered(kLavAudio))
            SwitchOnLavValues(kLavAudioFormats, {"aac"});
        else if (m_nOsMode >= 2)
            aac.ChooseRegistered(CLSID_DtvDvdAudioDecoder);
    }

    // Formats still without a decoder get the program's own.
    const struct {
        const DecoderChoice& choice;
        const CLSID& own;
    } own[] = {{mpeg2, CLSID_KobuMpeg2VideoDecoder}, {avc, CLSID_KobuH264VideoDecoder},
               {hevc, CLSID_KobuHevcVideoDecoder},   {mpeg4, CLSID_KobuMpeg4VideoDecoder},
               {ac3, CLSID_KobuAc3AudioDecoder},     {aac, CLSID_KobuAacAudioDecoder}};
    for (const auto& entry : own)
        if (entry.choice.Empty())
            entry.choice.ChooseRegistered(entry.own);

    const bool lavVideoChosen = o.Mpeg2Guid == kLavVideo || o.AvcVGuid == kLavVideo || o.HevcVGuid == kLavVideo ||
                                o.Mpeg4VGuid == kLavVideo;
    if (lavVideoChosen && Registered(kLavVideo, nullptr))
        SwitchOnLavValues("Software\\LAV\\Video\\Output", {"nv12"});
}

void CKOBUDlg::OfferLavFilters(KobuRegistrySaveBatch& batch)
{
    COptionValues& o = m_options;
    std::string lavVideoName, lavAudioName;
    const bool lavNow = Registered(kLavVideo, &lavVideoName);
    const bool lavAudio = Registered(kLavAudio, &lavAudioName);
    DWORD lfd = 2;
    ReadOptionsDword("LFD", lfd);
    const bool allLav = o.Mpeg2Guid == kLavVideo && o.AvcVGuid == kLavVideo && o.Mpeg4VGuid == kLavVideo &&
                        o.AacAGuid == kLavAudio && o.Ac3AGuid == kLavAudio;
    if (lfd == 0 && lavNow && !allLav) {
        batch.End();
        const int answer = ::MessageBox(
            nullptr,
            "It seems that the \"LAV Filters\" package has been installed on your computer since you last ran KOBU "
            "Pro. It contains video and audio decoders that are superior to some that are currently being used by "
            "KOBU Pro, so we recommend changing to these better decoders - we can do that for you now if you "
            "wish.\r\n\r\nCan we change KOBU Pro's settings now to use these superior decoders?",
            "Better decoders detected", MB_YESNO | MB_ICONQUESTION);
        if (answer == IDYES) {
            if (lavNow) {
                for (const DecoderChoice& c : {DecoderChoice{o.Mpeg2Guid, o.Mpeg2Name, "Mpeg2Guid", "Mpeg2Name"},
                                               DecoderChoice{o.AvcVGuid, o.AvcVName, "AvcVGuid", "AvcVName"},
                                               DecoderChoice{o.Mpeg4VGuid, o.Mpeg4VName, "Mpeg4VGuid", "Mpeg4VName"}})
                    c.Choose(kLavVideo, lavVideoName);
                SwitchOnLavValues(kLavVideoFormats, {"mpeg2", "h264", "mpeg4"});
                SwitchOnLavValues(kLavVideoHwAccel, {"mpeg2", "h264"});
            }
            if (lavAudio) {
                for (const DecoderChoice& c : {DecoderChoice{o.Ac3AGuid, o.Ac3AName, "Ac3AGuid", "Ac3AName"},
                                               DecoderChoice{o.AacAGuid, o.AacAName, "AacAGuid", "AacAName"}})
                    c.Choose(kLavAudio, lavAudioName);
                SwitchOnLavValues(kLavAudioFormats, {"ac3", "aac"});
            }
            ::MessageBox(nullptr,
                         "OK, the decoder settings have been changed.\r\n\r\nIf you have not restarted your computer "
                         "since you installed the superior decoders, then please restart your computer NOW to ensure "
                         "that the decoders are fully recognised by Windows.",
                         "Settings changed", MB_ICONINFORMATION | MB_OK);
        } else {
            ::MessageBox(nullptr, "OK, the decoder settings remain unchanged.", "Settings not changed",
                         MB_ICONINFORMATION | MB_OK);
        }
    }
    // Every write replaces the settings file: an unchanged record is not written again.
    CWinApp* app = AfxGetApp();
    if (app && lfd != (lavNow ? 1u : 0u))
        app->WriteProfileInt(kOptionsSection, "LFD", lavNow ? 1 : 0);
}
