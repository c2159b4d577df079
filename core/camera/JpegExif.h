#pragma once
// Reads the recording date, time zone and exposure values from the EXIF block of a JPEG picture
// (a camcorder's ".THM" thumbnail or a thumbnail embedded in an MP4/MOV box), including the
// Canon maker note.

#include "win32/WinTypes.h"

#include <cstdint>
#include <cstdio>
#include <vector>

// The picture information a read fills.
struct JpegImageInfo {
    char make[32];
    char model[40];
    char dateText[20];
    int32_t timeZone;          // minutes east of UTC; 1500 = none
    float exposureTime;        // seconds
    float fNumber;
    float subjectDistance;     // metres
    int32_t whiteBalance;
    int32_t exposureProgram;
    int32_t exposureMode;
    int32_t gainControl;
    int32_t lightSource;
};

// What a successful read returns besides the picture information.
struct JpegExifValues {
    int32_t year = -1, month = 0, day = 0, hour = -1, minute = 0, second = 0;
    int32_t timeZone = 1500;
    float exposureTime = 0, fNumber = 0;
    int32_t exposureMode = -1, exposureProgram = 0, gainControl = 0;
    float subjectDistance = 0;
    int32_t whiteBalance = -1, lightSource = 0;
};

class CJpegExifReader {
public:
    CJpegExifReader();
    ~CJpegExifReader();
    CJpegExifReader(const CJpegExifReader&) = delete;
    CJpegExifReader& operator=(const CJpegExifReader&) = delete;

    // 1 on success, 0 on failure (no picture, no EXIF date, an invalid date). The segments stay held
    // until FreeSections.
    int32_t ReadFile(const char* path, int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                     int32_t* second, int32_t* timeZone, float* exposureTime, float* fNumber, int32_t* exposureMode,
                     int32_t* exposureProgram, int32_t* gainControl, float* subjectDistance, int32_t* whiteBalance,
                     int32_t* lightSource);
    int32_t ReadBuffer(const BYTE* data, int32_t size, int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                       int32_t* minute, int32_t* second, int32_t* timeZone, float* exposureTime, float* fNumber,
                       int32_t* exposureMode, int32_t* exposureProgram, int32_t* gainControl,
                       float* subjectDistance, int32_t* whiteBalance, int32_t* lightSource);
    // The same results in one record.
    int32_t ReadFile(const char* path, JpegExifValues* values);
    int32_t ReadBuffer(const BYTE* data, int32_t size, JpegExifValues* values);

    void FreeSections();
    // The information of the last read (make and model among it), valid until FreeSections.
    const JpegImageInfo& ImageInfo() const { return m_info; }

private:
    struct Segment {
        BYTE* data;   // the segment from its two length bytes on
        int32_t marker;
        int32_t length;
    };
    struct ExifBlock {
        const BYTE* tiff;
        int64_t size;
    };

    void ClearImageInfo();
    int32_t CollectSegmentsFromFile(std::FILE* file);
    int32_t CollectSegmentsFromMemory(const BYTE* data, int32_t size);
    bool GrowSegmentTable();
    // Stores a segment that was read; 1 to stop with success, 0 to fail, -1 to go on.
    int32_t StoreSegment(BYTE* data, int32_t marker, int32_t length);
    void ParseExifSegment(const BYTE* segment, int32_t length);
    struct IfdEntry {
        const BYTE* entry;  // the 12 bytes in the directory
        uint32_t tag;
        uint32_t type;
        uint32_t components;
        int64_t bytes;
        const BYTE* value;  // in the entry, or where it points
    };
    // Calls visit for each entry of the directory at offset whose type and value are sound; the
    // number of entries, or -1 when the directory does not fit.
    template <class Visit>
    int64_t ForEachIfdEntry(const ExifBlock& exif, int64_t offset, Visit visit);
    void WalkIfd(const ExifBlock& exif, int64_t offset, int depth);
    void ParseCanonNotes(const ExifBlock& exif, int64_t offset, int64_t size);
    uint32_t ReadTiffShort(const BYTE* p) const;
    uint32_t ReadTiffLong(const BYTE* p) const;
    double TagValueAsDouble(const BYTE* value, int32_t type) const;
    int32_t Finish(int32_t collected, JpegExifValues* values);

    JpegImageInfo m_info{};
    std::vector<Segment> m_segments;
    bool m_bigEndian = false;
    bool m_commentKept = false;
    bool m_offsetTimeRead = false;
};

// Parses the date text of a picture: "year:month:day hour:minute[:second]" with any separators in
// the date, or "day.month.year" when the third number has four digits and "." separates. False
// when fewer than five numbers read or a field is out of its range.
bool ParseExifDateText(const char* text, int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                       int32_t* minute, int32_t* second);
