// Screenshots of the navigation frame and the result list with the shipped images (not shipped):
//   kv_navframe_shots [--suffix -144dpi] [--images <folder holding Images\>]
// scripts/screenshots runs it at 96 and at 144 DPI.
#include <windows.h>

#include <cstdio>
#include <string>

#include "framework/Dpi.h"
#include "tests/uikit/NavFrameScenes.h"
#include "uikit/SkinImage.h"
#include "uikit/ThemeResources.h"

int wmain(int argc, wchar_t** argv) {
    std::wstring suffix, imagesRoot;
    for (int i = 1; i + 1 < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--suffix") suffix = argv[++i];
        else if (arg == L"--images") imagesRoot = argv[++i];
    }
    CThemeResources theme;
    if (!imagesRoot.empty()) SetSkinImageFolder(imagesRoot);
    const int written = kvtest::WriteNavFrameScreenshots(suffix);
    std::wprintf(L"navigation frame: %d DPI, %d screenshots\n", fw::SystemDpi(), written);
    return written == 5 ? 0 : 1;
}
