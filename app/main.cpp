// The program's entry and its one application object.
#include "app/mainapp.h"

#include <stdlib.h>

// Built before the entry runs.
CMainApp theApp;

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return theApp.Run(__argc, __argv);
}
