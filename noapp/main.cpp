// Entry of the unknown-file handler.
#include <windows.h>

#include "noapp/NoApp.h"
#include "win/Platform.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int showCommand) {
    win::RestrictLibrarySearch();
    CNoApp app;
    // Main hands the command line to the application object and returns the process's exit code.
    return app.Main(instance, commandLine, showCommand);
}
