#pragma once
// A "codecbridge" filter made in the test program, with the tests' compressor drivers installed.

#include "codecbridge/VideoForWindowsFilter.h"
#include "TestDrivers.h"

#include <gtest/gtest.h>

class FilterFixture : public testing::Test {
protected:
    void SetUp() override
    {
        testdrivers::Install();
        HRESULT hr = S_OK;
        m_filter = static_cast<VideoForWindowsFilter*>(VideoForWindowsFilter::CreateInstance(nullptr, &hr));
        ASSERT_NE(m_filter, nullptr);
        m_filter->NonDelegatingAddRef();
    }
    void TearDown() override
    {
        if (m_filter)
            m_filter->NonDelegatingRelease();
    }
    VideoForWindowsFilter* m_filter = nullptr;
};
