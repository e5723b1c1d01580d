#include "ui/InstallationCheck.h"

#include "framework/ResourceString.h"
#include "ui/res/ScanStringIds.h"
#include "uikit/SkinImage.h"

bool RequireImages(HWND owner, std::initializer_list<const CSkinImage*> images) {
    for (const CSkinImage* image : images) {
        if (image && *image) continue;
        const std::wstring text = fw::LoadResString(IDS_INSTALLATION_ERROR);
        ::MessageBoxW(owner, text.c_str(), L"Kavendor", MB_OK | MB_ICONERROR);
        // Nothing has been written yet at this point (pages are created before any scan).
        ::ExitProcess(1);
    }
    return true;
}
