#pragma once
// An overlay-AVI graph (HDV, AVCHD, program stream, MP4/MOV) built from the burn-in options, the
// date source it settled on and its length, in one place for the window's burn-in and the batch.
// The families' Build calls differ in the decoders they take; the call finds which one a graph has.

#include "app/common/OptionValues.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

// is720: an HDV 1280x720 tape; *missing: the MP4/MOV graph's missing-decoder code (0 for the others).
template <class Graph>
HRESULT BuildOverlayGraph(Graph& g, const char* source, const char* output, const COptionValues& o, bool is720,
                          int32_t* missing)
{
    *missing = 0;
    if constexpr (requires { g.HadDiscontinuities(); })
        return g.Build(source, output, o.BurnCompName, is720, o.BurnIA, o.BurnCR);
    else if constexpr (requires { g.AudioType(); })
        return g.Build(source, output, o.AacAGuid, o.AacAName, o.Ac3AGuid, o.Ac3AName, o.BurnCompName, o.BurnIA,
                       o.BurnUAD, o.BurnCR, missing);
    else
        return g.Build(source, output, o.Ac3AGuid, o.Ac3AName, o.BurnCompName, o.BurnIA, o.BurnUAD, o.BurnCR);
}

// The date source in force after Build, with its companion file where the graph names one.
template <class Graph>
int32_t OverlayDateSource(const Graph& g, std::string* companion = nullptr)
{
    std::string file;
    int32_t mode = g.m_dateSource;
    if constexpr (requires(std::string s) { g.GetDateSource(nullptr, &s); })
        g.GetDateSource(&mode, &file);
    if (companion)
        *companion = file;
    return mode;
}

// The length in the unit of the graph's progress: chunks or blocks, 100 ns for MP4/MOV.
template <class Graph>
HRESULT OverlayDuration(Graph& g, int64_t* duration)
{
    if constexpr (requires { g.RangeLength(); }) {
        *duration = g.IsBuilt() ? g.RangeLength() : 0;
        return g.IsBuilt() ? S_OK : E_FAIL;
    } else {
        return g.GetDuration(duration);
    }
}
