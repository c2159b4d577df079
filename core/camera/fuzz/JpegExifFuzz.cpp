// Fuzz target: a picture read for its EXIF block, and the date texts of pictures.

#include "core/camera/JpegExif.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    CJpegExifReader reader;
    JpegExifValues values;
    reader.ReadBuffer(data, int32_t(size), &values);
    reader.FreeSections();
    if (size <= 64) {
        const std::string text(reinterpret_cast<const char*>(data), size);
        int32_t y, mo, d, h, mi, s;
        ParseExifDateText(text.c_str(), &y, &mo, &d, &h, &mi, &s);
    }
    return 0;
}
