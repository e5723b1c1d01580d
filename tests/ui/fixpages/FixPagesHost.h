#pragma once
// A stand-in for the main window: a top-level window that holds the repair, details and About
// pages, and a page host that records what the pages ask of the frame and shows the page asked for.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/AboutDlg.h"
#include "ui/ExtPage.h"
#include "ui/FixProgressPage.h"
#include "ui/FixResultsPage.h"
#include "ui/PageHost.h"
#include "uikit/SkinImage.h"

namespace kvtest {

class FixPagesHost : public IPageHost {
public:
    FixPagesHost(int width = 800, int height = 520);
    ~FixPagesHost() override;

    HWND HostWindow() const override { return m_hFrame; }
    int StartScan(const std::wstring& filter) override;
    void CancelScan() override { m_calls.push_back(L"CancelScan"); }
    int StartFix() override;
    bool IsScanCycleActive() override { return true; }
    void ShowHomePage() override;
    void ShowScanningPage() override { m_calls.push_back(L"ShowScanningPage"); }
    void ShowResultsPage() override { m_calls.push_back(L"ShowResultsPage"); }
    void ShowFixProgressPage() override;
    void ShowFixResultsPage() override;
    void ShowExtensionPage() override;
    int IgnoreExtension(IFileExtension*) override { return 0; }
    const CSkinImage* GetCategoryImage(const std::wstring& category) override;
    void RefreshTrayIcon() override { m_calls.push_back(L"RefreshTrayIcon"); }
    void MarkIgnorePageStale() override {}
    void MarkHistoryPageStale() override {}
    void MarkManagePageStale() override {}

    // Shows one page over the frame's whole client area, the others hidden.
    void Show(CKVPage& page);
    size_t CountOf(const std::wstring& call) const;
    std::vector<std::wstring> m_calls;

    CFixProgressPage m_progress;
    CFixResultsPage m_results;
    CExtPage m_ext;
    CAboutDlg m_about;

private:
    HWND m_hFrame = nullptr;
    CSkinImage m_categoryDefault;
    CSkinImage m_categoryText;
};

// One record of a scan or repair, made by hand.
std::unique_ptr<CFileExtension> MakeRecord(const std::wstring& name, const std::wstring& category, UINT problems,
                                           bool fixed = false, bool searched = false);

}  // namespace kvtest
