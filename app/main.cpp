#include <optional>

#include "app/CommandLine.h"
#include "app/KVApp.h"
#include "uikit/ThemeResources.h"
#include "win/Platform.h"

namespace {
CKVApp theApp;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int showCommand) {
    win::RestrictLibrarySearch();
    // The theme table (and GDI+ with it) lives from before the first window to after the last. A
    // report or a repair shows no window, so it starts neither GDI+ nor the theme's fonts.
    std::optional<CThemeResources> theme;
    if (!ParseCommandLine(commandLine ? commandLine : L"").Headless()) theme.emplace();
    return theApp.Main(instance, commandLine, showCommand);
}
