/*
 * Produces MP4 and MOV clips by name, opens them as box trees with tracks, and reads back what
 * ffprobe says of a file. ClipByName sends names starting with "bw-" to the box writer and the
 * rest to ffmpeg. The box-written clips start from the samples of the "h264-aac" clip:
 * SmallAvcStream pulls them out through OpenMovie, AvcMovie lays them into a plain movie plan, and
 * WriterClipByName alters that plan by name before writing it to the cache folder.
 */
#include "core/testsupport/Mp4TestFixtures.h"

#include "fixtures/Tools.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <sstream>

namespace mp4test {

namespace {

using Args = std::vector<std::string>;

// The defaults give 0.4 s at 25 frames a second, so ten frames: enough for two groups of pictures
// in the clips that set "-g 5".
Args Video(const std::string& size = "64x48", const std::string& rate = "25", const std::string& duration = "0.4")
{
    return {"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=" + rate + ":duration=" + duration};
}

Args Sine(int rate = 48000, const std::string& duration = "0.4", int frequency = 440)
{
    return {"-f", "lavfi", "-i",
            "sine=frequency=" + std::to_string(frequency) + ":sample_rate=" + std::to_string(rate) +
                ":duration=" + duration};
}

Args Cat(std::initializer_list<Args> parts)
{
    Args out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Args kX264{"-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "veryfast"};

} // namespace

const std::vector<ClipSpec>& FfmpegClips()
{
    // Built on the first call and kept until the program ends, so the returned reference and its
    // entries stay valid. Position within an entry counts: in "edit-delay" the -itsoffset sits
    // between the two inputs and so delays only the sine after it, by 0.2 s.
    static const std::vector<ClipSpec> clips = {
        {"h264-aac", Cat({Video(), Sine(), kX264, {"-bf", "2", "-g", "5", "-c:a", "aac", "-b:a", "32k", "-ac", "1"}}),
         "mp4"},
        {"h264-inband", Cat({Video(), kX264, {"-g", "5", "-x264-params", "repeat-headers=1"}}), "mp4"},
        {"h264-avc3", Cat({Video(), kX264, {"-g", "5", "-tag:v", "avc3"}}), "mp4"},
        {"h264-sar", Cat({Video("64x48", "25", "0.2"), kX264, {"-vf", "setsar=16/11"}}), "mp4"},
        {"hevc-hvc1",
         Cat({Video("64x64", "25", "0.3"), {"-c:v", "libx265", "-pix_fmt", "yuv420p", "-x265-params", "log-level=error",
                                            "-tag:v", "hvc1"}}),
         "mp4"},
        {"hevc-hev1",
         Cat({Video("64x64", "25", "0.3"), {"-c:v", "libx265", "-pix_fmt", "yuv420p", "-x265-params", "log-level=error"}}),
         "mp4"},
        {"mpeg4", Cat({Video(), {"-c:v", "mpeg4", "-g", "5", "-flags", "+bitexact"}}), "mp4"},
        {"mpeg4-xvid", Cat({Video(), {"-c:v", "libxvid", "-g", "5", "-bf", "2"}}), "mp4"},
        {"mpeg2", Cat({Video(), {"-c:v", "mpeg2video", "-g", "5"}}), "mp4"},
        {"dv-pal",
         Cat({Video("720x576", "25", "0.2"), Sine(48000, "0.2"),
              {"-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-ac", "2"}}),
         "mov"},
        {"dv-ntsc",
         Cat({Video("720x480", "30000/1001", "0.2"), {"-c:v", "dvvideo", "-pix_fmt", "yuv411p"}}), "mov"},
        {"ac3", Cat({Video(), Sine(), kX264, {"-bf", "0", "-c:a", "ac3", "-b:a", "96k", "-ac", "2"}}), "mp4"},
        {"pcm-s16be", Cat({Sine(48000, "0.3"), {"-c:a", "pcm_s16be"}}), "mov"},
        {"pcm-s16le", Cat({Sine(48000, "0.3"), {"-c:a", "pcm_s16le", "-ac", "2"}}), "mov"},
        {"pcm-s24be", Cat({Sine(48000, "0.3"), {"-c:a", "pcm_s24be"}}), "mov"},
        {"pcm-s24le", Cat({Sine(48000, "0.3"), {"-c:a", "pcm_s24le"}}), "mov"},
        {"lpcm", Cat({Sine(96000, "0.1"), {"-c:a", "pcm_s16le"}}), "mov"},
        {"multi-audio",
         Cat({Video(), Sine(48000, "0.4", 440), Sine(44100, "0.4", 880), Sine(48000, "0.4", 660), kX264,
              {"-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:a", "-bf", "0", "-c:a:0", "aac", "-c:a:1",
               "aac", "-c:a:2", "ac3", "-b:a", "64k"}}),
         "mp4"},
        {"edit-delay",
         Cat({Video(), {"-itsoffset", "0.2"}, Sine(48000, "0.2"), kX264,
              {"-map", "0", "-map", "1", "-bf", "0", "-c:a", "pcm_s16le"}}),
         "mov"},
        {"mp3", Cat({Sine(44100, "0.3"), {"-c:a", "libmp3lame", "-b:a", "64k", "-ac", "2"}}), "mp4"},
        {"fragmented",
         Cat({Video(), Sine(), kX264, {"-g", "5", "-c:a", "aac", "-b:a", "32k", "-movflags", "frag_keyframe"}}),
         "mp4"},
    };
    return clips;
}

std::optional<std::filesystem::path> FfmpegClipByName(const std::string& name, std::string* error)
{
    for (const auto& c : FfmpegClips())
        if (c.name == name)
            return fixtures::FfmpegClip(c.args, c.extension, error);
    if (error)
        *error = "no clip " + name;
    return std::nullopt;
}

// Null means the file would not open. A file without a "moov" box still yields an object with its
// reader and root, but with no tracks and a time scale of 0, so callers have to check the tracks
// themselves.
std::unique_ptr<OpenedMovie> OpenMovie(const std::filesystem::path& path)
{
    auto m = std::make_unique<OpenedMovie>();
    m->reader = std::make_unique<FileAtomReader>(path);
    if (!m->reader->IsOpen())
        return nullptr;
    m->root = MakeRoot(*m->reader);
    Mpeg4DemuxNamespace::Atom* moov = m->root->FindChild(Mp4FourCC("moov"));
    if (!moov)
        return m;
    Mpeg4DemuxNamespace::AtomPayloadHold mvhd(moov->FindChild(Mp4FourCC("mvhd")));
    const ByteRange p = mvhd.Payload();
    // A version 1 header stores its creation and modification times in 8 bytes each rather than 4,
    // which moves the time scale from offset 4 + 4 + 4 = 12 to 4 + 8 + 8 = 20.
    m->timeScale = int32_t(p.U8(0) == 1 ? p.BE32(20) : p.BE32(12));
    int32_t ordinal = 0;
    for (int32_t i = 0; i < moov->ChildCount(); ++i) {
        Mpeg4DemuxNamespace::Atom* trak = moov->Child(i);
        if (trak->Type() != Mp4FourCC("trak"))
            continue;
        // The ordinal rises only for "trak" children, so other boxes between them leave no gap in
        // the numbering.
        m->tracks.push_back(std::make_unique<Mp4Track>(trak, nullptr, m->root, m->timeScale, ordinal++));
    }
    return m;
}

// Takes the first H.264 track that has a track box and copies its data out, so the result outlives
// the opened movie. One failed sample read gives up the whole stream rather than returning a
// shortened one.
std::optional<AvcStream> SmallAvcStream()
{
    auto path = FfmpegClipByName("h264-aac");
    if (!path)
        return std::nullopt;
    auto movie = OpenMovie(*path);
    if (!movie)
        return std::nullopt;
    for (auto& t : movie->tracks) {
        if (!t->TrackBox() || t->GetKind() != Mp4KindH264)
            continue;
        AvcStream s;
        const auto& f = *t->Format();
        const BYTE* c = f.configuration.Data();
        const int32_t n = f.configurationLength;
        if (n < 8)
            return std::nullopt;
        // Offset 6 is past the fixed fields and the SPS count. With a 20-byte SPS, its length is
        // at 6, its data runs from 8 to 27, the extra 1 steps over the PPS count at 28, and the
        // PPS length is read at 29. Only the first SPS and the first PPS are taken.
        size_t at = 6;
        const size_t spsLen = size_t(c[at] << 8 | c[at + 1]);
        s.sps.assign(c + at + 2, c + at + 2 + spsLen);
        at += 2 + spsLen + 1;
        const size_t ppsLen = size_t(c[at] << 8 | c[at + 1]);
        s.pps.assign(c + at + 2, c + at + 2 + ppsLen);
        s.width = uint16_t(f.width);
        s.height = uint16_t(f.height);
        s.timeScale = uint32_t(t->TimeScale());
        auto& time = *t->TimeTable();
        for (int32_t i = 0; i < t->Index()->sampleCount; ++i) {
            fixtures::Mp4Sample smp;
            smp.data.resize(size_t(t->Index()->SampleSize(i)));
            int32_t got = 0;
            if (FAILED(t->ReadSample(i, smp.data.data(), int32_t(smp.data.size()), &got)))
                return std::nullopt;
            int64_t num, den;
            time.GetSampleDurationFraction(i, &num, &den);
            // Converts from units of 100 ns to ticks of the track's time scale. At 25 frames a
            // second and a time scale of 12800, 400000 * 12800 / 1 / 10000000 = 512; the integer
            // division drops any remainder.
            smp.duration = uint32_t(num * s.timeScale / den / 10000000);
            smp.compositionOffset =
                int32_t(time.CompositionOffsetOf(i) * int64_t(s.timeScale) / 10000000);
            smp.sync = t->SyncTable()->IsSyncSample(i);
            s.samples.push_back(std::move(smp));
        }
        return s;
    }
    return std::nullopt;
}

const std::vector<std::string>& WriterClipNames()
{
    static const std::vector<std::string> names = {"bw-size0-mdat", "bw-large",    "bw-uuid",       "bw-empty-edit",
                                                   "bw-rotation",   "bw-odd-stsc", "bw-zero-length"};
    return names;
}

namespace {

fixtures::Mp4MovieSpec AvcMovie(const AvcStream& avc)
{
    fixtures::Mp4MovieSpec plan;
    plan.timeScale = 1000;
    fixtures::Mp4TrackSpec t;
    t.handler = "vide";
    t.timeScale = avc.timeScale;
    t.width = avc.width;
    t.height = avc.height;
    t.sampleEntry = fixtures::VisualSampleEntry("avc1", avc.width, avc.height);
    t.sampleEntry.Add(fixtures::AvcC({avc.sps}, {avc.pps}));
    t.samples = avc.samples;
    t.samplesPerChunk = {4};
    plan.tracks.push_back(t);
    return plan;
}

} // namespace

std::optional<std::filesystem::path> WriterClipByName(const std::string& name, std::string* error)
{
    static std::mutex lock;
    static std::map<std::string, std::filesystem::path> made;
    // The lock is held until the clip is finished, so threads asking for the same name wait and
    // then find it in the map instead of building it twice. Failures are not remembered, and a
    // later call tries again.
    std::lock_guard<std::mutex> guard(lock);
    if (auto it = made.find(name); it != made.end())
        return it->second;

    auto avc = SmallAvcStream();
    if (!avc) {
        if (error)
            *error = "cannot read the H.264 clip";
        return std::nullopt;
    }
    fixtures::Mp4MovieSpec plan = AvcMovie(*avc);
    auto& track = plan.tracks[0];
    if (name == "bw-size0-mdat") {
        plan.mdatSizeZero = true;
    } else if (name == "bw-large") {
        plan.largeMdat = true;
        track.co64 = true;
    } else if (name == "bw-uuid") {
        std::array<uint8_t, 16> id{};
        for (size_t i = 0; i < id.size(); ++i)
            id[i] = uint8_t(0xA0 + i);
        fixtures::Mp4Box top = fixtures::Mp4Box::Uuid(id);
        top.Add(fixtures::Mp4Box("free").Str("inside a uuid box"));
        plan.extraTopBoxes.push_back(top);
        plan.extraMoovBoxes.push_back(fixtures::Mp4Box::Uuid(id).Str("camera private data"));
        track.extraTrakBoxes.push_back(fixtures::Mp4Box::Uuid(id).Raw({1, 2, 3, 4}));
    } else if (name == "bw-empty-edit") {
        uint64_t media = 0;
        for (const auto& s : track.samples)
            media += s.duration;
        // An edit's length is in movie ticks while the samples count track ticks: ten samples of
        // 512 at 12800 make 5120 * 1000 / 12800 = 400. The first edit, with media time -1, is an
        // empty one that holds the picture back for 500 ticks, half a second.
        track.edits = {{500, -1, 1.0}, {int64_t(media * plan.timeScale / track.timeScale), 0, 1.0}};
    } else if (name == "bw-rotation") {
        track.matrix = fixtures::RotationMatrix(90);
        track.tkhdVersion = 1;
        track.mdhdVersion = 1;
    } else if (name == "bw-odd-stsc") {
        track.samplesPerChunk = {3, 1, 4, 1, 5, 2};
    } else if (name == "bw-zero-length") {
        // Sync samples keep their data so that decoding can still start there. Of ten samples with
        // sync at 0 and 5, the loop visits 2, 5 and 8 and empties 2 and 8; their durations stay,
        // so the timing is unchanged.
        for (size_t i = 2; i < track.samples.size(); i += 3)
            if (!track.samples[i].sync)
                track.samples[i].data.clear();
    } else {
        if (error)
            *error = "no writer clip " + name;
        return std::nullopt;
    }
    // Named by their content, so that runs share them and a changed layout gets a new file.
    const fixtures::Bytes bytes = fixtures::BuildMovie(plan);
    uint64_t hash = 1469598103934665603ull;
    for (uint8_t b : bytes)
        hash = (hash ^ b) * 1099511628211ull;
    char tag[32];
    std::snprintf(tag, sizeof tag, "-%016llx.mp4", static_cast<unsigned long long>(hash));
    const auto dir = fixtures::CacheDir() / "mp4-writer";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const auto path = dir / (name + tag);
    if (!std::filesystem::exists(path)) {
        // Written under a name with the process id and then renamed into place, so another test
        // process that sees the final name finds a complete file, not a partial one.
        const auto temp = dir / (name + tag + ".tmp" + std::to_string(getpid()));
        if (!fixtures::WriteBytes(temp, bytes)) {
            if (error)
                *error = "cannot write " + temp.string();
            return std::nullopt;
        }
        std::filesystem::rename(temp, path, ec);
    }
    made[name] = path;
    return path;
}

std::optional<std::filesystem::path> ClipByName(const std::string& name, std::string* error)
{
    if (name.rfind("bw-", 0) == 0)
        return WriterClipByName(name, error);
    return FfmpegClipByName(name, error);
}

std::vector<ProbePacket> FfprobePackets(const std::filesystem::path& path, bool ignoreEditList)
{
    std::vector<std::string> argv{"ffprobe", "-v", "error"};
    if (ignoreEditList)
        argv.insert(argv.end(), {"-ignore_editlist", "1"});
    argv.insert(argv.end(), {"-show_entries", "packet=stream_index,pts,dts,size,pos,flags", "-of", "csv=p=0",
                             path.string()});
    auto r = fixtures::RunProgram(argv);
    std::vector<ProbePacket> out;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::istringstream ls(line);
        std::string part;
        while (std::getline(ls, part, ','))
            f.push_back(part);
        if (f.size() < 6)
            continue;
        // INT64_MIN marks a value ffprobe does not know, since 0 and negative numbers are valid
        // timestamps.
        auto num = [](const std::string& s) -> int64_t { return s == "N/A" ? INT64_MIN : std::stoll(s); };
        ProbePacket p;
        p.stream = int(num(f[0]));
        p.pts = num(f[1]);
        p.dts = num(f[2]);
        p.size = num(f[3]);
        p.pos = num(f[4]);
        p.key = !f[5].empty() && f[5][0] == 'K';
        out.push_back(p);
    }
    return out;
}

// Returns -1 for a field that is missing, empty or "N/A". Other text must begin with a number,
// because std::stoll throws when it does not.
int64_t ProbeStream::Int(const std::string& key) const
{
    auto it = fields.find(key);
    if (it == fields.end() || it->second.empty() || it->second == "N/A")
        return -1;
    return std::stoll(it->second);
}

std::vector<ProbeStream> FfprobeStreams(const std::filesystem::path& path)
{
    auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-show_streams", "-show_data", path.string()});
    std::vector<ProbeStream> out;
    std::istringstream in(r.out);
    std::string line;
    bool inExtradata = false;
    while (std::getline(in, line)) {
        if (line == "[STREAM]") {
            out.emplace_back();
            inExtradata = false;
            continue;
        }
        if (out.empty() || line == "[/STREAM]")
            continue;
        ProbeStream& s = out.back();
        if (inExtradata) {
            // "00000000: 01f4 000a ffe1 ...  ascii"
            const size_t colon = line.find(": ");
            // A dump line has an eight-digit offset, so its colon is at index 8. The first line
            // that breaks the pattern ends the dump and falls through to be read as an ordinary
            // key=value field.
            if (line.size() < 10 || colon != 8) {
                inExtradata = false;
            } else {
                // Forty characters from column 10 cover eight groups of four digits, each with a
                // space after it, and leave the ASCII column out. In "01f4" the pairs "01" and
                // "f4" become two bytes; the inner increment and the loop's own step past both
                // digits.
                const std::string hex = line.substr(10, 40);
                for (size_t i = 0; i + 1 < hex.size(); ++i) {
                    if (hex[i] == ' ')
                        continue;
                    if (hex[i + 1] == ' ')
                        break;
                    s.extradata.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
                    ++i;
                }
                continue;
            }
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "extradata") {
            inExtradata = true;
            continue;
        }
        s.fields[key] = value;
    }
    // The typed members are filled once all the text fields are in. A time base of "1/12800" gives
    // 1 and 12800, and one without a slash leaves the defaults of 1 and 1.
    for (auto& s : out) {
        s.index = int(s.Int("index"));
        const std::string tb = s.fields["time_base"];
        const size_t slash = tb.find('/');
        if (slash != std::string::npos) {
            s.timeBaseNum = std::stoll(tb.substr(0, slash));
            s.timeBaseDen = std::stoll(tb.substr(slash + 1));
        }
        s.codecType = s.fields["codec_type"];
        s.codecName = s.fields["codec_name"];
        s.codecTag = s.fields["codec_tag_string"];
    }
    return out;
}

} // namespace mp4test
