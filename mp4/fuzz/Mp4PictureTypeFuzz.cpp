// The picture-type scans of the frame records and the HEVC parameter-set walk over any bytes: the
// first input byte picks the NAL length size, the rest is the sample (and the "hvcC" record).

#include "mp4/Mp4PictureTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int32_t lengthSize = (data[0] & 3) + 1;
    // A copy of exactly the sample's bytes, so that a read past them is caught.
    const std::vector<BYTE> sample(data + 1, data + size);
    const int32_t n = int32_t(sample.size());
    H264PictureType(sample.data(), n, lengthSize);
    HevcPictureType(sample.data(), n, data[0] & 4, data[0] >> 5);
    Mpeg2PictureType(sample.data(), n);
    Mpeg4PartTwoPictureType(sample.data(), n);
    bool dependent = false;
    int32_t extra = 0;
    HevcSliceHeaderValues(sample.data(), n, &dependent, &extra);
    return 0;
}
