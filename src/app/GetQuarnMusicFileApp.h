// The application object: prepares the framework and runs the main window.
#pragma once

#include "framework/ui/WinApp.h"

class CGetQuarnMusicFileApp : public CWinApp {
public:
    CGetQuarnMusicFileApp();

    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern CGetQuarnMusicFileApp theApp;
