#pragma once
// The value texts the File > Properties pages show: counts and sizes with the user's separators,
// rates, durations, time codes, DV system and audio, time zones as each container stores them,
// profile and level names, audio sampling and channels.

#include <cstdint>
#include <string>

// A count with the user's digit grouping.
std::string CountText(uint64_t count);
// KiB below 1 GiB, MiB from there, then the bytes: "1,234 KiB (1,263,616 bytes)".
std::string SizeText(uint64_t bytes);
// Frames a second with four decimals, computed in single precision as the pages always did.
std::string RateText(double framesPerSecond);
// num / (den x multiplier) with " (frame doubling)" or " (frame tripling)"; empty when num or den is 0.
std::string FrameRateText(uint32_t num, uint32_t den, int32_t multiplier = 1);
// "hh:mm:ss:ff" of a frame count at a FrameRateType; ";" before the frames for drop frame (code 4).
std::string TimecodeText(int32_t rateCode, int64_t frames);

// DV: the system by rate code, the picture size, the aspect flag, the audio.
const char* DvSystemText(int32_t rateCode);
const char* DvVideoSizeText(int32_t rateCode);
const char* DvAspectText(int32_t wide);
// Sampling rate in 100 Hz (-1: nothing), bits (-1: unknown), locked flag: "48 KHz, 16 bit, locked".
std::string DvAudioText(int32_t rate100Hz, int32_t bits, int32_t locked);
// The offset in minutes as "+9:00" with the line feed the pages end it with.
std::string DvTimeZoneText(int32_t minutes);
// The minutes east of UTC of a DV or HDV recording-date time-zone byte; false for 0xFF or more
// than 24 hours. halfHours: the byte's bit 6 clear adds 30 minutes (HDV), else it is not read.
bool DvTimeZoneMinutes(uint8_t zone, bool halfHours, int32_t* minutes);
// "+09:30" (with the line feed when asked) of minutes east of UTC.
std::string ZoneOffsetText(int32_t minutes, bool lineFeed);

// "hh:mm:ss" of a duration in milliseconds above 0 (the seconds rounded, the hours within a day).
std::string DurationText(int64_t milliseconds);
// Megabits a second over the duration; empty without one.
std::string BitrateText(uint64_t fileBytes, int64_t milliseconds);
// "16 x 9" of an MPEG-2 picture's aspect code (2 4:3, 3 16:9); code 1 (square samples) gives the
// picture's own width to height in lowest terms ("53 x 30"); empty for other codes.
std::string Mpeg2AspectText(int32_t aspectCode, uint32_t width, uint32_t height);

// MPEG-2 profile and level names ("Main@High-1440").
std::string Mpeg2ProfileLevelText(int32_t profile, int32_t level);
// "48 kHz", "44.100 kHz"; empty for 0.
std::string SamplingText(int32_t hertz);
// "2" or "6 (L, C, R, SL, SR, LFE)"; empty for 0.
std::string ChannelsText(int32_t channels, const std::string& layout);
// MPEG audio version and layer: "MPEG-1 Layer 2".
std::string MpegAudioText(int32_t versionId, int32_t layer);
// The AVCHD camera maker of an MDPM maker code, then the model; empty without either.
std::string CameraMakerText(uint16_t maker, const std::string& model);
// The AVCHD time-zone byte: sign in bit 5, hours in bits 1 to 4, half an hour in bit 0.
std::string AvchdTimeZoneText(uint8_t zone);
