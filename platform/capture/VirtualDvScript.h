#pragma once
// What a virtual DV camera does besides playing its file, for tests: the value of
// KOBU_VIRTUAL_DV_SCRIPT, items separated by commas:
//   camera          a camcorder without tape transport (mode 0) instead of a deck
//   polled          the transport tells no mode changes; its users poll
//   drop@N+K        frames N … N+K-1 are lost on the way (their frame times pass without them)
//   stall@N         from frame N on nothing more arrives, the device stays
//   unplug@N        at frame N the device is unplugged
//   record@N        (camera) at frame N the camcorder starts recording: mode record
//   recpause@N      (camera) at frame N it pauses recording: mode record pause
// N counts the file's frames for a deck and the frames the camera has sent or lost for a camera.

#include <cstdint>
#include <string>
#include <vector>

struct VirtualDvScript {
    enum class Action { Drop, Stall, Unplug, Record, RecordPause };
    struct Item {
        Action action;
        int64_t frame;
        int64_t count;  // for Drop
    };
    bool camera = false;
    bool polled = false;
    std::vector<Item> items;

    // False, with the item it could not read in error.
    static bool Parse(const std::string& text, VirtualDvScript* script, std::string* error);
    bool Drops(int64_t frame) const;
};
