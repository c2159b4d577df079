#pragma once
// What the AVCHD player's tests share: a player built off screen with the installed H.264 and AC-3
// decoders, run without a clock to its end; the picture on screen and ffmpeg's picture of a frame.

#include "avchd/AVCPlayGraph.h"
#include "codecs/CodecIds.h"
#include "core/codecs/MFTAudioDecoderFilter.h"
#include "core/testsupport/PlayerTestSupport.h"
#include "fixtures/AvchdCardWriter.h"

#include <QImage>

#include <filesystem>
#include <vector>

namespace avchdtest {

using testsupport::FfmpegFrame;
using testsupport::Psnr;

// A window of the test thread that no one sees: the renderers present into it off screen.
inline HWND HiddenWindow(int width, int height) { return testsupport::HiddenPlayerWindow(width, height); }

struct Player {
    CAVCPlayGraph graph;
    Player();
    ~Player();
    HRESULT Build(const std::filesystem::path& path, int32_t type = RendererVmr9Windowless,
                  const CLSID& video = CLSID_KobuH264VideoDecoder, const CLSID& audio = CLSID_MFTAudioDecoderFilter);
    // Runs without a clock until the graph reports its end; the codes reported.
    std::vector<LONG> RunToEnd();

private:
    HWND m_video, m_panel, m_owner;
};

// The picture the renderer holds, top-down RGB32; null when it has none.
inline QImage CurrentImage(CAVCPlayGraph& graph) { return testsupport::CurrentImage(graph); }
// The same, waiting up to two seconds for the renderer to hold one.
inline QImage WaitForImage(CAVCPlayGraph& graph) { return testsupport::WaitForImage(graph); }

} // namespace avchdtest
