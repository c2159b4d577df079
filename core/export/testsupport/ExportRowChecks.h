#pragma once
// Checks of the rows and cues a family's metadata export wrote, and of the recordings it refuses,
// shared by the families' export tests; GoogleTest failures name what differs.

#include "core/export/testsupport/ExportTestOwner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace exporttest {

// The frame number each row of a CSV export gives in its progress column.
std::vector<int> RowFrames(const std::string& text);

// Row row of the CSV text holds the texts at their columns.
void ExpectRowCells(const std::string& text, size_t row, const std::map<size_t, std::string>& cells);

struct ChangeRowsCase {
    int mode;
    int mask;
    std::vector<int> frames;   // the rows it writes
};
// For each case, run(mode, mask) exports the recording with that mode and scene mask: it completes
// and writes a row at each of the case's frames.
void ExpectChangeRows(const std::vector<ChangeRowsCase>& cases,
                      const std::function<ExportOutcome(int mode, int mask)>& run);

// The CSV text read by its header's column names: no row has more cells than the header names, and
// every cell holds the kind of value its column names (a time code under "Timecode", a position
// under "GPS Latitude", ...; empty cells and rows that stop early are allowed). Each column of
// filled has a value in some row. A column name without a known kind fails.
void ExpectColumnsHoldTheirKinds(const std::string& text, const std::vector<std::string>& filled);

// The text's first lines (without their CR LF) are these.
void ExpectFirstLines(const std::string& text, const std::vector<std::string>& lines);

struct RefusedCase {
    std::filesystem::path path;
    int32_t kind;   // the error kind Open leaves
};
// A new Exporter refuses to open each path with its kind, and then to start.
template <class Exporter>
void ExpectRefused(const std::vector<RefusedCase>& cases)
{
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        Exporter e;
        EXPECT_FALSE(e.Open(c.path.c_str()));
        EXPECT_EQ(e.GetErrorKind(), c.kind);
        EXPECT_FALSE(e.Start());
    }
}

} // namespace exporttest
