#pragma once
// How the tests of the families' overlay-AVI graphs run a built graph: without a clock until its
// end event (two minutes at the most), reading its progress as it goes when asked, then stopped;
// or stopped once it has written something.

#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace testsupport {

// The end event's code, 0 when none came (or Run failed, when the graph is left as it is). With
// progress, every reading while it ran and one after Stop.
template <class Graph>
LONG RunOverlayAviToEnd(Graph& graph, std::vector<int64_t>* progress = nullptr)
{
    if (FAILED(graph.Run()))
        return 0;
    LONG end = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    auto read = [&] {
        int64_t done = 0;
        if (progress && SUCCEEDED(graph.GetProgress(&done)))
            progress->push_back(done);
    };
    LONG code = 0;
    LONG_PTR param = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        read();
        if (graph.GetEvent(&code, &param)) {
            end = code;
            break;
        }
        Sleep(10);
    }
    graph.Stop();
    read();
    return end;
}

// Runs the graph until its progress moves, stops it mid-run and expects the stop to take less than
// the limit and to end the reader's thread.
template <class Graph>
void ExpectAStopMidRunEndsAtOnce(Graph& graph, std::chrono::milliseconds limit)
{
    int64_t total = 0, done = 0;
    ASSERT_EQ(graph.GetDuration(&total), S_OK);
    ASSERT_TRUE(SUCCEEDED(graph.Run()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (done == 0 && std::chrono::steady_clock::now() < deadline) {
        Sleep(10);
        graph.GetProgress(&done);
    }
    EXPECT_GT(done, 0);
    EXPECT_LT(done, total);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(graph.Stop(), S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - started, limit);
    EXPECT_EQ(graph.Reader()->m_hThread, nullptr);
}

} // namespace testsupport
