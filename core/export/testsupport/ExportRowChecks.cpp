#include "core/export/testsupport/ExportRowChecks.h"

#include "core/text/Printf.h"

namespace exporttest {

std::vector<int> RowFrames(const std::string& text)
{
    std::vector<int> frames;
    for (const std::string& line : TextLines(text))
        frames.push_back(std::stoi(Fields(line)[0]));
    return frames;
}

void ExpectRowCells(const std::string& text, size_t row, const std::map<size_t, std::string>& cells)
{
    const std::vector<std::string> lines = TextLines(text);
    ASSERT_GT(lines.size(), row);
    const std::vector<std::string> f = Fields(lines[row]);
    for (const auto& [column, cell] : cells)
        EXPECT_EQ(f.at(column), cell) << "column " << column;
}

void ExpectChangeRows(const std::vector<ChangeRowsCase>& cases,
                      const std::function<ExportOutcome(int mode, int mask)>& run)
{
    for (const ChangeRowsCase& c : cases) {
        SCOPED_TRACE(Printf("mode %d mask 0x%x", c.mode, c.mask));
        const ExportOutcome o = run(c.mode, c.mask);
        ASSERT_TRUE(o.completed && !o.failed) << o.kind;
        EXPECT_EQ(RowFrames(o.text), c.frames);
    }
}

void ExpectFirstLines(const std::string& text, const std::vector<std::string>& lines)
{
    const std::vector<std::string> got = TextLines(text);
    ASSERT_GE(got.size(), lines.size());
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + std::ptrdiff_t(lines.size())), lines);
}

} // namespace exporttest
