// The QuickSync probe answers consistently on any computer: with or without Intel graphics.

#include "core/base/QuickSyncProbe.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

TEST(QuickSyncProbe, AnswersConsistently)
{
    bool intel = false;
    bool partial = true;
    int32_t major = 0, minor = 0, status = 99, implementation = 0;
    const HRESULT hr = QueryQuickSyncSupport(&intel, &major, &minor, &status, &implementation, &partial);
    EXPECT_EQ(intel, KobuCpuVendor() == "GenuineIntel");
    if (FAILED(hr)) {
        EXPECT_EQ(hr, E_FAIL);
        EXPECT_EQ(implementation, -1);
        EXPECT_EQ(major, -1);
        EXPECT_EQ(minor, -1);
        EXPECT_LT(status, 0);
        EXPECT_FALSE(partial);
    } else {
        EXPECT_GE(implementation, 0);
        EXPECT_GE(major, 1);
    }
    // Outputs may be left out.
    EXPECT_EQ(QueryQuickSyncSupport(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), hr);
}
