// Entry of the update front-end: it reads its command line and ends with exit code 0.
#include <windows.h>

#include "update/UpdateCommandLine.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
    ParseUpdateCommandLine(commandLine ? commandLine : L"");
    return 0;
}
