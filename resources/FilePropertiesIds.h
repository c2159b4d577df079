#pragma once
// Template and control ids of the File > Properties pages.

#define IDD_FILE_PROPERTIES_PAGE 167
#define IDC_FILE_PROPERTIES_LIST 1162
