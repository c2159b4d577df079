/*
 * Picks the property pages for the open file's type and runs them in a modal sheet. The type
 * selects a maker from a table, which gives its pages the file and lists them in order. GPS pages
 * are read at once, since they join the sheet only when that read succeeds; property rows wait
 * until a page is initialised.
 */
#include "propsmap/FilePropertiesCommand.h"

#include "core/videofile/VideoFile.h"
#include "families/FamilyTable.h"
#include "propsmap/FilePropAVC.h"
#include "propsmap/FilePropAVCGPS.h"
#include "propsmap/FilePropAvi.h"
#include "propsmap/FilePropDV25MP4.h"
#include "propsmap/FilePropM2T.h"
#include "propsmap/FilePropMP4.h"
#include "propsmap/FilePropMP4GPS.h"
#include "propsmap/FilePropPS.h"
#include "propsmap/FilePropPSGPS.h"
#include "propsmap/FilePropertiesSheet.h"

#include <iterator>
#include <vector>

// The page list points into this same object, so it must stay in place while the list is used. The
// GPS pages exist even when they are not listed.
struct FilePropertiesPages::Impl {
    CFilePropAvi avi;
    CFilePropDV25MP4 dvMov;
    CFilePropM2T hdv;
    CFilePropAVC avchd;
    CFilePropPS ps;
    CFilePropMP4 mp4;
    CFilePropAVCGPS avchdGps;
    CFilePropPSGPS psGps;
    CFilePropMP4GPS mp4Gps;
    std::vector<CFilePropPage*> pages;
};

namespace {

using PageSet = FilePropertiesPages::Impl;

// Call it before the page's ReadGps, which needs the handle and the formats for its texts.
void SetGpsInputs(CFilePropGpsPage& page, const FilePropertiesInput& in)
{
    page.m_hFile = in.readHandle;
    page.m_dateFormat = in.dateFormat;
    page.m_twelveHour = in.timeFormat == 2;
}

void MakeHdvPages(PageSet& p, const FilePropertiesInput& in)
{
    p.hdv.m_hFile = in.readHandle;
    p.hdv.m_family = in.family;
    p.pages.push_back(&p.hdv);
}

void MakeAvchdPages(PageSet& p, const FilePropertiesInput& in)
{
    p.avchd.m_hFile = in.readHandle;
    p.pages.push_back(&p.avchd);
    SetGpsInputs(p.avchdGps, in);
    if (p.avchdGps.ReadGps())
        p.pages.push_back(&p.avchdGps);
    // The camera values are the AVCHD page's whether a fix was found or not.
    p.avchd.m_camera = p.avchdGps.Camera();
}

void MakePsPages(PageSet& p, const FilePropertiesInput& in)
{
    p.ps.m_hFile = in.readHandle;
    p.ps.m_family = in.family;
    p.pages.push_back(&p.ps);
    SetGpsInputs(p.psGps, in);
    if (p.psGps.ReadGps())
        p.pages.push_back(&p.psGps);
}

void MakeMp4Pages(PageSet& p, const FilePropertiesInput& in)
{
    p.mp4.m_hFile = in.readHandle;
    p.pages.push_back(&p.mp4);
    SetGpsInputs(p.mp4Gps, in);
    // The path has to be set before ReadGps too, for logs beside the movie.
    p.mp4Gps.SetFile(in.readHandle, in.path.c_str());
    if (p.mp4Gps.ReadGps())
        p.pages.push_back(&p.mp4Gps);
}

void MakeDvMovPages(PageSet& p, const FilePropertiesInput& in)
{
    p.dvMov.m_hFile = in.readHandle;
    p.pages.push_back(&p.dvMov);
}

// The DV file page reads the open file itself.
void MakeDvFilePages(PageSet& p, const FilePropertiesInput& in)
{
    p.avi.m_pVideoFile = in.videoFile;
    p.pages.push_back(&p.avi);
}

using PageMaker = void (*)(PageSet& pages, const FilePropertiesInput& in);

// The maker of each kind of pages, in the order of FilePropertyPages.
constexpr PageMaker kPageMakers[] = {MakeDvFilePages, MakeDvMovPages, MakeHdvPages,
                                     MakeAvchdPages,  MakePsPages,    MakeMp4Pages};
// Ties the table's length to Mp4Movie, the last index it serves; makers in the wrong order would
// still compile.
static_assert(std::size(kPageMakers) == size_t(FilePropertyPages::Mp4Movie) + 1);

// The pages the type's family names for it; the DV file page for a type without.
FilePropertyPages PagesOf(int32_t type)
{
    // Two cases end at the DV page: no family for the type, or a family without a row for it.
    if (const FamilyDescription* family = FindFamily(type))
        for (const TypePropertyPages& row : family->propertyPages)
            if (row.type == type)
                return row.pages;
    return FilePropertyPages::DvFile;
}

// in.family holds a file type, which PagesOf turns into the table index.
void MakePages(PageSet& pages, const FilePropertiesInput& in) { kPageMakers[size_t(PagesOf(in.family))](pages, in); }

} // namespace

FilePropertiesPages::FilePropertiesPages(const FilePropertiesInput& in) : m_impl(new Impl)
{
    MakePages(*m_impl, in);
}

FilePropertiesPages::~FilePropertiesPages() { delete m_impl; }

int FilePropertiesPages::Count() const { return int(m_impl->pages.size()); }

// The index is not checked and must lie from 0 to Count() - 1; the page stays owned by this
// object.
CFilePropPage* FilePropertiesPages::Page(int index) const { return m_impl->pages[size_t(index)]; }

void ShowFileProperties(CWnd* owner, const FilePropertiesInput& input)
{
    if (!input.readHandle || input.readHandle == INVALID_HANDLE_VALUE)
        return;
    CFilePropertiesSheet sheet(owner);
    FilePropertiesPages pages(input);
    for (int i = 0; i < pages.Count(); ++i)
        sheet.AddPage(pages.Page(i));
    // The sheet works on pointers to the pages, so they must outlive this call, which returns only
    // when the sheet is closed.
    sheet.DoModal();
}
