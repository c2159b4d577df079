#pragma once
// The recording date and time a file name ends with: "yy-mm-dd hh.mm.ss" or "yy-mm-dd" after the
// name's other characters (the extension cut first), as camcorder transfer programs name their
// files. The DV metadata rewrite takes its start date and time from it.

#include <cstdint>
#include <string>

struct FileNameDateTime {
    int32_t year = 0;   // two digits, 0 to 99
    int32_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The date and time the name (without folder or extension) ends with; false when it ends with
// neither form, or a field is out of its range (month 12, day 31, hour 23, minute and second 59).
bool DateTimeFromFileName(const std::string& name, FileNameDateTime* out);
