#include "propsmap/FilePropertiesCommand.h"

#include "core/videofile/VideoFile.h"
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

#include <vector>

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

FilePropertiesPages::FilePropertiesPages(const FilePropertiesInput& in) : m_impl(new Impl)
{
    Impl& p = *m_impl;
    auto gpsInputs = [&](CFilePropGpsPage& page) {
        page.m_hFile = in.readHandle;
        page.m_dateFormat = in.dateFormat;
        page.m_twelveHour = in.timeFormat == 2;
    };
    switch (in.family) {
    case VideoFileHdv1080:
    case VideoFileHdv720:
        p.hdv.m_hFile = in.readHandle;
        p.hdv.m_family = in.family;
        p.pages.push_back(&p.hdv);
        break;
    case VideoFileAvchd:
        p.avchd.m_hFile = in.readHandle;
        p.pages.push_back(&p.avchd);
        gpsInputs(p.avchdGps);
        if (p.avchdGps.ReadGps())
            p.pages.push_back(&p.avchdGps);
        // The camera values are the AVCHD page's whether a fix was found or not.
        p.avchd.m_camera = p.avchdGps.Camera();
        break;
    case VideoFileMpeg2Ps:
        p.ps.m_hFile = in.readHandle;
        p.ps.m_family = in.family;
        p.pages.push_back(&p.ps);
        gpsInputs(p.psGps);
        if (p.psGps.ReadGps())
            p.pages.push_back(&p.psGps);
        break;
    case VideoFileMp4:
        p.mp4.m_hFile = in.readHandle;
        p.pages.push_back(&p.mp4);
        gpsInputs(p.mp4Gps);
        p.mp4Gps.SetFile(in.readHandle, in.path.c_str());
        if (p.mp4Gps.ReadGps())
            p.pages.push_back(&p.mp4Gps);
        break;
    case VideoFileDvMov:
        p.dvMov.m_hFile = in.readHandle;
        p.pages.push_back(&p.dvMov);
        break;
    default:
        p.avi.m_pVideoFile = in.videoFile;
        p.pages.push_back(&p.avi);
        break;
    }
}

FilePropertiesPages::~FilePropertiesPages() { delete m_impl; }

int FilePropertiesPages::Count() const { return int(m_impl->pages.size()); }

CFilePropPage* FilePropertiesPages::Page(int index) const { return m_impl->pages[size_t(index)]; }

void ShowFileProperties(CWnd* owner, const FilePropertiesInput& input)
{
    if (!input.readHandle || input.readHandle == INVALID_HANDLE_VALUE)
        return;
    CFilePropertiesSheet sheet(owner);
    FilePropertiesPages pages(input);
    for (int i = 0; i < pages.Count(); ++i)
        sheet.AddPage(pages.Page(i));
    sheet.DoModal();
}
