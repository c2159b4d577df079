#pragma once
// The short texts the camera panels and overlays show for EXIF exposure values of a clip's
// thumbnail or ".THM" picture (the program-stream and MP4/MOV families alike).

#include <cstdint>
#include <string>

// EXIF LightSource: "DAYLGT", "FLUORT", ...; "------" for values without a text.
const char* ExifLightSourceText(int32_t lightSource);
// EXIF ExposureProgram 1 to 8: "MANL", "NORM", ...; "????" otherwise.
const char* ExifExposureProgramText(int32_t program);
// A subject distance in metres: "%.2f" below 1, "%.1f" below 10, else "%.0f".
std::string ExifDistanceText(double metres);
