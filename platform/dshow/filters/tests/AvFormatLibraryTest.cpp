// libavformat opened at run time: a library that is missing, or is not libavformat, is a failure
// the muxers can return, with no function left to call.

#include "dshow/base/AvFormatLibrary.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/version.h>
}

#define KOBU_TEST_STRINGIZE2(x) #x
#define KOBU_TEST_STRINGIZE(x) KOBU_TEST_STRINGIZE2(x)

TEST(AvFormatLibrary, AMissingLibraryOrOneWithoutItsFunctionsIsAFailureWithNothingToCall)
{
    const KobuAvFormatLibrary& installed = KobuAvFormatLibrary::Get();
    ASSERT_EQ(installed.Status(), S_OK) << installed.Error();
    EXPECT_NE(installed.avformat_alloc_output_context2, nullptr);
    EXPECT_NE(installed.avio_flush, nullptr);

    const KobuAvFormatLibrary missing("libavformat-kobu-missing.so.0");
    EXPECT_EQ(missing.Status(), HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
    EXPECT_NE(missing.Error().find("libavformat-kobu-missing.so.0"), std::string::npos) << missing.Error();
    EXPECT_EQ(missing.avformat_alloc_output_context2, nullptr);

    // libavutil opens, but has none of libavformat's functions.
    const KobuAvFormatLibrary other("libavutil.so." KOBU_TEST_STRINGIZE(LIBAVUTIL_VERSION_MAJOR));
    EXPECT_EQ(other.Status(), HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND));
    EXPECT_NE(other.Error().find("avformat_alloc_output_context2"), std::string::npos) << other.Error();
    EXPECT_EQ(other.avformat_alloc_output_context2, nullptr);
    EXPECT_EQ(other.avio_flush, nullptr);
}
