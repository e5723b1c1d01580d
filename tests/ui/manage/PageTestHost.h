#pragma once
// A stand-in for the main window in page tests: a top-level window the page lives in, an
// IPageHost that records what the page asks of the frame, and the frame's side of the engine
// (forwarding monitor changes and association changes to the pages the way the frame does).
#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/ScanEngine.h"
#include "ui/PageHost.h"
#include "uikit/SkinImage.h"

class CManagePage;
class CMonitorPage;

namespace kvtest {

class CRecordingPageHost : public IPageHost, public CKVScanEngineCallbacks {
public:
    CRecordingPageHost();
    ~CRecordingPageHost() override;

    HWND HostWindow() const override { return m_hWnd; }
    int StartScan(const std::wstring& filter) override;
    void CancelScan() override { ++m_nCancels; }
    int StartFix() override { return 0; }
    bool IsScanCycleActive() override { return m_bScanCycleActive; }
    void ShowHomePage() override {}
    void ShowScanningPage() override {}
    void ShowResultsPage() override {}
    void ShowFixProgressPage() override {}
    void ShowFixResultsPage() override {}
    void ShowExtensionPage() override {}
    int IgnoreExtension(IFileExtension*) override { return 0; }
    const CSkinImage* GetCategoryImage(const std::wstring& category) override;
    void RefreshTrayIcon() override {}
    void MarkIgnorePageStale() override {}
    void MarkHistoryPageStale() override {}
    void MarkManagePageStale() override {}

    // Engine events, as the frame passes them on.
    int OnScanComplete(ExtensionList*, BOOL) override { return 1; }
    int OnFixComplete(ExtensionList*, BOOL) override { return 1; }
    int OnScanProgress(IFileExtension*) override { return 1; }
    int OnExtensionsChanged(ExtensionChangeMap* pChanges) override;
    int OnAssociationsChanged() override;
    int OnExtensionAssociationChanged(const std::wstring& extension) override;

    // Places a page over the whole client area and shows it (as the frame does on navigation).
    void ShowPage(HWND page);

    CManagePage* m_pManagePage = nullptr;
    CMonitorPage* m_pMonitorPage = nullptr;
    std::vector<std::wstring> m_scans;
    int m_nCancels = 0;
    int m_nAssociationsChanged = 0;
    int m_nExtensionsChanged = 0;
    bool m_bScanCycleActive = false;

private:
    HWND m_hWnd = nullptr;
    std::map<std::wstring, std::unique_ptr<CSkinImage>> m_images;
};

// A screenshot's name with the suffix the screenshot script asks for ("-144dpi" from KV_SHOT_SUFFIX).
std::wstring ShotName(const std::wstring& name);

}  // namespace kvtest
