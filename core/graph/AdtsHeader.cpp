/*
 * Builds the fixed part of an ADTS header once with MakeAdtsHeader, after which SetAdtsFrameLength
 * patches in the length of each frame.
 */
#include "core/graph/AdtsHeader.h"

bool MakeAdtsHeader(int32_t objectType, int32_t frequencyIndex, int32_t channelConfig, uint8_t header[kAdtsHeaderSize],
                    std::string* failure)
{
    if (objectType == 5 || objectType == 29)
        objectType = 2;
    if (objectType < 1 || objectType > 4) {
        if (failure)
            *failure = "The AAC audio object type " + std::to_string(objectType) +
                       " cannot be written as an ADTS stream";
        return false;
    }
    if (frequencyIndex < 0 || frequencyIndex > 12) {
        if (failure)
            *failure = "The AAC sampling frequency index " + std::to_string(frequencyIndex) +
                       " cannot be written as an ADTS stream";
        return false;
    }
    if (channelConfig < 0 || channelConfig > 7) {
        if (failure)
            *failure = "The AAC channel configuration " + std::to_string(channelConfig) +
                       " cannot be written as an ADTS stream";
        return false;
    }
    header[0] = 0xFF;
    header[1] = 0xF1;
    // The type is stored less one, and the channel number is split over two bytes: type 2, index 4
    // and 2 channels give 0x50 here and 0x80 in the next byte.
    header[2] = uint8_t(((objectType - 1) & 3) << 6 | (frequencyIndex & 0x0F) << 2 | (channelConfig >> 2 & 1));
    header[3] = uint8_t((channelConfig & 3) << 6);
    header[4] = 0;
    header[5] = 0x1F;
    header[6] = 0xFC;
    return true;
}

// Spreads 13 bits over three bytes and keeps the channel bits of byte 3. A length of 263 gives
// 0x20 in byte 4 and 0xFF in byte 5; bits above the 13th are dropped.
void SetAdtsFrameLength(uint8_t* header, uint32_t frameLength)
{
    header[3] = uint8_t((header[3] & 0xFC) | ((frameLength >> 11) & 0x03));
    header[4] = uint8_t((frameLength >> 3) & 0xFF);
    header[5] = uint8_t(((frameLength & 0x07) << 5) | 0x1F);
}
