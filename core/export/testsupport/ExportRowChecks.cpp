/*
 * Reads exported tables back as lines and fields and reports mismatches as test failures. Some
 * checks compare given cells, frame numbers or opening lines. ExpectColumnsHoldTheirKinds instead
 * looks up a pattern for each header name and holds the cells below against it. The fatal checks
 * leave only the helper they stand in, so the calling test goes on.
 */
#include "core/export/testsupport/ExportRowChecks.h"

#include "core/text/Printf.h"

#include <regex>
#include <set>

namespace exporttest {

std::vector<int> RowFrames(const std::string& text)
{
    std::vector<int> frames;
    // Needs a table without a header whose first column holds frame numbers: stoi throws on a
    // column name and would read just the hours of a time code.
    for (const std::string& line : TextLines(text))
        frames.push_back(std::stoi(Fields(line)[0]));
    return frames;
}

void ExpectRowCells(const std::string& text, size_t row, const std::map<size_t, std::string>& cells)
{
    const std::vector<std::string> lines = TextLines(text);
    ASSERT_GT(lines.size(), row);
    const std::vector<std::string> f = Fields(lines[row]);
    // at() throws for a column the row lacks, which fails the test instead of reading past the
    // end.
    for (const auto& [column, cell] : cells)
        EXPECT_EQ(f.at(column), cell) << "column " << column;
}

void ExpectChangeRows(const std::vector<ChangeRowsCase>& cases,
                      const std::function<ExportOutcome(int mode, int mask)>& run)
{
    for (const ChangeRowsCase& c : cases) {
        SCOPED_TRACE(Printf("mode %d mask 0x%x", c.mode, c.mask));
        const ExportOutcome o = run(c.mode, c.mask);
        // A failed export ends the loop, so the cases after it do not run.
        ASSERT_TRUE(o.completed && !o.failed) << o.kind;
        EXPECT_EQ(RowFrames(o.text), c.frames);
    }
}

namespace {

// What each column of the metadata tables holds, as a whole-cell pattern.
const std::map<std::string, std::string>& ColumnKinds()
{
    // Built once and returned by reference, so that the find and end iterators compared below
    // belong to the same map. A column new to the tables needs an entry here.
    static const std::map<std::string, std::string> kinds{
        {"File progress", R"(\d+|\d\d[:;]\d\d[:;]\d\d[:;.]\d+)"},
        {"Timecode", R"(\d\d[:;]\d\d[:;]\d\d[:;]\d\d)"},
        {"User Bits", R"([0-9A-F]{2}:[0-9A-F]{2}:[0-9A-F]{2}:[0-9A-F]{2})"},
        {"Rec Date", R"(\d{4}-\d\d-\d\d|\d\d/\d\d/\d{4})"},
        {"Rec Time", R"(\d\d:\d\d:\d\d)"},
        {"Shutter Speed", R"(\d+)"},
        {"Iris", R"(\d+(\.\d)?|<1|CLOSE)"},
        {"Image Stabilizer", R"(ON|OFF)"},
        {"Gain (dB)", R"(-?\d+)"},
        {"Exposure Mode", R"([A-Z][A-Z -]*)"},
        {"White Balance", R"([A-Z0-9][A-Z0-9 -]*)"},
        {"Focus", R"(INF|\d+(\.\d+)?)"},
        {"Focus Mode", R"(AUTO|MANL)"},
        {"GPS Latitude", R"(\d\d \d\d \d\d\.\d [NS]|-?\d+\.\d{6,7})"},
        {"GPS Longitude", R"(\d{2,3} \d\d \d\d\.\d [EW]|-?\d+\.\d{6,7})"},
        {"GPS Altitude", R"(-?\d+\.\d)"},
        {"GPS Altitude Units", R"(m|ft)"},
        {"GPS Speed", R"(\d+\.\d)"},
        {"GPS Speed Units", R"(km/h|mi/h|knots)"},
        {"GPS Track", R"(\d+\.\d)"},
        {"GPS Track Ref", R"(T|M)"},
        {"Audio sampling freq", R"(48|44\.1|32)"},
        {"Audio locked/unlocked", R"(LOCKED|UNLOCKED)"},
    };
    return kinds;
}

} // namespace

void ExpectColumnsHoldTheirKinds(const std::string& text, const std::vector<std::string>& filled)
{
    const std::vector<std::string> lines = TextLines(text);
    ASSERT_GE(lines.size(), 2u) << "a header and a row";
    const std::vector<std::string> header = Fields(lines[0]);
    std::vector<std::regex> patterns;
    for (const std::string& name : header) {
        const auto kind = ColumnKinds().find(name);
        ASSERT_NE(kind, ColumnKinds().end()) << "column \"" << name << "\" has no known kind";
        // Patterns are added in header order, so one index serves the header, the patterns and a
        // row's cells.
        patterns.emplace_back(kind->second);
    }
    std::set<std::string> seen;
    for (size_t row = 1; row < lines.size(); ++row) {
        const std::vector<std::string> cells = Fields(lines[row]);
        // A row may be shorter than the header, as some forms leave off trailing columns, but
        // extra cells would have no name.
        EXPECT_LE(cells.size(), header.size()) << "row " << row << ": " << lines[row];
        for (size_t i = 0; i < cells.size() && i < header.size(); ++i) {
            // Blank cells fit any kind. A column that stays blank throughout is caught only if it
            // is listed in filled.
            if (cells[i].empty())
                continue;
            seen.insert(header[i]);
            // regex_match must cover the whole cell, so "48 kHz" would fail where 48 passes.
            EXPECT_TRUE(std::regex_match(cells[i], patterns[i]))
                << "row " << row << ": \"" << cells[i] << "\" under \"" << header[i] << "\"";
        }
    }
    for (const std::string& name : filled)
        EXPECT_TRUE(seen.count(name)) << "no value under \"" << name << "\"";
}

void ExpectFirstLines(const std::string& text, const std::vector<std::string>& lines)
{
    const std::vector<std::string> got = TextLines(text);
    // Without enough lines the iterator below would run past the end.
    ASSERT_GE(got.size(), lines.size());
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + std::ptrdiff_t(lines.size())), lines);
}

} // namespace exporttest
