// Where the program-stream player's recording date comes from: the camera record, a ".MOI" or
// ".THM" companion, or the file's times; and the display settings it hands the panel.

#include "mpegps/PSPlayGraph.h"

#include "mpegps/PSDemultiplexor.h"
#include "mpegps/PSVideoMetaTrans.h"
#include "mpegps/PsCompanionDates.h"
#include "mpegps/PsItemTexts.h"

// Settles which source dates the recording and turns it into a base that the panel can add stream
// time to. The Read methods each put a date into m_sourceDate in 100 ns units and leave it alone
// on failure. ResolveDateSource picks among them and needs the reader loaded and m_firstPts and
// m_length set; the Push methods then hand the outcome to the panel, if there is one.
bool CPSPlayGraph::ReadThmDate(const char* path)
{
    FILETIME date;
    JpegExifValues values;
    // The :: is needed: the method's own name would otherwise hide the free function.
    if (!::ReadThmDate(path, &date, &values))
        return false;
    m_thm = values;
    m_sourceDate = FileTimeValue(date);
    return true;
}

bool CPSPlayGraph::ReadMoiDate(const char* path)
{
    FILETIME date;
    if (!::ReadMoiDate(path, &date))
        return false;
    m_sourceDate = FileTimeValue(date);
    return true;
}

bool CPSPlayGraph::ReadCreationTime(const char* path)
{
    FILETIME date;
    if (!ReadFileCreationTime(path, &date))
        return false;
    m_sourceDate = FileTimeValue(date);
    return true;
}

bool CPSPlayGraph::ReadLastWriteTime(const char* path)
{
    FILETIME date;
    if (!ReadFileLastWriteTime(path, &date))
        return false;
    // The length is in 90 kHz ticks, and * 1000 / 9 makes it 100 ns units: 900000 ticks become
    // 100000000, ten seconds.
    m_sourceDate = FileTimeValue(date);
    // The last write ends the recording.
    if (m_subtractDuration)
        m_sourceDate -= m_length * 1000 / 9;
    return true;
}

void CPSPlayGraph::ResolveDateSource()
{
    if (!m_pReader)
        return;
    const char* path = m_path.c_str();
    int32_t mode = m_dateSourceMode;
    bool valid = true;
    m_sourceDate = 0;
    switch (mode) {
    case PsDateCamera: valid = m_pReader->HasCameraRecords(); break;
    case PsDateMoi: valid = ReadMoiDate(path); break;
    case PsDateThm: valid = ReadThmDate(path); break;
    case PsDateCreation: valid = ReadCreationTime(path); break;
    case PsDateLastWrite: valid = ReadLastWriteTime(path); break;
    case PsDateAutomatic:
        // Automatic mode takes the first source that answers: camera records, then the THM file,
        // then the MOI file. The file's own times are not tried.
        if (m_pReader->HasCameraRecords()) {
            mode = PsDateCamera;
        } else if (ReadThmDate(path)) {
            mode = PsDateThm;
        } else if (ReadMoiDate(path)) {
            mode = PsDateMoi;
        } else {
            // With no source found the mode falls back to the camera but is marked invalid.
            mode = PsDateCamera;
            valid = false;
        }
        break;
    default: valid = false; break;
    }
    // The resolved mode replaces the automatic one, so a later call reuses this source unless the
    // mode is set again.
    m_dateSourceMode = mode;
    m_dateValid = valid;
    // The base is the date at time stamp 0, not at the first frame: a first PTS of 90000 moves it
    // back 10000000 units, one second. For the camera m_sourceDate is 0, leaving only that shift.
    m_dateBase = m_sourceDate - m_firstPts * 1000 / 9;
}

void CPSPlayGraph::PushDateSource()
{
    if (m_pPanel)
        m_pPanel->SetDateSource(m_dateSourceMode, m_dateValid, m_dateBase, &m_thm);
}

void CPSPlayGraph::PushTimeOffset()
{
    if (m_pPanel)
        m_pPanel->SetTimeOffset(m_adjust, m_adjustment[0], m_adjustment[1], m_adjustment[2], m_adjustment[3],
                                m_adjustment[4], m_adjustment[5]);
}

// The values are kept even without a panel, because BuildPanel passes them on when it creates one.
HRESULT CPSPlayGraph::SetDateTimeFormat(int32_t dateOrder, int32_t clockMode)
{
    m_dateOrder = dateOrder;
    m_clockMode = clockMode;
    if (m_pPanel)
        m_pPanel->SetDateTimeFormat(dateOrder, clockMode);
    return S_OK;
}
