/*
 * Collects the audio and video source and control packs of a DV frame into a DVINFO, and wraps
 * such a block into a DirectShow media type. For each field the first acceptable pack wins; later
 * ones are ignored.
 */
#include "dv/DvFormatBlock.h"

#include "core/camera/DvPackTable.h"

#include <cstring>

namespace {

// Skips the id byte and packs the four data bytes lowest first: 01 02 03 04 gives 0x04030201.
DWORD PackData(const BYTE* pack)
{
    return DWORD(pack[1]) | DWORD(pack[2]) << 8 | DWORD(pack[3]) << 16 | DWORD(pack[4]) << 24;
}

} // namespace

bool ReadDvFormatBlock(const BYTE* frame, size_t size, bool skipSilentSource, DVINFO* info)
{
    std::memset(info, 0, sizeof *info);
    info->dwDVAAuxSrc = info->dwDVAAuxCtl = info->dwDVAAuxSrc1 = info->dwDVAAuxCtl1 = 0xFFFFFFFF;
    info->dwDVVAuxSrc = info->dwDVVAuxCtl = 0xFFFFFFFF;
    const int n = static_cast<int>(size / kDifSequenceSize);
    bool source[2] = {}, control[2] = {}, vauxSource = false, vauxControl = false;
    for (int s = 0; s < n; ++s) {
        const BYTE* sequence = frame + size_t(s) * kDifSequenceSize;
        // Of ten sequences, 0 to 4 fill the first audio fields and 5 to 9 the second. The video
        // packs further down are taken from either half.
        const int half = s < n / 2 ? 0 : 1;
        for (int k = 0; k < kDvAauxPacksPerSequence; ++k) {
            const BYTE* pack = sequence + DvAauxPackOffset(k);
            if (pack[0] == DvPackAauxSource && !source[half]) {
                // The field stays open after a skipped pack, so a later sequence of the same half
                // can still fill it; if all are silent it remains 0xFFFFFFFF.
                if (skipSilentSource && (pack[2] & 0x0F) == 0x0F)
                    continue;
                (half ? info->dwDVAAuxSrc1 : info->dwDVAAuxSrc) = PackData(pack);
                source[half] = true;
            } else if (pack[0] == DvPackAauxSourceControl && !control[half]) {
                (half ? info->dwDVAAuxCtl1 : info->dwDVAAuxCtl) = PackData(pack);
                control[half] = true;
            }
        }
        for (int i = 0; i < kDvVauxPacksPerSequence; ++i) {
            const BYTE* pack = sequence + DvVauxPackOffset(i);
            if (pack[0] == DvPackVauxSource && !vauxSource) {
                info->dwDVVAuxSrc = PackData(pack);
                vauxSource = true;
            } else if (pack[0] == DvPackVauxSourceControl && !vauxControl) {
                info->dwDVVAuxCtl = PackData(pack);
                vauxControl = true;
            }
        }
    }
    return source[0];
}

CMediaType InterleavedDvType(const DVINFO& info)
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Interleaved);
    mt.SetSubtype(&MEDIASUBTYPE_dvsd);
    mt.SetSampleSize(1);
    mt.SetTemporalCompression(FALSE);
    mt.SetFormatType(&FORMAT_DvInfo);
    mt.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
    return mt;
}
