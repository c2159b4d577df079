// Fuzz target: a program stream loaded by the reader (probes, first and last GOP), located and
// stepped through, walked pack by pack by the worker (its pins unconnected), and every camera
// record it holds turned into the panel's item texts.

#include "mpegps/AriDataRecord.h"
#include "mpegps/PSDemultiplexor.h"
#include "mpegps/PsItemTexts.h"
#include "mpegps/PsPack.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The input as a file the reader opens by path, kept in memory.
class MemoryFile {
public:
    MemoryFile() : m_fd(memfd_create("ps-fuzz", 0)), m_path("/proc/self/fd/" + std::to_string(m_fd)) {}
    ~MemoryFile()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool Fill(const std::vector<uint8_t>& bytes) const
    {
        if (m_fd < 0 || ftruncate(m_fd, 0) != 0)
            return false;
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = pwrite(m_fd, bytes.data() + done, bytes.size() - done, off_t(done));
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }
    const char* Path() const { return m_path.c_str(); }

private:
    int m_fd;
    std::string m_path;
};

void FormatRecords(const uint8_t* data, size_t size)
{
    for (size_t at = 0; at + kPsPackSize <= size; at += kPsPackSize) {
        PsPesPacket pes;
        if (!FindPesPacket(data + at, kPsPackSize, &pes))
            continue;
        const BYTE* record = AriRecordOf(data + at, pes);
        if (!record)
            continue;
        for (int variant = 0; variant < 4; ++variant) {
            CPsItemTexts texts;
            texts.Settings().decimalDegrees = variant & 1;
            texts.Settings().imperialUnits = variant & 2;
            texts.Settings().dateOrder = 1 + variant % 3;
            texts.Settings().twelveHour = variant == 3;
            SYSTEMTIME date;
            AriRecord::DateTime(record, &date);
            for (int item = PsTextTime; item <= PsTextDirection; ++item)
                texts.Text(PsTextItem(item), {record, &date});
        }
        std::string position;
        AriRecord::PositionText(record, &position);
        int32_t y, m, d, minutes;
        double s;
        AriRecord::GpsDate(record, &y, &m, &d);
        AriRecord::GpsTime(record, &y, &m, &s);
        AriRecord::TimeZone(record, &minutes);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    FormatRecords(data, size);
    // The reader takes files of at least one block; the input is padded with zeros (no packs).
    std::vector<uint8_t> bytes(data, data + size);
    if (bytes.size() < size_t(kPsBlockSize))
        bytes.resize(size_t(kPsBlockSize), 0);
    static MemoryFile file;
    if (!file.Fill(bytes))
        return 0;
    PSDemultiplexor* demux = new PSDemultiplexor();
    demux->NonDelegatingAddRef();
    int32_t reason = -1;
    demux->Load(file.Path(), &reason);
    if (reason == PsLoaded) {
        const int64_t sizeNow = demux->FileSize();
        PsGopInfo gop;
        for (int64_t at : {int64_t(0), sizeNow / 3, sizeNow / 2, sizeNow - 1, sizeNow})
            demux->LocateGop(at, &gop);
        demux->StepFrame(true);
        demux->StepGop(true);
        demux->StepFrame(false);
        demux->StepGop(false);
        demux->SetStopPosition(sizeNow / 2, 3);
        demux->ThreadMain();
        demux->GoToLastFrame();
        demux->ThreadMain();
    }
    demux->NonDelegatingRelease();
    return 0;
}
