/*
 * Parses profile XML into KobuProfileData in one forward pass over a QXmlStreamReader. Reader
 * descends with the document, from Read to Stream to MediaType to WaveFormat or VideoInfo, and
 * each level copies its element's attributes before it moves on to the children. The methods share
 * one stream position, so each must leave it at the end of its own element when it succeeds, or
 * its caller would mistake inner elements for its own children. Bad values travel up as empty
 * optionals and false returns, which KobuReadProfileXml turns into one error code.
 */
#include "wmf/ProfileXml.h"

#include <QString>
#include <QXmlStreamReader>

#include <charconv>
#include <cstring>
#include <limits>
#include <map>
#include <optional>

namespace {

using Attributes = std::map<QString, QString>;

// The element's attributes by their lower-case names.
Attributes AttributesOf(const QXmlStreamReader& xml)
{
    // Names lose their case and any namespace prefix here, so lookups must use lower-case keys. Of
    // two attributes that differ only in case, the later one wins.
    Attributes out;
    for (const QXmlStreamAttribute& a : xml.attributes())
        out[a.name().toString().toLower()] = a.value().toString();
    return out;
}

bool Is(const QXmlStreamReader& xml, const char* name)
{
    return xml.name().compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// A decimal number within [low, high]; an absent attribute gives the fallback (none: it must be
// there).
template <class T>
std::optional<T> Number(const Attributes& a, const char* key, std::optional<T> fallback, long long low,
                        long long high)
{
    // Only absence leads to the fallback. A value that is present but bad gives nullopt even where
    // a default exists, so a bitrate of "12k" rejects the stream instead of counting as 0.
    const auto it = a.find(QString::fromLatin1(key));
    if (it == a.end())
        return fallback;
    const QByteArray text = it->second.trimmed().toLatin1();
    long long value = 0;
    const char* end = text.constData() + text.size();
    const auto r = std::from_chars(text.constData(), end, value);
    // from_chars stops at the first character that is not a digit, so the end check is what
    // refuses "12k". Callers keep low and high within T, so the cast after the range check loses
    // nothing.
    if (r.ec != std::errc() || r.ptr != end || value < low || value > high)
        return std::nullopt;
    return T(value);
}

std::optional<GUID> Guid(const Attributes& a, const char* key)
{
    const auto it = a.find(QString::fromLatin1(key));
    if (it == a.end())
        return std::nullopt;
    QByteArray text = it->second.trimmed().toLatin1();
    if (text.startsWith('{') && text.endsWith('}'))
        text = text.mid(1, text.size() - 2);
    // 8-4-4-4-12 hexadecimal digits.
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    // Removed from the back, so that the remaining positions still hold; the 32 digits left make
    // 16 bytes.
    text.remove(23, 1).remove(18, 1).remove(13, 1).remove(8, 1);
    uint8_t bytes[16];
    for (int i = 0; i < 16; ++i) {
        const auto r = std::from_chars(text.constData() + 2 * i, text.constData() + 2 * i + 2, bytes[i], 16);
        if (r.ec != std::errc() || r.ptr != text.constData() + 2 * i + 2)
            return std::nullopt;
    }
    // The text gives the first three fields with the most significant digits first, so they are
    // put together by shifts, whatever the byte order of the machine: "00112233" becomes Data1 =
    // 0x00112233. The last eight bytes are copied in the order of the text.
    GUID g{};
    g.Data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    g.Data2 = uint16_t((bytes[4] << 8) | bytes[5]);
    g.Data3 = uint16_t((bytes[6] << 8) | bytes[7]);
    std::memcpy(g.Data4, bytes + 8, 8);
    return g;
}

// An absent or empty attribute gives an empty vector, which is valid; nullopt is kept for an odd
// number of digits, a character that is not hexadecimal or more than maxBytes bytes. "0A1f" gives
// the bytes 0x0A and 0x1F.
std::optional<std::vector<BYTE>> Hex(const Attributes& a, const char* key, size_t maxBytes)
{
    std::vector<BYTE> out;
    const auto it = a.find(QString::fromLatin1(key));
    if (it == a.end())
        return out;
    const QByteArray text = it->second.trimmed().toLatin1();
    if (text.size() % 2 || size_t(text.size()) / 2 > maxBytes)
        return std::nullopt;
    out.resize(size_t(text.size()) / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        const char* p = text.constData() + 2 * i;
        const auto r = std::from_chars(p, p + 2, out[i], 16);
        if (r.ec != std::errc() || r.ptr != p + 2)
            return std::nullopt;
    }
    return out;
}

// A FOURCC of four characters, or a number.
std::optional<DWORD> Compression(const Attributes& a)
{
    const auto it = a.find(QStringLiteral("bicompression"));
    if (it == a.end())
        return DWORD(0);
    const QByteArray text = it->second.toLatin1();
    // The first character decides: "WMV3" is packed with its first character in the lowest byte,
    // giving 0x33564D57, while "1000" starts with a digit and is read as the number 1000. The text
    // is not trimmed, since a space can be one of the four characters.
    if (text.size() == 4 && !(text[0] >= '0' && text[0] <= '9'))
        return DWORD(uint8_t(text[0]) | (uint8_t(text[1]) << 8) | (uint8_t(text[2]) << 16) |
                     (uint32_t(uint8_t(text[3])) << 24));
    return Number<DWORD>(a, "bicompression", 0, 0, std::numeric_limits<uint32_t>::max());
}

constexpr long long kDword = std::numeric_limits<uint32_t>::max();
constexpr long long kLong = std::numeric_limits<int32_t>::max();

class Reader {
public:
    explicit Reader(std::string_view text) { m_xml.addData(QString::fromUtf8(text.data(), qsizetype(text.size()))); }

    bool Read(KobuProfileData* profile)
    {
        if (!m_xml.readNextStartElement() || !Is(m_xml, "profile"))
            return false;
        const Attributes a = AttributesOf(m_xml);
        const auto version = Number<DWORD>(a, "version", WMT_VER_9_0, 0, kDword);
        if (!version)
            return false;
        // A number other than these three is no error; the profile then keeps its default,
        // WMT_VER_9_0.
        if (*version == WMT_VER_4_0 || *version == WMT_VER_7_0 || *version == WMT_VER_8_0)
            profile->version = WMT_VERSION(*version);
        if (const auto it = a.find(QStringLiteral("name")); it != a.end())
            profile->name = it->second.toStdString();
        while (m_xml.readNextStartElement()) {
            if (!Is(m_xml, "streamconfig")) {
                m_xml.skipCurrentElement();
                continue;
            }
            KobuStreamSettings s;
            if (!Stream(&s) || profile->streams.size() >= 127)
                return false;
            for (const KobuStreamSettings& other : profile->streams)
                if (other.number == s.number)
                    return false;
            profile->streams.push_back(std::move(s));
        }
        // readNextStartElement returns false both at the closing tag and on malformed XML, so only
        // hasError tells a finished profile from a broken one.
        return !m_xml.hasError();
    }

private:
    // The type must be stored before the children are read, because IsVideo and IsAudio, which
    // choose the elements to accept, depend on it. A second wmmediatype fails at once, and a
    // stream without one leaves typed false.
    bool Stream(KobuStreamSettings* s)
    {
        const Attributes a = AttributesOf(m_xml);
        const auto type = Guid(a, "majortype");
        const auto number = Number<WORD>(a, "streamnumber", std::nullopt, 1, 127);
        const auto bitrate = Number<DWORD>(a, "bitrate", 0, 0, kDword);
        // -1 is allowed and becomes 0xFFFFFFFF in the DWORD; long long holds both it and the
        // largest DWORD until the cast.
        const auto window = Number<long long>(a, "bufferwindow", 0, -1, kDword);
        if (!type || !number || !bitrate || !window || (*type != MEDIATYPE_Video && *type != MEDIATYPE_Audio))
            return false;
        s->type = *type;
        s->number = *number;
        s->bitrate = *bitrate;
        s->bufferWindow = DWORD(*window);
        if (const auto it = a.find(QStringLiteral("streamname")); it != a.end())
            s->name = it->second.toStdString();
        if (const auto it = a.find(QStringLiteral("inputname")); it != a.end())
            s->connection = it->second.toStdString();
        bool typed = false;
        while (m_xml.readNextStartElement()) {
            if (Is(m_xml, "videomediaprops") && s->IsVideo()) {
                const Attributes v = AttributesOf(m_xml);
                const auto spacing = Number<LONGLONG>(v, "maxkeyframespacing", 0, 0, std::numeric_limits<long long>::max());
                const auto quality = Number<DWORD>(v, "quality", 0, 0, 100);
                if (!spacing || !quality)
                    return false;
                s->maxKeyFrameSpacing = *spacing;
                s->quality = *quality;
                m_xml.skipCurrentElement();
            } else if (Is(m_xml, "wmmediatype")) {
                if (typed || !MediaType(s))
                    return false;
                typed = true;
            } else {
                m_xml.skipCurrentElement();
            }
        }
        return typed && !m_xml.hasError();
    }

    bool MediaType(KobuStreamSettings* s)
    {
        const Attributes a = AttributesOf(m_xml);
        const auto subtype = Guid(a, "subtype");
        const auto fixed = Number<BOOL>(a, "bfixedsizesamples", 0, 0, 1);
        const auto temporal = Number<BOOL>(a, "btemporalcompression", 0, 0, 1);
        const auto sampleSize = Number<ULONG>(a, "lsamplesize", 0, 0, kDword);
        if (!subtype || !fixed || !temporal || !sampleSize)
            return false;
        CMediaType& mt = s->mediaType;
        // The reset has to come first, as it would wipe out the fields set below.
        mt.InitMediaType();
        mt.SetType(&s->type);
        mt.SetSubtype(&*subtype);
        mt.bFixedSizeSamples = *fixed;
        mt.bTemporalCompression = *temporal;
        mt.lSampleSize = *sampleSize;
        // Becomes true only for a format that fits the stream: a waveformatex in a video stream is
        // skipped like an unknown element and does not count.
        bool format = false;
        while (m_xml.readNextStartElement()) {
            if (format) {
                return false;
            } else if (Is(m_xml, "waveformatex") && s->IsAudio()) {
                if (!WaveFormat(&mt))
                    return false;
                format = true;
            } else if (Is(m_xml, "videoinfoheader") && s->IsVideo()) {
                if (!VideoInfo(&mt))
                    return false;
                format = true;
            } else {
                m_xml.skipCurrentElement();
            }
        }
        return format && !m_xml.hasError();
    }

    bool WaveFormat(CMediaType* mt)
    {
        const Attributes a = AttributesOf(m_xml);
        const auto tag = Number<WORD>(a, "wformattag", std::nullopt, 0, 0xFFFF);
        const auto channels = Number<WORD>(a, "nchannels", std::nullopt, 1, 0xFFFF);
        const auto rate = Number<DWORD>(a, "nsamplespersec", std::nullopt, 1, kDword);
        const auto bytes = Number<DWORD>(a, "navgbytespersec", 0, 0, kDword);
        const auto align = Number<WORD>(a, "nblockalign", 0, 0, 0xFFFF);
        const auto bits = Number<WORD>(a, "wbitspersample", 0, 0, 0xFFFF);
        // The limit leaves room for the header, so header and codec data together stay within
        // 0xFFFF bytes and the WORD cast of the size below cannot truncate.
        const auto extra = Hex(a, "codecdata", 0xFFFF - sizeof(WAVEFORMATEX));
        if (!tag || !channels || !rate || !bytes || !align || !bits || !extra)
            return false;
        // The codec data must follow the header directly, with its length in the header's last
        // field: 10 bytes of data make a block of sizeof(WAVEFORMATEX) + 10 bytes and a last field
        // of 10.
        std::vector<BYTE> block(sizeof(WAVEFORMATEX) + extra->size());
        WAVEFORMATEX wfx{*tag, *channels, *rate, *bytes, *align, *bits, WORD(extra->size())};
        std::memcpy(block.data(), &wfx, sizeof(wfx));
        if (!extra->empty())
            std::memcpy(block.data() + sizeof(wfx), extra->data(), extra->size());
        mt->SetFormatType(&FORMAT_WaveFormatEx);
        mt->SetFormat(block.data(), ULONG(block.size()));
        m_xml.skipCurrentElement();
        return !m_xml.hasError();
    }

    bool Rect(RECT* rc)
    {
        const Attributes a = AttributesOf(m_xml);
        const auto left = Number<LONG>(a, "left", 0, -kLong - 1, kLong);
        const auto top = Number<LONG>(a, "top", 0, -kLong - 1, kLong);
        const auto right = Number<LONG>(a, "right", 0, -kLong - 1, kLong);
        const auto bottom = Number<LONG>(a, "bottom", 0, -kLong - 1, kLong);
        if (!left || !top || !right || !bottom)
            return false;
        *rc = RECT{*left, *top, *right, *bottom};
        // An XML error met while skipping needs no check here: it ends the loop in VideoInfo,
        // which then tests hasError. The same holds for Bitmap.
        m_xml.skipCurrentElement();
        return true;
    }

    // The rectangles are optional and stay zero when absent, but a bitmapinfoheader is required.
    // If an element is repeated, the last one wins. The format is set only after all children have
    // been read.
    bool VideoInfo(CMediaType* mt)
    {
        const Attributes a = AttributesOf(m_xml);
        const auto bitrate = Number<DWORD>(a, "dwbitrate", 0, 0, kDword);
        const auto errors = Number<DWORD>(a, "dwbiterrorrate", 0, 0, kDword);
        const auto frame = Number<REFERENCE_TIME>(a, "avgtimeperframe", 0, 0, std::numeric_limits<long long>::max());
        if (!bitrate || !errors || !frame)
            return false;
        VIDEOINFOHEADER vih{};
        vih.dwBitRate = *bitrate;
        vih.dwBitErrorRate = *errors;
        vih.AvgTimePerFrame = *frame;
        bool bitmap = false;
        while (m_xml.readNextStartElement()) {
            if (Is(m_xml, "rcsource")) {
                if (!Rect(&vih.rcSource))
                    return false;
            } else if (Is(m_xml, "rctarget")) {
                if (!Rect(&vih.rcTarget))
                    return false;
            } else if (Is(m_xml, "bitmapinfoheader")) {
                if (!Bitmap(&vih.bmiHeader))
                    return false;
                bitmap = true;
            } else {
                m_xml.skipCurrentElement();
            }
        }
        if (!bitmap || m_xml.hasError())
            return false;
        mt->SetFormatType(&FORMAT_VideoInfo);
        mt->SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof(vih));
        return true;
    }

    bool Bitmap(BITMAPINFOHEADER* bih)
    {
        const Attributes a = AttributesOf(m_xml);
        const auto width = Number<LONG>(a, "biwidth", std::nullopt, 0, kLong);
        // A negative height is allowed, as top-down bitmaps have one. The lower limit is -kLong
        // and not -kLong - 1, so that the height can be negated within a LONG.
        const auto height = Number<LONG>(a, "biheight", std::nullopt, -kLong, kLong);
        const auto planes = Number<WORD>(a, "biplanes", 1, 0, 0xFFFF);
        const auto bits = Number<WORD>(a, "bibitcount", 0, 0, 0xFFFF);
        const auto compression = Compression(a);
        const auto image = Number<DWORD>(a, "bisizeimage", 0, 0, kDword);
        const auto xppm = Number<LONG>(a, "bixpelspermeter", 0, -kLong - 1, kLong);
        const auto yppm = Number<LONG>(a, "biypelspermeter", 0, -kLong - 1, kLong);
        const auto used = Number<DWORD>(a, "biclrused", 0, 0, kDword);
        const auto important = Number<DWORD>(a, "biclrimportant", 0, 0, kDword);
        if (!width || !height || !planes || !bits || !compression || !image || !xppm || !yppm || !used || !important)
            return false;
        bih->biSize = sizeof(BITMAPINFOHEADER);
        bih->biWidth = *width;
        bih->biHeight = *height;
        bih->biPlanes = *planes;
        bih->biBitCount = *bits;
        bih->biCompression = *compression;
        bih->biSizeImage = *image;
        bih->biXPelsPerMeter = *xppm;
        bih->biYPelsPerMeter = *yppm;
        bih->biClrUsed = *used;
        bih->biClrImportant = *important;
        m_xml.skipCurrentElement();
        return true;
    }

    QXmlStreamReader m_xml;
};

} // namespace

HRESULT KobuReadProfileXml(std::string_view text, KobuProfileData* profile)
{
    if (!profile)
        return E_POINTER;
    // Read fills its profile stream by stream and can fail halfway, so it works on a local one;
    // the caller's profile stays as it was when the text is rejected.
    KobuProfileData data;
    Reader reader(text);
    if (!reader.Read(&data))
        return NS_E_INVALIDPROFILE;
    *profile = std::move(data);
    return S_OK;
}
