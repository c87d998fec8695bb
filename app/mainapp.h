// CMainApp: the program's start-up, which fills the main dialog from the command line and runs it.
#pragma once

#include "win/app.h"

class CMainApp : public CWinApp {
public:
    // Runs the main dialog once, as the main window; returns false, so the
    // program ends with it.
    bool InitInstance() override;
    // The Help command goes to the framework's help handler; nothing else is routed here.
    bool OnCommand(int id) override;
};
