#pragma once
// The 7-byte ADTS header (MPEG-4, no CRC, one raw data block) put before every raw AAC frame
// written as a ".aac" stream, built once from the track's decoder configuration.

#include <cstdint>
#include <string>

constexpr int kAdtsHeaderSize = 7;
// The 13-bit frame length covers the header, so a frame carries at most this many bytes.
constexpr int32_t kAdtsLargestFrame = 0x1FFF - kAdtsHeaderSize;

// Fills the header for the configuration's audio object type, sampling-frequency index and
// channel configuration. HE-AAC (types 5 and 29) carries an AAC-LC core, so its header says LC at
// the core's rate. False, with the reason for the user, for what ADTS cannot carry.
bool MakeAdtsHeader(int32_t objectType, int32_t frequencyIndex, int32_t channelConfig, uint8_t header[kAdtsHeaderSize],
                    std::string* failure);

// Sets the frame length (header and data) in bytes 3 to 5.
void SetAdtsFrameLength(uint8_t* header, uint32_t frameLength);
