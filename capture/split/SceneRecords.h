#pragma once
// CSceneRecords: one record per scene of a run, kept by the reading side and taken by the writing
// side as it starts each file (or passes a scene that pre-roll emptied): the first and the last
// written frame's time code, for the log.

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

struct SceneTimecode {
    int32_t hours = -1, minutes = -1, seconds = -1, frames = -1;
    bool drop = false;
    std::string LogText() const;
};

struct SceneRecord {
    int64_t startFrame = 0;   // the frame of the run the scene starts at
    SceneTimecode first;      // of its first written frame
    SceneTimecode last;       // of its last written frame
    int64_t written = 0;
};

class CSceneRecords {
public:
    void Open(int64_t startFrame);
    // A frame of the newest scene was written.
    void FrameWritten(const SceneTimecode& timecode);
    // The oldest scene, removed; false when there is none.
    bool Take(SceneRecord* record);
    // The newest scene's last written time code (capture ends a file on it).
    void SetLastOfNewest(const SceneTimecode& timecode);
    void Clear();

private:
    std::mutex m_lock;
    std::deque<SceneRecord> m_records;
};
