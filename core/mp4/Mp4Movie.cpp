/*
 * Fills a movie's fields in one pass over the box tree, run by the constructor. The movie header
 * is read first because the tracks need its time scale, then the other children of the movie box
 * in file order, then the top-level metadata, the vendor box and, if no model turned up, a probe
 * of the raw file head. Several boxes can carry the same fact, so this order decides which one
 * wins: make, model and software keep the first value found, while a usable calendar date replaces
 * an earlier one.
 */
#include "core/mp4/Mp4Movie.h"

#include "core/base/UtcFields.h"
#include "core/camera/JpegExif.h"
#include "core/mp4/Mp4TrackMetadata.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace Mpeg4DemuxNamespace;

namespace {

constexpr uint32_t kMoov = Mp4FourCC("moov");
constexpr uint32_t kMeta = Mp4FourCC("meta");
constexpr uint32_t kUdta = Mp4FourCC("udta");
constexpr uint32_t kUuid = Mp4FourCC("uuid");
constexpr uint32_t kIlst = Mp4FourCC("ilst");

// Larger than any DV frame (four channels of 625/50 DIF sequences): a track claiming more is not
// read for its stream information.
constexpr int32_t kMaxDvFrame = 1 << 20;

// Three-letter codes packed at five bits a letter, counting a as 1: eng is 5, 14, 7, and 5 * 1024
// + 14 * 32 + 7 = 5575, which is 0x15C7.
constexpr uint16_t kLanguageEnglish = 0x15C7;
constexpr uint16_t kLanguageUndetermined = 0x55C4;

constexpr BYTE kSonyUuid[16] = {0x55, 0x53, 0x4D, 0x54, 0x21, 0xD2, 0x4F, 0xCE,
                                0xBB, 0x88, 0x69, 0x5C, 0xFA, 0xC9, 0xC7, 0x40};
constexpr BYTE kCanonUuid[16] = {0x85, 0xC0, 0xB6, 0x87, 0x82, 0x0F, 0x11, 0xE0,
                                 0x81, 0x11, 0xF4, 0xCE, 0x46, 0x2B, 0x6A, 0x48};

constexpr uint32_t Quad(BYTE a, BYTE b, BYTE c, BYTE d)
{
    return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | d;
}

// Bytes as text up to the first NUL.
std::string TextOf(const BYTE* p, int64_t n)
{
    if (!p || n <= 0)
        return {};
    const char* c = reinterpret_cast<const char*>(p);
    return std::string(c, strnlen(c, size_t(n)));
}

// A QuickTime text item (length, language, text); nullopt for another language or a short item.
std::optional<std::string> QuickTimeText(Atom* box)
{
    AtomPayloadHold hold(box);
    const ByteRange p = hold.Payload();
    if (!p.Fits(0, 4))
        return std::nullopt;
    const uint16_t language = p.BE16(2);
    if (language != kLanguageEnglish && language != kLanguageUndetermined)
        return std::nullopt;
    // The stored length is cut to the bytes present: a length of 40 in a 20-byte payload yields at
    // most 16 characters.
    const int64_t length = std::min<int64_t>(p.BE16(0), p.Size() - 4);
    return TextOf(p.Data() + 4, length);
}

// The text after `name` and its opening double quote, up to the next double quote.
std::optional<std::string> XmlAttribute(const std::string& xml, const char* name)
{
    // Callers pass the name with its equals sign, some with a blank before it so that the end of a
    // longer attribute name does not match.
    const size_t at = xml.find(name);
    if (at == std::string::npos)
        return std::nullopt;
    const size_t open = xml.find('"', at + std::strlen(name));
    if (open == std::string::npos)
        return std::nullopt;
    const size_t close = xml.find('"', open + 1);
    if (close == std::string::npos)
        return std::nullopt;
    return xml.substr(open + 1, close - open - 1);
}

// Tells a full box from a plain QuickTime one by five bytes. In a full box the first four are
// version and flags, zero here, and the fifth is the high byte of the first child's size, zero for
// a child below 16 MB. In a plain box the first four are that child's size, which is not zero for
// an ordinary child. A box that is too short or unreadable counts as plain.
bool IsFullMeta(Atom* meta)
{
    BYTE head[5];
    if (meta->Length() < meta->HeaderSize() + 5 || FAILED(meta->Read(meta->HeaderSize(), 5, head)))
        return false;
    return head[0] == 0 && head[1] == 0 && head[2] == 0 && head[3] == 0 && head[4] == 0;
}

// Position of the decimal point relative to the sign of each component, and the components' starts.
struct Iso6709Parts {
    int count = 0;
    size_t start[3] = {};
    int point[3] = {-1, -1, -1};
};

// Turns one signed component into seconds of arc. The form is the position of the latitude's
// decimal point: 3 for degrees, 5 for degrees and minutes, 7 for degrees, minutes and seconds. In
// form 5, +3723.5 reads as 37 and 23.5 and gives 37 * 3600 + 23.5 * 60 = 134610.
bool ReadComponent(const char* text, int form, bool longitude, double* value)
{
    const int extra = longitude ? 1 : 0;
    double d = 0, m = 0, s = 0;
    char format[32];
    switch (form) {
    case 3:
        if (std::sscanf(text, "%lf", &d) != 1)
            return false;
        *value = d * 3600;
        return true;
    case 5:
        // The width counts the sign: three characters for a latitude's sign and two degree digits,
        // four for a longitude. Without it the first number would swallow the minutes as well.
        std::snprintf(format, sizeof format, "%%%dlf%%lf", 3 + extra);
        if (std::sscanf(text, format, &d, &m) != 2)
            return false;
        break;
    case 7:
        std::snprintf(format, sizeof format, "%%%dlf%%2lf%%lf", 3 + extra);
        if (std::sscanf(text, format, &d, &m, &s) != 3)
            return false;
        break;
    default:
        return false;
    }
    // The sign comes from the text because -00 degrees is not below zero as a number: -0030.0 is
    // 30 minutes south and must give -1800.
    const double magnitude = std::fabs(d) * 3600 + m * 60 + s;
    *value = text[0] == '-' ? -magnitude : magnitude;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------

int32_t ParseIso6709(const char* text, double* latitude, double* longitude, double* altitude)
{
    if (!text)
        return 0;
    const size_t length = std::strlen(text);
    if (length == 0 || text[length - 1] != '/')
        return 0;
    Iso6709Parts parts;
    int signs = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '+' || c == '-') {
            if (++signs > 3)
                break;
            parts.start[parts.count++] = i;
        } else if (c == '.' && parts.count > 0 && parts.point[parts.count - 1] < 0) {
            parts.point[parts.count - 1] = int(i - parts.start[parts.count - 1]);
        }
    }
    if (parts.count != 2 && parts.count != 3)
        return 0;
    const int form = parts.point[0];
    // Longitude must use the same notation as latitude, with one more degree digit: +37.3318 has
    // its point at 3 and -122.0312 at 4. A latitude or longitude without a point stays at -1 and
    // is refused here; an altitude may lack one.
    if ((form != 3 && form != 5 && form != 7) || parts.point[1] != form + 1)
        return 0;
    // Gathered in locals first, so that a failure in a later component leaves the caller's values
    // untouched.
    double lat, lon;
    if (!ReadComponent(text + parts.start[0], form, false, &lat) ||
        !ReadComponent(text + parts.start[1], form, true, &lon))
        return 0;
    double alt = 0;
    if (parts.count == 3 && std::sscanf(text + parts.start[2], "%lf", &alt) != 1)
        return 0;
    *latitude = lat;
    *longitude = lon;
    *altitude = alt;
    return parts.count;
}

// Goes from the item to its data box, whose payload starts with a four-byte type, 1 for UTF-8, and
// a four-byte locale, so the text begins at 8. The item type is a four-character code in one kind
// of list and a key's position in the kind that ParseMetaKeys reads.
std::optional<std::string> ReadIlstText(Atom* ilst, uint32_t itemType)
{
    if (!ilst)
        return std::nullopt;
    Atom* item = ilst->FindChild(itemType);
    Atom* data = item ? item->FindChild(Mp4FourCC("data")) : nullptr;
    AtomPayloadHold hold(data);
    const ByteRange p = hold.Payload();
    if (!p.Fits(0, 8) || p.BE32(0) != 1)
        return std::nullopt;
    return TextOf(p.Data() + 8, p.Size() - 8);
}

// ---------------------------------------------------------------------------------------------

Mp4Movie::Mp4Movie(std::shared_ptr<Atom> rootBox) : root(std::move(rootBox))
{
    if (!root)
        return;
    // Only the last such box is kept. It is parsed after the loop because its date and zone count
    // only when no child of the movie box gave them, wherever it stands in the file.
    Atom* uuid = nullptr;
    bool gpmfTrack = false;
    if (Atom* moov = root->FindChild(kMoov)) {
        {
            AtomPayloadHold mvhd(moov->FindChild(Mp4FourCC("mvhd")));
            const ByteRange p = mvhd.Payload();
            // Version 1 widens both dates and the duration to 64 bits, which moves the time scale
            // from offset 12 to 20.
            if (p.U8(0) == 1) {
                creationTime = p.BE64(4);
                modificationTime = p.BE64(12);
                timeScale = int32_t(p.BE32(20));
                duration = int64_t(p.BE64(24) & 0x7FFFFFFFFFFFFFFFull);
            } else {
                creationTime = p.BE32(4);
                modificationTime = p.BE32(8);
                timeScale = int32_t(p.BE32(12));
                duration = int32_t(p.BE32(16));
            }
            if (p.Overrun())
                creationTime = modificationTime = 0, timeScale = 0, duration = 0;
            duration100ns = MulDiv64(duration, 10000000, timeScale);
        }
        int32_t ordinal = 0;
        for (int32_t i = 0; i < moov->ChildCount(); ++i) {
            Atom* child = moov->Child(i);
            const uint32_t type = child->Type();
            if (type == Mp4FourCC("trak") || type == Mp4FourCC("cctk")) {
                // The ordinal counts the track boxes met, kept or not, so it can differ from the
                // position in tracks once one has been left out.
                auto track = std::make_shared<Mp4Track>(child, this, root, timeScale, ordinal++);
                if (!track->TrackBox()) {
                    if (std::strcmp(track->FailureStep(), "tkhd flags") != 0)
                        ++brokenTracks;
                    continue;
                }
                const int32_t kind = track->GetKind();
                // The detection has to run before Metadata() is read below for the camera name and
                // the recording date.
                if (Mp4IsMetadataKind(kind))
                    track->DetectMetadataKind();
                else if (kind == Mp4KindDv && track->Index()->largestSampleSize <= kMaxDvFrame)
                    track->ProbeDvInfo(BuildDvStreamInfoBytes);
                tracks.push_back(track);
                const Mp4TrackMetadata& meta = track->Metadata();
                if (!model && !meta.cameraName.empty())
                    model = meta.cameraName;
                if (kind == Mp4KindGpmd)
                    gpmfTrack = true;
                // A track's date only fills a gap; a calendar date from a box met later still
                // replaces it through SetDateFields.
                if (metadataDate == 0 && meta.recordingDate > 0)
                    metadataDate = meta.recordingDate;
            } else if (type == kUdta) {
                ParseUserData(child);
            } else if (type == kMeta) {
                ParseMetaBox(child);
            } else if (type == kUuid) {
                uuid = child;
            }
        }
    }
    if (Atom* meta = root->FindChild(kMeta))
        ParseNestedMeta(meta);
    if (uuid)
        ParseUuidBox(uuid);
    if (!model)
        RecorderProbe();
    if (!make && gpmfTrack)
        make = "GoPro";
}

Mp4Movie::~Mp4Movie()
{
    tracks.clear();
    root.reset();
}

// A field that holds an empty string counts as set, so an empty text blocks later sources just as
// a real name would.
void Mp4Movie::SetIfUnset(std::optional<std::string>& field, const std::string& text)
{
    if (!field)
        field = text;
}

// Stores the fields as the camera's clock showed them, with no zone applied: 1970-01-01 00:00:00
// gives 2082844800. A usable date replaces an earlier one, so the last call wins; an unusable one
// leaves metadataDate as it was.
void Mp4Movie::SetDateFields(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second)
{
    // Fields far outside any calendar would overflow the conversion.
    if (year < 0 || year > 100000 || std::llabs(month) > 1200000 || std::llabs(day) > 1LL << 30 ||
        std::llabs(hour) > 1LL << 30 || std::llabs(minute) > 1LL << 30 || std::llabs(second) > 1LL << 40)
        return;
    const int64_t date = UtcFieldsToUnixSeconds(year, month, day, hour, minute, second) + kMp4EpochTo1970;
    // Dates before 1904 have no value in this unit; they are taken as no date.
    if (date > 0)
        metadataDate = date;
}

// Date and zone are taken separately: once six fields are read the date is passed on, even if the
// zone after them is missing or malformed. Text with fewer fields changes nothing.
void Mp4Movie::ParseIsoDate(const char* text)
{
    if (!text)
        return;
    int y, mo, d, h, mi, s;
    if (std::sscanf(text, "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6)
        return;
    SetDateFields(y, mo, d, h, mi, s);
    const size_t length = std::strlen(text);
    if (length <= 19)
        return;
    // A full-width date and time take 19 characters, and the loop then passes over a fraction of a
    // second. For 2014-05-06T12:34:56.250+02:00 it stops at +02:00.
    const char* rest = text + 19;
    while (*rest && *rest != '+' && *rest != '-' && *rest != 'Z')
        ++rest;
    if (!*rest)
        return;
    const size_t n = std::strlen(rest);
    if (n == 1 && rest[0] == 'Z') {
        timeZone = 0;
        return;
    }
    if (rest[0] == 'Z')
        return;
    auto digits = [&](size_t at, size_t count, int* value) {
        *value = 0;
        for (size_t i = at; i < at + count; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(rest[i])))
                return false;
            *value = *value * 10 + (rest[i] - '0');
        }
        return true;
    };
    int hours = 0, minutes = 0;
    bool ok = false;
    // The length picks the notation: +02 has 3 characters, +02:00 has 6 and +0200 has 5. In
    // minutes, +02:00 becomes 120 and -0330 becomes -210.
    if (n == 3)
        ok = digits(1, 2, &hours);
    else if (n == 6 && rest[3] == ':')
        ok = digits(1, 2, &hours) && digits(4, 2, &minutes);
    else if (n == 5)
        ok = digits(1, 2, &hours) && digits(3, 2, &minutes);
    if (!ok)
        return;
    const int32_t zone = hours * 60 + minutes;
    timeZone = rest[0] == '-' ? -zone : zone;
}

void Mp4Movie::ParseNestedMeta(Atom* meta)
{
    if (IsFullMeta(meta))
        meta->ScanChildren(4);
    ParseMetaBox(meta);
}

// The handler type at offset 8 decides how the rest is read: as an XML document, as an item list
// with four-character types, or as a list whose items are named by a key table. A box without a
// handler is ignored.
void Mp4Movie::ParseMetaBox(Atom* meta)
{
    if (!meta)
        return;
    uint32_t handler = 0;
    {
        AtomPayloadHold hdlr(meta->FindChild(Mp4FourCC("hdlr")));
        const ByteRange p = hdlr.Payload();
        if (p.Size() < 1 || !p.Fits(8, 4))
            return;
        handler = p.BE32(8);
    }
    if (handler == Mp4FourCC("meta") || handler == Mp4FourCC("nrtm")) {
        AtomPayloadHold xmlBox(meta->FindChild(Mp4FourCC("xml ")));
        const ByteRange p = xmlBox.Payload();
        if (p.Size() < 5)
            return;
        const std::string xml = TextOf(p.Data() + 4, p.Size() - 4);
        if (xml.rfind("<?xml version=", 0) != 0)
            return;
        if (auto date = XmlAttribute(xml, "<CreationDate value="))
            ParseIsoDate(date->c_str());
        if (!make)
            if (auto v = XmlAttribute(xml, " manufacturer="))
                make = *v;
        if (!model)
            if (auto v = XmlAttribute(xml, " modelName="))
                model = *v;
    } else if (handler == Mp4FourCC("mdir")) {
        auto tool = ReadIlstText(meta->FindChild(kIlst), Quad(0xA9, 't', 'o', 'o'));
        if (!make && tool && tool->rfind("Lavf", 0) == 0)
            make = *tool;
    } else if (handler == Mp4FourCC("mdta")) {
        ParseMetaKeys(meta);
    }
}

// Works in two passes. The key table gives each wanted name its position, counted from 1, and the
// item list uses that position as the item's box type. So 0 can stand for a name that was not
// found, and when two entries claim the same role the later one wins.
void Mp4Movie::ParseMetaKeys(Atom* meta)
{
    enum Role { Date, Make, Model, Software, Location, Roles };
    uint32_t index[Roles] = {};
    {
        AtomPayloadHold keys(meta->FindChild(Mp4FourCC("keys")));
        const ByteRange p = keys.Payload();
        const uint32_t count = p.BE32(4);
        int64_t at = 8;
        for (uint32_t k = 1; k <= count && p.Fits(at, 8); ++k) {
            const int64_t size = p.BE32(at);
            // An entry's size includes its own 8 bytes of size and namespace; a smaller value
            // would make the name's length negative.
            if (size < 8 || !p.Fits(at, size))
                break;
            const std::string name(reinterpret_cast<const char*>(p.Data() + at + 8), size_t(size - 8));
            if (name == "com.apple.quicktime.creationdate" || name == "creation_time")
                index[Date] = k;
            else if (name == "com.apple.quicktime.make")
                index[Make] = k;
            else if (name == "com.apple.quicktime.model")
                index[Model] = k;
            else if (name == "com.apple.quicktime.software" || name == "firmware")
                index[Software] = k;
            else if (name == "com.apple.quicktime.location.ISO6709")
                index[Location] = k;
            at += size;
        }
    }
    Atom* ilst = meta->FindChild(kIlst);
    if (!ilst)
        return;
    if (index[Date])
        if (auto text = ReadIlstText(ilst, index[Date]))
            ParseIsoDate(text->c_str());
    if (locationCount < 1 && index[Location])
        if (auto text = ReadIlstText(ilst, index[Location]))
            locationCount = ParseIso6709(text->c_str(), &latitude, &longitude, &altitude);
    if (index[Make])
        if (auto text = ReadIlstText(ilst, index[Make]))
            SetIfUnset(make, *text);
    if (index[Model])
        if (auto text = ReadIlstText(ilst, index[Model]))
            SetIfUnset(model, *text);
    if (index[Software])
        if (auto text = ReadIlstText(ilst, index[Software]))
            SetIfUnset(software, *text);
}

// Reads the tag list and the thumbnails before the general text items, so their make, model and
// software win. For the date it is the other way round, since a later usable one replaces an
// earlier one. The nested metadata box comes last.
void Mp4Movie::ParseUserData(Atom* udta)
{
    if (!udta)
        return;
    if (Atom* ncdt = udta->FindChild(Mp4FourCC("NCDT")))
        ParseTagList(ncdt->FindChild(Mp4FourCC("NCTG")));
    if (Atom* cnth = udta->FindChild(Mp4FourCC("CNTH")))
        if (Atom* cnda = cnth->FindChild(Mp4FourCC("CNDA")))
            ParseThumbnailExif(cnda, 0);
    if (Atom* sec = udta->FindChild(Mp4FourCC("@sec")))
        ParseThumbnailExif(sec, 524);

    Atom* day = udta->FindChild(Quad(0xA9, 'd', 'a', 'y'));
    if (!day)
        day = udta->FindChild(Mp4FourCC("date"));
    if (day)
        if (auto text = QuickTimeText(day))
            ParseIsoDate(text->c_str());

    const std::pair<uint32_t, std::optional<std::string>*> texts[] = {
        {Quad(0xA9, 'm', 'a', 'k'), &make}, {Quad(0xA9, 'm', 'o', 'd'), &model}, {Quad(0xA9, 's', 'w', 'r'), &software}};
    for (const auto& [type, field] : texts)
        if (Atom* box = udta->FindChild(type))
            if (auto text = QuickTimeText(box))
                SetIfUnset(*field, *text);

    // The count is replaced even by 0 when the text does not parse. A result of 2 or 3 keeps a
    // key-table location in the nested metadata box from being used.
    if (Atom* xyz = udta->FindChild(Quad(0xA9, 'x', 'y', 'z')))
        if (auto text = QuickTimeText(xyz))
            locationCount = ParseIso6709(text->c_str(), &latitude, &longitude, &altitude);

    if (!model)
        if (Atom* pana = udta->FindChild(Mp4FourCC("PANA"))) {
            AtomPayloadHold hold(pana);
            const ByteRange p = hold.Payload();
            if (p.Size() >= 28) {
                SetIfUnset(make, "Panasonic");
                const BYTE* b = p.Data();
                // The 16 model bytes start at 12, hence the minimum of 28. They are taken only
                // when the start is not P, a zero stands among bytes 4 to 7 and the first four
                // bytes of the name are all set; otherwise just the make is filled in.
                const bool someZero = !b[4] || !b[5] || !b[6] || !b[7];
                const bool allSet = b[12] && b[13] && b[14] && b[15];
                if (b[0] != 'P' && someZero && allSet)
                    model = TextOf(b + 12, 16);
            }
        }

    if (Atom* tags = udta->FindChild(Mp4FourCC("TAGS"))) {
        AtomPayloadHold hold(tags);
        const ByteRange p = hold.Payload();
        // 24 bytes of make and 16 of model need 40. With a zero first byte neither is taken, even
        // if the model has text.
        if (p.Size() >= 40 && p.U8(0) != 0) {
            SetIfUnset(make, TextOf(p.Data(), 24));
            SetIfUnset(model, TextOf(p.Data() + 24, 16));
        }
    }

    if (!make)
        if (Atom* auth = udta->FindChild(Mp4FourCC("auth"))) {
            AtomPayloadHold hold(auth);
            const ByteRange p = hold.Payload();
            const uint16_t language = p.BE16(4);
            if (!p.Overrun() && (language == kLanguageEnglish || language == kLanguageUndetermined) &&
                p.Size() - 6 >= 4) {
                const std::string text = TextOf(p.Data() + 6, p.Size() - 6);
                if (text.rfind("LGE", 0) == 0)
                    make = text;
            }
        }

    if (Atom* tmlf = udta->FindChild(Mp4FourCC("TMLF")))
        if (auto text = QuickTimeText(tmlf)) {
            double rate = 0;
            if (std::sscanf(text->c_str(), "%lf", &rate) == 1)
                frameRate = rate;
            frameRateFound = true;
        }

    if (Atom* meta = udta->FindChild(kMeta))
        ParseNestedMeta(meta);
}

// Walks entries made of a 32-bit tag, a 16-bit type, a 16-bit count and then the values. An entry
// at 0 with type 2 and count 20 holds 20 bytes at 8, and the next one starts at 28. A type of
// unknown size ends the walk, since the next entry could not be located; what was read before
// stays.
void Mp4Movie::ParseTagList(Atom* tags)
{
    AtomPayloadHold hold(tags);
    const ByteRange p = hold.Payload();
    int64_t at = 0;
    while (p.Size() - at > 8) {
        const uint32_t tag = p.BE32(at);
        const uint16_t type = p.BE16(at + 4);
        const uint16_t count = p.BE16(at + 6);
        int64_t unit;
        switch (type) {
        case 1: case 2: case 6: case 7: unit = 1; break;
        case 3: case 8: unit = 2; break;
        case 4: case 9: case 11: unit = 4; break;
        case 5: case 10: case 12: unit = 8; break;
        default: return;
        }
        const int64_t data = at + 8, bytes = unit * count;
        if (!p.Fits(data, bytes))
            return;
        const BYTE* d = p.Data() + data;
        if (tag == 2 && type == 2) {
            SetIfUnset(model, TextOf(d, bytes));
        } else if (tag == 3 && type == 2) {
            SetIfUnset(software, TextOf(d, bytes));
        } else if ((tag == 0x11 || tag == 0x12) && type == 2) {
            const std::string text = TextOf(d, bytes);
            int y, mo, dd, h, mi, s;
            if (std::sscanf(text.c_str(), "%4d:%2d:%2d %2d:%2d:%2d", &y, &mo, &dd, &h, &mi, &s) == 6)
                SetDateFields(y, mo, dd, h, mi, s);
        } else if (tag == 0x02000024 && bytes >= 2) {
            timeZone = int16_t(ReadBE16(d));
        }
        at = data + bytes;
    }
}

// Shared by the boxes that embed a picture; offset is where the picture starts in the payload.
// Make and model are only filled in where unset, but the zone, and a usable date, replace what an
// earlier box gave.
void Mp4Movie::ParseThumbnailExif(Atom* box, int64_t offset)
{
    AtomPayloadHold hold(box);
    const ByteRange p = hold.Payload();
    if (!p.Fits(offset, 0) || p.Size() - offset > INT32_MAX)
        return;
    CJpegExifReader reader;
    JpegExifValues v;
    if (reader.ReadBuffer(p.Data() + offset, int32_t(p.Size() - offset), &v) != 1)
        return;
    exifFound = true;
    std::memcpy(&exifValues[0], &v.exposureTime, 4);
    std::memcpy(&exifValues[1], &v.fNumber, 4);
    exifValues[2] = uint32_t(v.exposureMode);
    exifValues[3] = uint32_t(v.exposureProgram);
    exifValues[4] = uint32_t(v.gainControl);
    std::memcpy(&exifValues[5], &v.subjectDistance, 4);
    exifValues[6] = uint32_t(v.whiteBalance);
    exifValues[7] = uint32_t(v.lightSource);
    timeZone = v.timeZone;
    SetDateFields(v.year, v.month, v.day, v.hour, v.minute, v.second);
    // This refers to data inside the reader, so the strings are copied out before the sections are
    // freed.
    const JpegImageInfo& info = reader.ImageInfo();
    if (!model && info.model[0])
        model = info.model;
    if (!make && info.make[0])
        make = info.make;
    reader.FreeSections();
}

void Mp4Movie::ParseUuidBox(Atom* uuid)
{
    AtomPayloadHold hold(uuid);
    const ByteRange p = hold.Payload();
    if (p.Size() < 16)
        return;
    if (std::memcmp(p.Data(), kSonyUuid, 16) == 0) {
        if (p.Size() < 38 || std::memcmp(p.Data() + 20, "MTDT", 4) != 0 || p.BE32(28) != 11)
            return;
        SetIfUnset(make, "Sony");
        gpsLogFlag = true;
        const int32_t zone = int16_t(p.BE16(36));
        // The limits are UTC-12:00 and UTC+14:00. The header's creation time is in UTC, so adding
        // the zone gives the camera's clock: 120 adds 7200 seconds. Both values are set together,
        // and only if neither is known yet, so that date and zone come from one source.
        if (zone >= -720 && zone <= 840 && timeZone == kMp4NoTimeZone && metadataDate == 0) {
            const int64_t date = int64_t(creationTime) + int64_t(zone) * 60;
            if (date > 0) {
                metadataDate = date;
                timeZone = zone;
            }
        }
    } else if (std::memcmp(p.Data(), kCanonUuid, 16) == 0) {
        // The children follow the 16-byte identifier (the "uuid" box scans them from there).
        if (Atom* cnth = uuid->FindChild(Mp4FourCC("CNTH")))
            if (Atom* cnda = cnth->FindChild(Mp4FourCC("CNDA")))
                ParseThumbnailExif(cnda, 0);
    }
}

// Goes by fixed places at the head of the file instead of the box tree: a box type at 36 and a
// second mark at 56 must both match. The name at 80 has at most 8 characters and ends at the first
// unprintable byte. A file shorter than 88 bytes is not examined.
void Mp4Movie::RecorderProbe()
{
    BYTE head[88];
    if (root->Length() < int64_t(sizeof head) || FAILED(root->Read(0, sizeof head, head)))
        return;
    if (std::memcmp(head + 36, "free", 4) != 0 || std::memcmp(head + 56, "sinf", 4) != 0)
        return;
    if (std::isprint(head[80])) {
        size_t n = 0;
        while (n < 8 && std::isprint(head[80 + n]))
            ++n;
        model = std::string(reinterpret_cast<const char*>(head + 80), n);
    }
    SetIfUnset(make, "JVC");
}
