#pragma once
// The platform's installed Video for Windows compressors: drivers over CKobuPictureEncoder, one for
// each compressor the video compressor category lists and under the same description. Each takes
// bottom-up or top-down RGB24 and RGB32 bitmaps and makes one key frame of each. Motion JPEG has an
// About box and a configuration dialog (its quality), FFV1 an About box, DV neither.

#include "vfw/PictureEncoder.h"
#include "vfw/Vfw.h"

#include <vector>

struct KobuBuiltinCompressor {
    DWORD fccHandler;
    const char* driverFile;
    DRIVERPROC proc;
};

// In the order ICInfo lists them: FFV1, Motion JPEG, DV.
const std::vector<KobuBuiltinCompressor>& KobuBuiltinCompressors();

// The DV compressor, which the category lists as the platform's DV encoder filter.
extern const KobuCompressorSetup kKobuDvCompressor;

// Motion JPEG's quality (1 worst ... 30 best), kept for the user under HKEY_CURRENT_USER.
int KobuMotionJpegQuality();
void KobuSetMotionJpegQuality(int quality);
