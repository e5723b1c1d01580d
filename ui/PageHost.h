#pragma once
// What the pages ask of the main window. The main frame implements it; a page keeps the pointer
// it was created with and calls it on the user-interface thread only.
#include <windows.h>

#include <string>

class CSkinImage;
class IFileExtension;

class IPageHost {
public:
    virtual ~IPageHost() = default;

    // The frame window: owner of message boxes and target of the frame's messages.
    virtual HWND HostWindow() const = 0;

    // Scan cycle. StartScan returns the engine's answer (0: refused or no engine yet).
    virtual int StartScan(const std::wstring& filter) = 0;
    virtual void CancelScan() = 0;
    virtual int StartFix() = 0;
    virtual bool IsScanCycleActive() = 0;

    // Page flow of the scan cycle; each page of the cycle becomes the Scan item's page.
    virtual void ShowHomePage() = 0;
    virtual void ShowScanningPage() = 0;
    virtual void ShowResultsPage() = 0;
    virtual void ShowFixProgressPage() = 0;
    virtual void ShowFixResultsPage() = 0;
    virtual void ShowExtensionPage() = 0;

    // Puts the extension on the ignore list and takes it out of the current results.
    virtual int IgnoreExtension(IFileExtension* extension) = 0;

    // Image of a file category for sub-header rows; never null (falls back to the default image).
    virtual const CSkinImage* GetCategoryImage(const std::wstring& category) = 0;

    // The problem counts changed (results shown, an extension ignored, a repair done): the tray
    // icon and its tooltip follow the stored counts.
    virtual void RefreshTrayIcon() = 0;

    // Navigation: Manage, Monitor, Ignore, History, Schedule pages tell the frame that another
    // page's contents are out of date (for example an ignore from the results page).
    virtual void MarkIgnorePageStale() = 0;
    virtual void MarkHistoryPageStale() = 0;
    virtual void MarkManagePageStale() = 0;
};
