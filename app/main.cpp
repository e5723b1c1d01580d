#include "app/KVApp.h"
#include "uikit/ThemeResources.h"

namespace {
CKVApp theApp;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int showCommand) {
    // The theme table (and GDI+ with it) lives from before the first window to after the last.
    CThemeResources theme;
    return theApp.Main(instance, commandLine, showCommand);
}
