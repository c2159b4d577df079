/*
 * Reads AC-3 and E-AC-3 syncframe headers bit by bit, as far as the fields the configuration boxes
 * need. Both parsers reset the result, check the sync word through ReadSync and then walk the
 * fields in stream order. Many fields are present only under conditions set by earlier ones, so
 * skipped fields matter as much as stored ones: one wrong width shifts everything after it. When a
 * parser returns false, the result may be partly filled.
 */
#include "writers/DolbyFrameHeader.h"

#include "core/camera/H264Parser.h"

namespace Mpeg4MuxNamespace {

namespace {

bool ReadSync(CNalBitReader& r, const BYTE* data, size_t size)
{
    r.Init(data, size, false);
    if (size < 2)
        return false;
    const uint32_t sync = r.ReadBits(16);
    return sync == 0x0B77 || sync == 0x770B;
}

// For optional fields: a presence bit, then the field itself only if that bit is set.
void SkipIf(CNalBitReader& r, int bits)
{
    if (r.ReadBit())
        r.SkipBits(bits);
}

} // namespace

bool ParseAc3FrameHeader(const BYTE* data, size_t size, Ac3FrameInfo& info)
{
    info = Ac3FrameInfo{};
    CNalBitReader r;
    if (!ReadSync(r, data, size))
        return false;
    r.SkipBits(16);  // crc1
    info.fscod = int(r.ReadBits(2));
    if (info.fscod == 3)
        return false;
    info.frmsizecod = int(r.ReadBits(6));
    info.bsid = int(r.ReadBits(5));
    info.bsmod = int(r.ReadBits(3));
    info.acmod = int(r.ReadBits(3));
    // The mix levels exist only for some channel layouts: cmixlev with a centre channel beside
    // others (acmod 3, 5, 7), surmixlev with surrounds (4 to 7), dsurmod for plain stereo. With
    // acmod 7, four bits lie between acmod and lfeon.
    if ((info.acmod & 1) && info.acmod != 1)
        r.SkipBits(2);  // cmixlev
    if (info.acmod & 4)
        r.SkipBits(2);  // surmixlev
    if (info.acmod == 2)
        r.SkipBits(2);  // dsurmod
    info.lfeon = int(r.ReadBits(1));
    return true;
}

bool ParseEac3FrameHeader(const BYTE* data, size_t size, Eac3FrameInfo& info)
{
    info = Eac3FrameInfo{};
    CNalBitReader r;
    if (!ReadSync(r, data, size))
        return false;
    info.strmtyp = int(r.ReadBits(2));
    info.substreamid = int(r.ReadBits(3));
    const uint32_t frmsiz = r.ReadBits(11);
    info.fscod = int(r.ReadBits(2));
    uint32_t rate = 0;
    // The reduced sample rates carry no numblkscod in the stream and use six blocks, which is code
    // 3.
    int numblkscod = 3;
    if (info.fscod == 3) {
        const uint32_t fscod2 = r.ReadBits(2);
        if (fscod2 == 3)
            return false;
        static constexpr uint32_t kHalfRates[3] = {24000, 22050, 16000};
        rate = kHalfRates[fscod2];
    } else {
        static constexpr uint32_t kRates[3] = {48000, 44100, 32000};
        rate = kRates[info.fscod];
        numblkscod = int(r.ReadBits(2));
    }
    static constexpr uint32_t kBlocks[4] = {1, 2, 3, 6};
    const uint32_t blocks = kBlocks[numblkscod];
    // The field holds the count of 16-bit words less one. With frmsiz 767 the frame is 1536 bytes;
    // at 48000 Hz and six blocks of 256 samples that makes 384000 bits per second.
    info.frameSize = (frmsiz + 1) * 2;
    info.dataRate = uint32_t(uint64_t(info.frameSize) * rate * 8 / (blocks * 256));
    info.acmod = int(r.ReadBits(3));
    info.lfeon = int(r.ReadBits(1));
    info.bsid = int(r.ReadBits(5));
    r.SkipBits(5);  // dialnorm
    SkipIf(r, 8);   // compre, compr
    if (info.acmod == 0) {
        r.SkipBits(5);  // dialnorm2
        SkipIf(r, 8);   // compr2e, compr2
    }
    // The order of the test matters: the presence bit of chanmap is in the stream only for
    // dependent substreams, so it must not be read for others.
    if (info.strmtyp == 1 && r.ReadBit())
        info.chanmap = r.ReadBits(16);
    // Nothing in the mixing metadata is kept; it is walked only to reach bsmod behind it.
    if (r.ReadBit()) {  // mixmdate
        if (info.acmod > 2)
            r.SkipBits(2);  // dmixmod
        if ((info.acmod & 1) && info.acmod > 2)
            r.SkipBits(6);  // ltrtcmixlev, lorocmixlev
        if (info.acmod & 4)
            r.SkipBits(6);  // ltrtsurmixlev, lorosurmixlev
        if (info.lfeon)
            SkipIf(r, 5);  // lfemixlevcode, lfemixlevcod
        if (info.strmtyp == 0) {
            SkipIf(r, 6);  // pgmscle, pgmscl
            if (info.acmod == 0)
                SkipIf(r, 6);  // pgmscl2e, pgmscl2
            SkipIf(r, 6);      // extpgmscle, extpgmscl
            const uint32_t mixdef = r.ReadBits(2);
            if (mixdef == 1)
                r.SkipBits(5);  // premixcmpsel, drcsrc, premixcmpscl
            else if (mixdef == 2)
                r.SkipBits(12);
            else if (mixdef == 3)
                r.SkipBits((int64_t(r.ReadBits(5)) + 2) * 8);
            if (info.acmod < 2) {
                SkipIf(r, 14);  // paninfoe, panmean, paninfo
                if (info.acmod == 0)
                    SkipIf(r, 14);
            }
            if (r.ReadBit()) {  // frmmixcfginfoe
                // A frame with a single block has the five bits without a presence bit; otherwise
                // each block has its own.
                if (numblkscod == 0)
                    r.SkipBits(5);
                else
                    for (uint32_t blk = 0; blk < blocks; ++blk)
                        SkipIf(r, 5);
            }
        }
    }
    if (r.ReadBit())  // infomdate
        info.bsmod = int(r.ReadBits(3));
    return true;
}

} // namespace Mpeg4MuxNamespace
