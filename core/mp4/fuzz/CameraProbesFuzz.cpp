// Fuzz target: the transport- and program-stream probes, AVCHD playlists, camera GPS logs and the
// date and location texts of movies. The first byte chooses the reader.

#include "core/mp4/GpsLog.h"
#include "core/mp4/Mp4Movie.h"
#include "core/camera/StreamProbe.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The selector byte must exist, but nothing has to follow it, so the readers also get empty
    // input. The cap of 4 MiB includes the selector.
    if (size < 1 || size > (4u << 20))
        return 0;
    const BYTE* p = data + 1;
    const size_t n = size - 1;
    ProbeDateTime date;
    int32_t audio;
    MpegAudioHeader header;
    // A selector of 9 gives 9 % 6 = 3, the playlist case; default is reached only by remainder 5.
    switch (data[0] % 6) {
    case 0:
        ScanHdvFirstRecordingTime(p, n, &date);
        ScanHdvAudioHeader(p, n, &header);
        ScanTsAudioCodec(p, n, &audio);
        break;
    case 1:
        ScanAvchdFirstRecordingTime(p, n, &date);
        ScanAvchdCameraFlag(p, n);
        break;
    case 2:
        ScanPsFirstRecordingTime(p, n, &date);
        ScanPsForAriData(p, n);
        ScanPsAudioCodec(p, n, &audio);
        break;
    case 3: {
        BYTE flag;
        for (const char* key : {"00000", "00001", "00010"})
            ParsePlaylistClipDate(p, n, key, &flag, &date);
        break;
    }
    case 4: {
        // The copy adds the terminating NUL that the C-string readers below rely on, which the raw
        // input lacks.
        std::string text(reinterpret_cast<const char*>(p), n);
        int64_t first = 0;
        // Without a "$GPGGA" sentence first stays 0 and the log is parsed all the same.
        const size_t at = text.find("$GPGGA");
        if (at != std::string::npos)
            GpggaTimeOfDay(text.c_str() + at, &first);
        CGpsLog log;
        log.ParseLines(text.data(), first);
        GpsFixValues fix;
        log.Lookup(0, &fix);
        // When the log has no fixes this asks for index -1, so the lookup is also tried out of
        // range.
        log.LookupIndex(log.FixCount() - 1, &fix);
        break;
    }
    default: {
        const std::string text(reinterpret_cast<const char*>(p), n < 256 ? n : 256);
        double lat, lon, alt;
        ParseIso6709(text.c_str(), &lat, &lon, &alt);
        Mp4Movie movie(nullptr);
        movie.ParseIsoDate(text.c_str());
        break;
    }
    }
    // Results are ignored: a run shows a problem only by crashing, hanging or tripping a
    // sanitizer.
    return 0;
}
