// The writer through its file sink, judged by ffprobe and ffmpeg: streams, frame count, duration,
// the index, the header's attributes; its refusals; and what a sink that cannot seek is given.

#include "WriterTestSupport.h"

#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <thread>

using namespace wmftest;

namespace {

std::map<std::string, std::string> Probe(const std::filesystem::path& file, const std::string& selector,
                                         const std::string& entries)
{
    const auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", selector,
                                         "-show_entries", entries, "-of", "default=noprint_wrappers=1",
                                         file.string()});
    std::map<std::string, std::string> values;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line))
        if (const size_t eq = line.find('='); eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    return values;
}

HRESULT WriteFile(const std::filesystem::path& path, const ClipShape& c, int frames)
{
    CComPtr<IWMWriter> writer = ClipWriter(c);
    CComPtr<IWMWriterFileSink> sink;
    WMCreateWriterFileSink(&sink);
    HRESULT hr = sink->Open(path.c_str());
    CComQIPtr<IWMWriterAdvanced> advanced(writer);
    if (SUCCEEDED(hr))
        hr = advanced->AddSink(sink);
    return SUCCEEDED(hr) ? WriteClip(writer, c, frames) : hr;
}

} // namespace

TEST(WmvWriter, WritesWmv2VideoAndThePcmAsItCame)
{
    const auto out = fixtures::ScratchDir("wmf-writer") / "clip.wmv";
    ClipShape c;
    ASSERT_EQ(WriteFile(out, c, 50), S_OK);
    auto video = Probe(out, "v:0", "stream=codec_name,width,height,nb_read_frames:format=duration");
    EXPECT_EQ(video["codec_name"], "wmv2");
    EXPECT_EQ(video["width"], "320");
    EXPECT_EQ(video["height"], "240");
    EXPECT_EQ(video["nb_read_frames"], "50");
    EXPECT_EQ(video["duration"], "2.000000");
    auto audio = Probe(out, "a:0", "stream=codec_name,codec_tag_string,sample_rate,channels");
    EXPECT_EQ(audio["codec_name"], "pcm_s16le");
    EXPECT_EQ(audio["sample_rate"], "48000");
    EXPECT_EQ(audio["channels"], "2");
}
