#pragma once
// Profile files for the WMV writer filter's tests, in the runtime's XML form: UTF-16 with its
// byte-order mark, as the platform's tools save them.

#include <filesystem>
#include <string>

namespace asftest {

// A video stream (number 1) of width × height and a PCM stream (number 2), with those names.
std::string ProfileXml(int width, int height, const std::string& videoName, const std::string& audioName);
bool WriteProfileFile(const std::filesystem::path& path, const std::string& xml);

} // namespace asftest
