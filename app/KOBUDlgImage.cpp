// CKOBUDlg: File > Save Image and Copy Image to Clipboard: the frame on screen, plain or with the
// time stamp or the metadata drawn on it as the burn-in draws it, written as BMP, JPEG, TIFF or PNG
// or put on the clipboard.

#include "app/KOBUDlg.h"

#include "app/GrabbedFrame.h"

#include "app/common/FileDialogs.h"
#include "core/base/FileHelpers.h"
#include "core/picture/StillImage.h"
#include "core/text/StatusText.h"
#include "core/graph/PlayGraph.h"

#include <cstdio>

const char* MetadataNotFoundText(int32_t type);

namespace {

struct ImageVariantTexts {
    const char* title;
    const char* saved;
    const char* copied;
};

// Variant 1 is the time stamp and 2 the metadata; any other number, 3 among them, gets the plain
// image's texts. The pointers refer to string literals, so the returned struct can be kept freely.
ImageVariantTexts TextsOf(int variant)
{
    switch (variant) {
    case 1: return {"Save Image with Time Stamp", "Image with Time Stamp saved", "Image with Time Stamp copied to clipboard"};
    case 2: return {"Save Image with Metadata", "Image with Metadata saved", "Image with Metadata copied to clipboard"};
    default: return {"Save Image only", "Image saved", "Image copied to clipboard"};
    }
}

} // namespace

// Without a player this returns true, so callers test Player() themselves first. On false the user
// has already been told.
bool CKOBUDlg::ImageMetadataFound()
{
    if (!Player() || !Player()->StillMetadataMissing())
        return true;
    MessageBoxWithHelp(1005, m_hWnd, MetadataNotFoundText(m_nFileType), "Metadata not found for this file",
                       MB_ICONHAND);
    return false;
}

// A dialog that failed, was not shown or was cancelled gives false, and path then keeps its old
// value. Unlike ChooseMediaFile, there is no second dialog to fall back on.
bool CKOBUDlg::ChooseImageOutput(const char* title, std::string& path, const std::string& fileName, int* type)
{
    CString chosen(path.c_str());
    bool shown = false, picked = false;
    if (FAILED(ShowSaveImageDialog(m_hWnd, title, fileName.c_str(), chosen, type, shown, picked)) || !shown ||
        !picked)
        return false;
    path = static_cast<LPCTSTR>(chosen);
    return true;
}

// The frame drawn on as the variant asks; false when it was told why not.
bool CKOBUDlg::PrepareImage(int variant, CGrabbedFrame& frame)
{
    // Works on a grabbed copy held by the caller's frame. The player must exist, as it is
    // dereferenced here; SaveImage and CopyImage check that.
    const HRESULT hr = frame.Take(*Player());
    if (FAILED(hr)) {
        ShowHResultError(m_hWnd, "Error!", "Failed to get image", hr);
        return false;
    }
    // Variant 3 is the picture as grabbed, so it skips both the date question and the drawing.
    if (variant == 3)
        return true;
    // The time stamp variant always uses both bits of 0x30, while the metadata variant takes the
    // user's burn-in items. The date and time are confirmed only if one of those bits is set:
    // items of 0x13 leave 0x10 and ask, items of 0x0F leave 0 and do not.
    const uint32_t items = variant == 1 ? 0x30u : static_cast<uint32_t>(m_options.BurnItem);
    if ((variant == 1 || (items & 0x30u)) && !ConfirmAdjustedDateTime())
        return false;
    const BITMAPINFOHEADER& h = frame.Header();
    // Draws straight into the frame's own pixels, so the caller saves or copies the same frame
    // afterwards. The rotation is passed here and again when the image is written.
    if (!BurnInImage(variant == 1, frame.Bits(), h.biWidth, h.biHeight, h.biBitCount, ImageRotation())) {
        MessageBox("Image burn-in failed", "Error", MB_ICONHAND);
        return false;
    }
    return true;
}

// What is left of the recording's rotation to turn the grabbed picture by.
int32_t CKOBUDlg::ImageRotation() const
{
    return Player() ? Player()->StillRotation() : 0;
}

// The output is chosen and checked before the frame is grabbed, so a cancel costs no grab. Each
// step that returns early has either been cancelled by the user or has its own message.
void CKOBUDlg::SaveImage(int variant)
{
    if (!Player() || !ImageMetadataFound())
        return;
    const ImageVariantTexts texts = TextsOf(variant);
    std::string path = ToolOutputPath("");
    // Starts as the format used last; the dialog receives its address and may change it.
    int type = m_options.ImgTyp;
    if (!ChooseImageOutput(texts.title, path, GetFileNamePart(path.c_str()), &type))
        return;
    m_options.ImgTyp = type;
    // The format is remembered as soon as the dialog is accepted, even if the output check or the
    // grab then stops the save.
    AfxGetApp()->WriteProfileInt("Options", "ImgTyp", type);
    if (!CheckToolOutput(path))
        return;
    CGrabbedFrame frame;
    if (!PrepareImage(variant, frame))
        return;
    // Reported only with ImageSaveGdiplusError; the other results have texts of their own.
    Gdiplus::Status status = Gdiplus::Ok;
    const ImageSaveResult result = SaveBitmapAsImage(type, m_options.ImgJpegQual, path.c_str(), &frame.Info(),
                                                     frame.Bits(), ImageRotation(), &status);
    char text[128];
    switch (result) {
    case ImageSaveOk:
        MessageBox(texts.saved, nullptr, MB_ICONINFORMATION);
        break;
    case ImageSaveGdiplusError:
        std::snprintf(text, sizeof text, "Failed to process image - error %d", int(status));
        MessageBox(text, "Save Error", MB_ICONHAND);
        break;
    case ImageSaveFileError:
        // The box reads the system's last error, so no other call should come between the save and
        // this line.
        ShowLastErrorBox(m_hWnd, "Failed to create image file");
        break;
    case ImageSaveNoEncoder:
        std::snprintf(text, sizeof text, "Bad encoder %d", type);
        MessageBox(text, "Save Error", MB_ICONHAND);
        break;
    }
}

// The same preparation as SaveImage, without a path or format to choose. The success text comes
// only after the clipboard has accepted the picture.
void CKOBUDlg::CopyImage(int variant)
{
    if (!Player() || !ImageMetadataFound())
        return;
    CGrabbedFrame frame;
    if (!PrepareImage(variant, frame))
        return;
    if (!CopyBitmapToClipboard(&frame.Header(), frame.Bits(), ImageRotation())) {
        ShowLastErrorBox(m_hWnd, "Copy to clipboard failed");
        return;
    }
    MessageBox(TextsOf(variant).copied, nullptr, MB_ICONINFORMATION);
}
