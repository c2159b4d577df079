// CKOBUDlg: File > Properties: the sheet of the open file's pages, on the main window's read handle.

#include "app/KOBUDlg.h"

#include "propsmap/FilePropertiesCommand.h"

void CKOBUDlg::OnFileProperties()
{
    if (!m_file.GetFileHandle())
        return;
    FilePropertiesInput input;
    input.readHandle = m_file.GetFileHandle();
    input.family = m_nFileType;
    input.videoFile = &m_file;
    input.path = m_szFilePath;
    input.dateFormat = m_options.DateFormat;
    input.timeFormat = m_options.TimeFormat;
    ShowFileProperties(this, input);
}
