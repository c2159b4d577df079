#pragma once
// One sound card as the mixer calls see it: its main playback element. The ALSA devices are the
// real ones; tests may put devices of their own in their place.

#include "win32/WinTypes.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KobuMixerDevice {
public:
    virtual ~KobuMixerDevice() = default;
    virtual std::string Name() = 0;
    // The playback element's name, empty when the card has none (no speakers line).
    virtual std::string LineName() = 0;
    virtual DWORD Channels() = 0;
    virtual bool HasVolume() = 0;
    virtual bool HasMute() = 0;
    // Volume 0 to 65535 over all channels (the loudest channel), mute true when silenced.
    virtual bool GetVolume(DWORD& value) = 0;
    virtual bool SetVolume(DWORD value) = 0;
    virtual bool GetMute(bool& muted) = 0;
    virtual bool SetMute(bool muted) = 0;
    // Starts telling of changes made by anyone (on any thread); an empty function stops it.
    virtual void Watch(std::function<void()> changed) = 0;
};

// The devices in place of the sound cards, until called again with nullopt.
void KobuSetMixerDevicesForTesting(std::optional<std::vector<std::shared_ptr<KobuMixerDevice>>> devices);
