// Resource ids of GetQuarnMusicFile, shared by the C++ sources and the resource script.
#pragma once

#define IDD_MAIN_DIALOG 102
#define IDI_MAIN_ICON 128
#define IDC_PAGE_URL 1000
#define IDC_MEDIA_URL 1001
#define IDC_READ_URL 1002

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
