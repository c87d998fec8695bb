// CMainApp: the program's start-up, which fills the main dialog from the command line and runs it.
#pragma once

#include "win/app.h"

class CMainApp : public CWinApp {
public:
    // Runs the main dialog once; returns false, so the program ends with it.
    bool InitInstance() override;
};
