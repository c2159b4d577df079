#pragma once
// CFramePlayGraph: the base of the players that position by frames (the DV and MP4/MOV players):
// the slider's length and the owner's positions and seeks in frames, which the family reckons
// from the graph's seeking positions by its own arithmetic; a run that the graph refuses on its
// last frame; and the pause that the family confirms by its own rule. What every player has
// (renderers, state waits, events, fitting, grab) comes from CPlayGraph.

#include "core/graph/PlayGraph.h"

#include <cstdint>

class CFramePlayGraph : public CPlayGraph {
public:
    CFramePlayGraph(const PlayGraphTraits& traits, const PlayGraphEventRule& eventRule);

    // The frame on screen, how many frames the file has, a seek to a frame.
    virtual HRESULT GetFramePosition(int64_t* frame) = 0;
    virtual HRESULT GetFrameCount(int64_t* count) = 0;
    virtual HRESULT SeekToFrame(int64_t frame) = 0;
    HRESULT GetShownPosition(int64_t* frame) override { return GetFramePosition(frame); }
    HRESULT GetReaderPosition(int64_t* frame) override { return GetFramePosition(frame); }
    HRESULT GetLength(int64_t* lastFrame) override;
    HRESULT SeekToPosition(int64_t frame) override { return SeekToFrame(frame); }

    int64_t FrameDuration() const { return m_frameDuration; }

protected:
    // Runs the graph unless its position lies within a frame of end (E_FAIL: it is on its last
    // frame); then up to tries waits for the running state.
    HRESULT RunBeforeEnd(int64_t end, int tries);
    // Pauses, waits up to tries times for the renderers (a graph that cannot cue counts as paused)
    // and confirms the paused state. A wait that does not end gives its own answer where
    // keepsAnswer, else E_FAIL for an answer that is no failure.
    HRESULT PauseAndConfirm(int tries, bool keepsAnswer);

    int64_t m_frameDuration = 0;
    int64_t m_halfFrameDuration = 0;
};
