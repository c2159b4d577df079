/*
 * Builds the XML text of a two-stream profile and saves it as little-endian UTF-16. The text is
 * made as single-byte characters and widened only when it is written, so both functions rely on it
 * being plain ASCII.
 */
#include "AsfMuxProfileFile.h"

#include <fstream>

namespace asftest {

// The names go into the attributes unescaped, so they must not contain quotes, ampersands or angle
// brackets. Width and height fill both rectangles and the bitmap header, which keeps the three in
// agreement. The audio numbers depend on each other too: 48,000 × 4 bytes = 192,000 bytes a
// second, × 8 = a bitrate of 1,536,000.
std::string ProfileXml(int width, int height, const std::string& videoName, const std::string& audioName)
{
    const std::string w = std::to_string(width), h = std::to_string(height);
    return "<profile version=\"589824\" storageformat=\"1\" name=\"Test\" description=\"\">\n"
           " <streamconfig majortype=\"{73646976-0000-0010-8000-00AA00389B71}\" streamnumber=\"1\""
           " streamname=\"Video Stream\" inputname=\"" + videoName + "\" bitrate=\"1000000\" bufferwindow=\"5000\">\n"
           "  <videomediaprops maxkeyframespacing=\"50000000\" quality=\"90\"/>\n"
           "  <wmmediatype subtype=\"{32564D57-0000-0010-8000-00AA00389B71}\" bfixedsizesamples=\"0\""
           " btemporalcompression=\"1\" lsamplesize=\"0\">\n"
           "   <videoinfoheader dwbitrate=\"1000000\" dwbiterrorrate=\"0\" avgtimeperframe=\"400000\">\n"
           "    <rcsource left=\"0\" top=\"0\" right=\"" + w + "\" bottom=\"" + h + "\"/>\n"
           "    <rctarget left=\"0\" top=\"0\" right=\"" + w + "\" bottom=\"" + h + "\"/>\n"
           "    <bitmapinfoheader biwidth=\"" + w + "\" biheight=\"" + h + "\" biplanes=\"1\" bibitcount=\"24\""
           " bicompression=\"WMV2\" bisizeimage=\"0\"/>\n"
           "   </videoinfoheader>\n"
           "  </wmmediatype>\n"
           " </streamconfig>\n"
           " <streamconfig majortype=\"{73647561-0000-0010-8000-00AA00389B71}\" streamnumber=\"2\""
           " streamname=\"Audio Stream\" inputname=\"" + audioName + "\" bitrate=\"1536000\" bufferwindow=\"-1\">\n"
           "  <wmmediatype subtype=\"{00000001-0000-0010-8000-00AA00389B71}\" bfixedsizesamples=\"1\""
           " btemporalcompression=\"0\" lsamplesize=\"4\">\n"
           "   <waveformatex wFormatTag=\"1\" nChannels=\"2\" nSamplesPerSec=\"48000\" nAvgBytesPerSec=\"192000\""
           " nBlockAlign=\"4\" wBitsPerSample=\"16\" codecdata=\"\"/>\n"
           "  </wmmediatype>\n"
           " </streamconfig>\n"
           "</profile>\n";
}

bool WriteProfileFile(const std::filesystem::path& path, const std::string& xml)
{
    // Binary mode matters: in text mode each newline byte would grow to two, and every two-byte
    // character after it would be split wrongly.
    std::ofstream out(path, std::ios::binary);
    // FF FE marks little-endian order, so below each character's low byte comes first and a zero
    // high byte follows.
    out.put(char(0xFF)).put(char(0xFE));
    for (char c : xml)
        out.put(c).put('\0');
    // False if the file could not be opened or a write has failed so far.
    return bool(out);
}

} // namespace asftest
