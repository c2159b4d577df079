#pragma once
// What the player tests of the main window share: recordings of each wired family made at test
// time, the window with a sound card, and the window's own messages to open, click, drag the seek
// slider and wait for what the graph does.

#include "MainWindowFixture.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace playertest {

enum class Family { DvAvi, RawDv, Hdv1080, Hdv720, Avchd, MpegPs, Mp4, DvMov };

struct Recording {
    Family family;
    const char* name;
};
// Names the parameterised tests' cases by the recording.
inline void PrintTo(const Recording& r, std::ostream* os) { *os << r.name; }

// A recording of the family, three or four seconds long (nullopt when ffmpeg could not make it); DV
// in MOV is the half-second camera sample (nullopt without the samples folder).
std::optional<std::filesystem::path> Make(Family family);
// A shorter recording of the family, for tools that work on every picture: the given number of
// groups of pictures (an even number; DV, which has none: a second). Marks from a quarter to three
// quarters of it fall in different groups with four.
std::optional<std::filesystem::path> MakeShort(Family family, int groups = 2);
// The family's recording is one of the real ones of the shared samples folder, which a clone may lack.
constexpr bool FromSamples(Family family) { return family == Family::DvMov; }
// A DV AVI of eight seconds, for tests that act on a file while it plays: a sanitized build can
// spend seconds on the action, and the file must still be playing after it.
std::optional<std::filesystem::path> MakeLongDvAvi();
// A PAL DV AVI "name" in dir of scenes of the given lengths, each starting an hour on in time code
// and a minute on in recording time from the one before.
std::filesystem::path DvScenesRecording(const std::filesystem::path& dir, const std::string& name,
                                        const std::vector<int>& scenes);
// A copy of an ffmpeg-made MP4 or MOV whose first track (the video) is turned by the degrees in its
// track header's matrix, as a phone held upright writes it.
std::optional<std::filesystem::path> TurnedCopy(const std::filesystem::path& clip, int degrees);
// A copy of the recording under a new name in the test's scratch folder.
std::filesystem::path CopyOf(const std::filesystem::path& recording, const std::string& name);

// How long a wait may take: a state change of the player, and a play to the end (both generous
// for sanitizer builds; a wait ends as soon as its condition holds).
constexpr int kSettle = 15000;
constexpr int kToTheEnd = 60000;

// Pumps the window's messages until the condition holds or the time has passed.
bool WaitFor(const std::function<bool()>& condition, int milliseconds);
// Pumps for the time.
void PumpFor(int milliseconds);

// The window's own entry points and controls.
void OpenPath(TestMainDlg& dlg, const std::filesystem::path& path);
// A menu command sent to the window.
void SendCommand(TestMainDlg& dlg, UINT id);
// The end of a tool: a box shown and the progress window gone (or the time passed); the boxes then.
std::vector<KobuMessageBox> WaitForReport(TestMainDlg& dlg);
// The file's bytes (empty when it cannot be read).
std::string FileBytes(const std::filesystem::path& path);
void Click(TestMainDlg& dlg, int controlId);
// Drags the seek slider's thumb to the track position and releases it.
void DragSeekTo(TestMainDlg& dlg, int trackPosition);
// The player has come to rest: paused look, not playing, and the graph paused.
bool Paused(TestMainDlg& dlg);
// Pauses the player and marks In and Out at the two track positions of the seek slider, as a
// person marks them; false when the player did not come to rest or no mark was set.
bool MarkBetween(TestMainDlg& dlg, int inTrack, int outTrack);
// Where the paused player stands: the DV or MP4/MOV frame, or the stream reader's position of the
// frame shown.
int64_t ReaderPosition(TestMainDlg& dlg);
// The 90 kHz time of the frame the AVCHD panel shows.
int64_t AvchdPanelTime(TestMainDlg& dlg);
bool Running(TestMainDlg& dlg);

class PlayerWindowUi : public MainWindowTest {
protected:
    void SetUp() override;
    // The window's run, with the open file closed at the end (its graph released) whatever the
    // steps did.
    bool Run(const std::function<void(TestMainDlg&)>& steps);
    std::shared_ptr<FakeSoundCard> card;
};

} // namespace playertest
