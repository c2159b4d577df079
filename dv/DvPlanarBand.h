#pragma once
// A band of rows of a planar YUV picture (the DV codec's own, DvPlanarPicture.h) as the bottom-up
// RGB24 picture the burn-in overlay draws on, and back again: only the pixels the drawing changed
// return to the planes (and the chroma of the cells they lie in), so everything the drawing left
// alone keeps its values exactly, without a colour conversion there and back.

#include "dshow/base/DvPlanarPicture.h"
#include "dshow/base/VideoFormats.h"
#include "win32/WinTypes.h"

#include <vector>

class CDvPlanarBand {
public:
    // The RGB24 picture (width × height of the planes, bottom-up, rows of width × 3 bytes) holds the
    // rows from firstRow (counted from the top) on; a 4:2:0 band grows to whole chroma rows.
    bool Load(const KobuPlanarPicture& picture, int firstRow, int rows);
    BYTE* Rgb() { return m_rgb.data(); }
    // What the drawing changed in the RGB picture since Load goes back into the planes.
    bool Store(const KobuPlanarPicture& picture);
    // Whether the last Store changed a pixel (or a chroma sample) of the rectangle, in whole blocks
    // of 8 × 8 pixels.
    bool ChangedIn(int x, int y, int width, int height) const;

private:
    // The RGB row of a picture row (counted from the top) and the same row as it was loaded.
    BYTE* RgbRow(int y) { return m_rgb.data() + size_t(m_height - 1 - y) * m_rowBytes; }
    const BYTE* LoadedRow(int y) const { return m_loaded.data() + size_t(m_bottom - 1 - y) * m_rowBytes; }

    KobuPictureConverter m_toRgb, m_toYuv;
    std::vector<BYTE> m_rgb, m_loaded, m_yuv;
    int m_width = 0, m_height = 0, m_format = -1;
    size_t m_rowBytes = 0;
    int m_top = 0, m_bottom = 0;  // the band's rows [top, bottom) counted from the top
    std::vector<uint8_t> m_changed;  // a flag for each block of 8 × 8 pixels, row by row
    int m_blockColumns = 0;
};
