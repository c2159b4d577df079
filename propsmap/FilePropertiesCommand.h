#pragma once
// File > Properties: the sheet of the open file's pages, the ones its family's description names,
// shown modally. Every page probes the file itself through the main window's read handle (never
// closed here).

#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

class CVideoFile;
class CWnd;
class CFilePropPage;

struct FilePropertiesInput {
    HANDLE readHandle = nullptr;
    int32_t family = 0;                 // VideoFileType of the open file
    CVideoFile* videoFile = nullptr;    // DV files
    std::string path;                   // MP4/MOV: GPS logs beside the file
    int32_t dateFormat = 2;             // 1 day/month/year, 2 month/day/year, 3 year-month-day
    int32_t timeFormat = 1;             // 2: the 12-hour clock
};

// Builds the pages for the input and hands them to show (which runs the sheet); the pages live
// only during the call. Nothing happens without a read handle.
void ShowFileProperties(CWnd* owner, const FilePropertiesInput& input);

// The sheet's pages in order, for a caller that shows them another way (the benchmark, tests).
class FilePropertiesPages {
public:
    explicit FilePropertiesPages(const FilePropertiesInput& input);
    ~FilePropertiesPages();
    FilePropertiesPages(const FilePropertiesPages&) = delete;
    FilePropertiesPages& operator=(const FilePropertiesPages&) = delete;

    int Count() const;
    CFilePropPage* Page(int index) const;

    struct Impl;  // the pages, which the maker of the type's FilePropertyPages fills

private:
    Impl* m_impl;
};
