#pragma once
// The main window: the themed navigation frame with the program's twelve pages, the tray icon and
// the user interface's end of the scan engine. Engine callbacks become window messages, so every
// page is touched on this window's thread only; the frame runs the page flow of a scan (home,
// scanning, results, repair progress, repair results), decides what closing means, and answers a
// second instance of the program.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/ScanEngine.h"
#include "ui/AboutDlg.h"
#include "ui/ExtPage.h"
#include "ui/FixProgressPage.h"
#include "ui/FixResultsPage.h"
#include "ui/HistoryPage.h"
#include "ui/HomePage.h"
#include "ui/IgnorePage.h"
#include "ui/ManagePage.h"
#include "ui/MonitorPage.h"
#include "ui/PageHost.h"
#include "ui/SchedulePage.h"
#include "ui/ScanResultsPage.h"
#include "ui/ScanningPage.h"
#include "ui/TrayIcon.h"
#include "uikit/ThemeNavWnd.h"

namespace store {
class CProfile;
}

// What the frame needs from the application that the user-interface layer cannot reach itself.
struct MainFrameAppLinks {
    std::wstring appName = L"Kavendor";           // "APPNAME": caption of the close question
    std::function<void(HWND)> showOptions;        // the options dialog, modal
    std::function<bool()> isMonitorEnabled;       // the application's monitoring switch
    std::function<void(bool)> setMonitorEnabled;  // ... and its change (stored on exit)
    std::function<void()> runUpdateCheck;         // the update library's check, with its window
    // Opens a web page (the help page); the default browser through the shell when not set.
    std::function<bool(HWND, const std::wstring&)> openUrl;
};

// Navigation indexes.
constexpr int kNavScan = 0;
constexpr int kNavMonitor = 2;
constexpr int kNavAbout = 6;

// Timers of the frame window.
constexpr UINT_PTR kRescanTimer = 100;

// Progress messages: at most one per interval (about what a display shows), and again after a
// longer wait while the previous one is still queued.
constexpr ULONGLONG kProgressIntervalMs = 30;
constexpr ULONGLONG kProgressRepostMs = 100;

class CMainFrame : public CThemeNavWnd, public CKVScanEngineCallbacks, public IPageHost {
public:
    CMainFrame();
    ~CMainFrame() override;

    // Creates the window of the registered main class, hidden; the application decides when to show it.
    bool Create();
    void SetAppLinks(MainFrameAppLinks links) { m_links = std::move(links); }

    // IPageHost
    HWND HostWindow() const override { return m_hWnd; }
    int StartScan(const std::wstring& filter) override;
    void CancelScan() override;
    int StartFix() override;
    bool IsScanCycleActive() override { return m_bCycleActive != 0; }
    void ShowHomePage() override;
    void ShowScanningPage() override;
    void ShowResultsPage() override;
    void ShowFixProgressPage() override;
    void ShowFixResultsPage() override;
    void ShowExtensionPage() override;
    int IgnoreExtension(IFileExtension* extension) override;
    const CSkinImage* GetCategoryImage(const std::wstring& category) override;
    void RefreshTrayIcon() override;
    void MarkIgnorePageStale() override { m_ignorePage.MarkReloadNeeded(); }
    void MarkHistoryPageStale() override { m_historyPage.MarkReloadNeeded(); }
    void MarkManagePageStale() override { m_managePage.RequestReload(); }

    // Engine callbacks (any thread): completion is sent, so the result list stays valid while the
    // pages fill; progress is posted, at most one message in the queue at a time.
    int OnScanComplete(ExtensionList* pList, BOOL bCompleted) override;
    int OnFixComplete(ExtensionList* pList, BOOL bCompleted) override;
    int OnScanProgress(IFileExtension* pExtension) override;
    int OnExtensionsChanged(ExtensionChangeMap* pChanges) override;
    int OnAssociationsChanged() override;
    int OnExtensionAssociationChanged(const std::wstring& extension) override;

    // A request of a second instance or of the shell: show the window and scan (empty: all).
    void ShowAndScan(const std::wstring& filter);
    // The text of a WM_COPYDATA hand-over when it is a sensible extension or path, else nothing.
    static bool ReadCopyDataText(const COPYDATASTRUCT* data, std::wstring& text);

    // The messages that other processes, also at a lower integrity level, may send the window.
    static std::vector<UINT> MessagesFromOtherProcesses();

    // The maker's help page.
    static std::wstring HelpUrl();

    // Pages, for the application and tests.
    CHomePage& HomePage() { return m_homePage; }
    CScanningPage& ScanningPage() { return m_scanningPage; }
    CScanResultsPage& ResultsPage() { return m_resultsPage; }
    CFixProgressPage& FixProgress() { return m_fixProgressPage; }
    CAboutDlg& AboutPage() { return m_aboutPage; }

protected:
    int OnCreate(const CREATESTRUCTW* createStruct) override;
    void OnNavSelChanged(int item, int subItem, HWND pageWnd) override;
    bool CanSelectNav(int item, int subItem) override;
    void OnHelp() override;
    void OnBannerClick(int id) override;
    bool IsBusy() override { return IsScanCycleActive(); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    const store::CProfile* Settings() const;
    void LoadCategoryImages();
    void CreatePages();
    void AdmitMessagesOfOtherProcesses();
    void RestorePlacement();
    void SavePlacement();
    void ShowCyclePage(CKVPage& page);
    void NotifyShown(HWND pageWnd);
    void Restore();
    void OnCommandId(UINT id);
    void OnTrayNotify(LPARAM event);
    void PrepareTrayMenu(HMENU menu);
    void OnClose();
    void OnGetMinMaxInfo(MINMAXINFO* info);
    // What the engine's threads hand over, run on the window's thread through its task queue.
    void OnScanCompleteTask(ExtensionList* results);
    void OnFixCompleteTask(ExtensionList* results);
    void OnScanProgressTask(LONG scanNumber);
    void OnExtensionsChangedTask(ExtensionChangeMap* changes);
    fw::CTaskPoster Poster();
    void OnRescanTimer();
    void ToggleMonitor();
    void CloseNow();

    CHomePage m_homePage;
    CScanningPage m_scanningPage;
    CScanResultsPage m_resultsPage;
    CFixProgressPage m_fixProgressPage;
    CFixResultsPage m_fixResultsPage;
    CExtPage m_extPage;
    CManagePage m_managePage;
    CMonitorPage m_monitorPage;
    CIgnorePage m_ignorePage;
    CHistoryPage m_historyPage;
    CSchedulePage m_schedulePage;
    CAboutDlg m_aboutPage;
    CTrayIcon m_trayIcon;
    MainFrameAppLinks m_links;

    std::wstring m_strScanFilter;
    int m_bCycleActive = 0;
    int m_bScanFinished = 0;
    int m_bRescanPending = 0;
    int m_bExitRequested = 0;
    int m_bForceClose = 0;
    int m_bMonitorChangePending = 0;
    bool m_bSwitchingCyclePage = false;
    bool m_bFixInProgress = false;  // from a started repair to the display of its completion

    std::map<std::wstring, std::unique_ptr<CSkinImage>> m_mapCategoryImages;
    CSkinImage m_imgDefaultCategory;

    // Hand-over from the engine's threads: they run functions on this window's thread through
    // its task queue (the poster is set once the window exists). Progress keeps only the newest
    // record in a slot of its own and posts a task when none is waiting.
    std::mutex m_posterLock;
    fw::CTaskPoster m_poster;
    std::mutex m_progressLock;
    std::atomic<LONG> m_nScanNumber{0};  // changes when a scan starts and when it completes
    std::atomic<LONG> m_nExamined{0};    // extensions the current scan has examined
    IFileExtension* m_pLatestProgress = nullptr;
    LONG m_nLatestProgressScan = 0;
    bool m_bProgressQueued = false;
    ULONGLONG m_nLastProgressPost = 0;
};
