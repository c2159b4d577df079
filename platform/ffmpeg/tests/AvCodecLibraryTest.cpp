// libavcodec (and, in the tests, libavformat) is loaded by the first call into it, not by the
// loader: a program that never decodes starts without it and its seventy libraries.

#include <gtest/gtest.h>

#include <dlfcn.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/version_major.h>
#include <libavformat/avformat.h>
#include <libavformat/version_major.h>
}

#define KOBU_TEST_STRINGIZE2(x) #x
#define KOBU_TEST_STRINGIZE(x) KOBU_TEST_STRINGIZE2(x)

namespace {

bool Loaded(const char* file = "libavcodec.so." KOBU_TEST_STRINGIZE(LIBAVCODEC_VERSION_MAJOR))
{
    // RTLD_NOLOAD: a handle only for a library the process has already loaded.
    void* handle = dlopen(file, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

} // namespace

TEST(AvCodecLibrary, IsLoadedByTheFirstCallAndThenDecodes)
{
    ASSERT_FALSE(Loaded()) << "libavcodec was loaded before any call into it";

    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVVIDEO);
    ASSERT_NE(codec, nullptr);
    EXPECT_TRUE(Loaded());
    EXPECT_STREQ(avcodec_get_name(AV_CODEC_ID_DVVIDEO), "dvvideo");

    // A real decode through the forwarded functions: an empty packet is a drained decoder.
    AVCodecContext* context = avcodec_alloc_context3(codec);
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(avcodec_open2(context, codec, nullptr), 0);
    AVFrame* frame = av_frame_alloc();
    EXPECT_EQ(avcodec_send_packet(context, nullptr), 0);
    EXPECT_EQ(avcodec_receive_frame(context, frame), AVERROR_EOF);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    EXPECT_EQ(context, nullptr);
}

// Declared after the libavcodec test: opening libavformat loads libavcodec with it.
TEST(AvCodecLibrary, TheTestsReadingLibraryIsLoadedByItsFirstCall)
{
    const char* file = "libavformat.so." KOBU_TEST_STRINGIZE(LIBAVFORMAT_VERSION_MAJOR);
    ASSERT_FALSE(Loaded(file)) << "libavformat was loaded before any call into it";

    AVFormatContext* context = nullptr;
    EXPECT_LT(avformat_open_input(&context, "/nonexistent/kobu.avi", nullptr, nullptr), 0);
    EXPECT_EQ(context, nullptr);
    EXPECT_TRUE(Loaded(file));
}
