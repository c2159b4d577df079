#pragma once
// A family's overlay-AVI graph (the "Transparent background" AVI of HDV, AVCHD, program-stream and
// MP4/MOV files) as the batch's job: its progress is the graph's own unit, its first end event ends
// it, and a finished AVI gets its video properties where the placeholder was.

#include "batch/BatchJob.h"
#include "batch/BatchLogText.h"
#include "core/graph/OverlayAviJob.h"
#include "core/text/StatusText.h"
#include "core/videofile/VideoFile.h"
#include "dshow/base/Errors.h"

#include <algorithm>
#include <memory>
#include <string>

struct OverlayPictureShape {
    int32_t x = 16, y = 9;
    bool interlaced = false;
};

class CBatchOverlayBurnJob : public CBatchJob {
public:
    CBatchOverlayBurnJob(std::unique_ptr<COverlayAviJob> graph, std::string outputPath, OverlayPictureShape shape,
                         std::string completionText)
        : m_graph(std::move(graph)), m_outputPath(std::move(outputPath)), m_shape(shape),
          m_completionText(std::move(completionText)), m_beeps(m_graph && m_graph->ChecksDiscontinuities())
    {
    }
    ~CBatchOverlayBurnJob() override { Stop(); }

    // No progress for 10 s ends the run, as for the burn-in program.
    Kind GetKind() const override { return Kind::BurnIn; }
    bool IsRunning() override { return m_running; }
    bool GetPosition(int64_t& position, bool& inWeightUnits) override
    {
        inWeightUnits = false;
        position = 0;
        return m_graph && SUCCEEDED(m_graph->GetProgress(&position));
    }
    bool TestEnded(bool& succeeded, std::string& text) override
    {
        LONG code = 0;
        LONG_PTR param = 0;
        if (!m_graph || !m_graph->GetEvent(&code, &param))
            return false;
        Stop();
        const int64_t lost = m_graph->GetLostFrames();
        const bool discontinuities = m_graph->HadDiscontinuities();
        m_graph.reset();
        // A run stopped before its end wrote an incomplete file: that is a failure, not a completion.
        if (code == EC_ERRORABORT || code == EC_USERABORT) {
            succeeded = false;
            text = FormatStatusCode(code == EC_USERABORT ? E_ABORT : HRESULT(param));
            return true;
        }
        CVideoFile output;
        if (output.OpenForWriting(m_outputPath.c_str())) {
            output.InsertVideoPropertiesChunk(uint32_t(std::max(m_shape.x, 0)), uint32_t(std::max(m_shape.y, 0)),
                                              m_shape.interlaced);
            output.Close();
        }
        succeeded = true;
        text.clear();
        if (discontinuities)
            text += "WARNING: One or more timing discontinuities were encountered in the input file\n";
        text += FramesLostWarning(lost);
        text += m_completionText;
        return true;
    }
    void Stop() override
    {
        if (m_running && m_graph)
            m_graph->Stop();
        m_running = false;
    }
    std::string TimeOutText() const override { return "ERROR: Transparent burn-in timed out."; }
    // The graph may be gone by then: what it is was kept.
    bool BeepsOnTimeOut() const override { return m_beeps; }

    HRESULT Start()
    {
        const HRESULT hr = m_graph->Run();
        m_running = SUCCEEDED(hr);
        return hr;
    }
    COverlayAviJob& Get() { return *m_graph; }

private:
    std::unique_ptr<COverlayAviJob> m_graph;
    std::string m_outputPath;
    OverlayPictureShape m_shape;
    std::string m_completionText;
    bool m_running = false;
    const bool m_beeps;   // the reader watches for timing discontinuities
};
