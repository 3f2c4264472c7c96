// Tallybrook.exe: start-up and the message loop. No command line, no settings: the window
// lives until it is closed; closed during a reading, the process lives on, hidden, until the
// reading ends (at most kCloseWaitMs), so the camera is given back.

#include <windows.h>

#include <commctrl.h>

#include "app/com_apartment.h"
#include "app/main_window.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand)
{
    const ComApartment apartment;  // for the window's thread's whole life
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    initWindowFonts(measureDpi());
    registerMainWindowClass(instance);
    HWND mainWindow = createMainWindow(instance);
    ShowWindow(mainWindow, showCommand);
    return runMessageLoop(mainWindow);
}
