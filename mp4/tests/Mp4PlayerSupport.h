#pragma once
// The MP4/MOV player built off screen with the installed decoders, as the main window builds it,
// and run without a clock to its end.

#include "mp4/MP4PlayGraph.h"

#include <QImage>

#include <filesystem>
#include <vector>

namespace mp4play {

// The installed decoders of every kind.
struct DecoderSet {
    Mp4DecoderChoice mpeg2, avc, hevc, mpeg4, aac, ac3;
};
DecoderSet InstalledDecoders();

struct Player {
    CMP4PlayGraph graph;
    Player();
    ~Player();
    HRESULT Build(const std::filesystem::path& path, int32_t renderer = 2, const DecoderSet& decoders = InstalledDecoders(),
                  int32_t* missing = nullptr);
    // Runs without a clock until the graph reports its end; the codes reported.
    std::vector<LONG> RunToEnd();
    // The picture the renderer holds after a pause, top-down RGB32; null when none.
    QImage CurrentImage();

private:
    HWND m_video, m_panel, m_owner;
};

} // namespace mp4play
