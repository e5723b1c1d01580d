#include "ui/MainFrame.h"

#include <shellapi.h>

#include <algorithm>
#include <cwctype>

#include "framework/Dpi.h"
#include "framework/ResourceString.h"
#include "framework/WinApp.h"
#include "ui/FrameMessages.h"
#include "ui/res/FixStringIds.h"
#include "ui/res/FrameStringIds.h"
#include "uikit/XMessageBox.h"
#include "win/Profile.h"

namespace {

constexpr const wchar_t kHelpUrl[] = L"https://www.velmora.com/resources/help/kavendor/index.htm";

// Category texts of the extension database and their images.
constexpr const wchar_t* kCategoryImages[][2] = {
    {L"3d graphics file type", L"images/type_3D.png"},
    {L"archive file type", L"images/type_archive.png"},
    {L"audio file type", L"images/type_audio.png"},
    {L"backup file type", L"images/type_backup.png"},
    {L"binary file type", L"images/type_binary.png"},
    {L"configuration file type", L"images/type_configure.png"},
    {L"data file type", L"images/type_data.png"},
    {L"database file type", L"images/type_database.png"},
    {L"disk image file type", L"images/type_disk.png"},
    {L"document file type", L"images/type_document.png"},
    {L"email related file type", L"images/type_email.png"},
    {L"encrypted file type", L"images/type_encrypted.png"},
    {L"executable file type", L"images/type_exe.png"},
    {L"font file type", L"images/type_font.png"},
    {L"game file type", L"images/type_game.png"},
    {L"graphic file type", L"images/type_graphic.png"},
    {L"image file type", L"images/type_image.png"},
    {L"internet related file type", L"images/type_internet.png"},
    {L"miscellaneous file type", L"images/type_misc.png"},
    {L"not found", L"images/type_not_found.png"},
    {L"plugin file type", L"images/type_plug_in.png"},
    {L"settings file type", L"images/type_settings.png"},
    {L"source code and script files", L"images/type_source_code.png"},
    {L"system file type", L"images/type_system.png"},
    {L"temporary files", L"images/type_temp.png"},
    {L"text file type", L"images/type_text.png"},
    {L"vector graphic file type", L"images/type_vector.png"},
    {L"video file type", L"images/type_video.png"},
};

std::wstring Lower(std::wstring text) {
    for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// Longest text a hand-over may carry: an extension or a file path.
constexpr size_t kMaxHandOverChars = MAX_PATH;

}  // namespace

CMainFrame::CMainFrame() : CThemeNavWnd(L"Images\\data_logo.png", IDS_BANNER_HELP) {
    AddBanner(1, IDS_BANNER_OPTIONS);
}

CMainFrame::~CMainFrame() { m_trayIcon.Detach(); }

const store::CProfile* CMainFrame::Settings() const {
    fw::CWinApp* app = fw::GetApp();
    return app ? &app->Profile() : nullptr;
}

bool CMainFrame::Create() {
    constexpr DWORD kFrameStyle = WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX |
                                  WS_MAXIMIZEBOX;
    // Centred on the primary screen's work area until a stored placement says otherwise.
    RECT work{0, 0, 1024, 768};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int width = std::min<int>(960, work.right - work.left);
    const int height = std::min<int>(680, work.bottom - work.top);
    const int x = work.left + (work.right - work.left - width) / 2;
    const int y = work.top + (work.bottom - work.top - height) / 2;
    if (!CreateEx({.className = kMainWindowClass, .title = L"Kavendor", .style = kFrameStyle,
                   .rect = fw::RectAt(x, y, width, height)}))
        return false;
    AdmitMessagesOfOtherProcesses();
    return true;
}

int CMainFrame::OnCreate(const CREATESTRUCTW* createStruct) {
    if (CThemeNavWnd::OnCreate(createStruct) != 0) return -1;
    {
        std::lock_guard<std::mutex> lock(m_posterLock);
        m_poster = TaskPoster();
    }
    if (win::UniqueMenu menu{::GetMenu(m_hWnd)}) ::SetMenu(m_hWnd, nullptr);
    // Before anything that may let other messages in (the tray icon talks to the shell).
    RestorePlacement();
    LoadCategoryImages();
    CreatePages();
    m_trayIcon.SetMenu(IDR_TRAY_MENU, 0);
    if (m_trayIcon.Attach(m_hWnd)) RefreshTrayIcon();
    return 0;
}

void CMainFrame::LoadCategoryImages() {
    for (const auto& pair : kCategoryImages) {
        auto image = std::make_unique<CSkinImage>(LoadSkinImage(nullptr, pair[1]));
        if (*image) m_mapCategoryImages.emplace(pair[0], std::move(image));
    }
    m_imgDefaultCategory = LoadSkinImage(nullptr, L"images/other.png");
}

const CSkinImage* CMainFrame::GetCategoryImage(const std::wstring& category) {
    auto found = m_mapCategoryImages.find(Lower(category));
    return found != m_mapCategoryImages.end() ? found->second.get() : &m_imgDefaultCategory;
}

void CMainFrame::CreatePages() {
    CKVPage* pages[] = {&m_homePage,   &m_scanningPage, &m_resultsPage, &m_fixProgressPage,
                        &m_fixResultsPage, &m_extPage,   &m_managePage,  &m_monitorPage,
                        &m_ignorePage, &m_historyPage,  &m_schedulePage, &m_aboutPage};
    for (CKVPage* page : pages) page->CreatePage(m_hWnd, this);
    // Each page answers to its template number as a child id, so it can be found from outside.
    const UINT ids[] = {IDD_HOME,   IDD_SCANNING, IDD_SCAN_RESULTS, IDD_FIX_PROGRESS, IDD_FIX_RESULTS, IDD_EXT_DETAILS,
                        IDD_MANAGE, IDD_MONITOR,  IDD_IGNORE,       IDD_HISTORY,      IDD_SCHEDULE,    IDD_ABOUT};
    for (size_t i = 0; i < std::size(pages); ++i)
        if (pages[i]->m_hWnd) ::SetWindowLongPtrW(pages[i]->m_hWnd, GWLP_ID, static_cast<LONG_PTR>(ids[i]));

    // Every page but Scan shows the title band above it.
    const struct {
        UINT captionTextId;
        const wchar_t* iconPath;
        HWND pageWnd;
    } navItems[] = {
        {IDS_NAV_SCAN, L"Images\\nav-scan.png", m_homePage.m_hWnd},
        {IDS_NAV_MANAGE, L"Images\\nav-manage.png", m_managePage.m_hWnd},
        {IDS_NAV_MONITOR, L"Images\\nav-monitor.png", m_monitorPage.m_hWnd},
        {IDS_NAV_IGNORE, L"Images\\nav-ignore.png", m_ignorePage.m_hWnd},
        {IDS_NAV_HISTORY, L"Images\\nav-history.png", m_historyPage.m_hWnd},
        {IDS_NAV_SCHEDULE, L"Images\\nav-schedule.png", m_schedulePage.m_hWnd},
        {IDS_NAV_ABOUT, L"Images\\nav-about.png", m_aboutPage.m_hWnd},
    };
    for (const auto& item : navItems)
        AddNavItem({.captionTextId = item.captionTextId,
                    .iconPath = item.iconPath,
                    .pageWnd = item.pageWnd,
                    .titleBand = item.captionTextId == IDS_NAV_SCAN ? 0 : 1});
}

std::vector<UINT> CMainFrame::MessagesFromOtherProcesses() {
    // The hand-over of a second instance (scan, close, come to the front) and the shell's tray
    // messages; nothing else from a lower integrity level reaches the window.
    return {WM_COPYDATA, WM_SHOW_AND_SCAN, WM_REMOTE_CLOSE, WM_SYSCOMMAND, CTrayIcon::TaskbarCreatedMessage(),
            WM_TRAY_NOTIFY};
}

void CMainFrame::AdmitMessagesOfOtherProcesses() {
    // For this window only (Windows 7 and later); the process-wide filter would open every window.
    using FilterFn = BOOL(WINAPI*)(HWND, UINT, DWORD, void*);
    constexpr DWORD kAllow = 1;  // MSGFLT_ALLOW
    if (HMODULE user = ::GetModuleHandleW(L"user32")) {
        if (auto filter = reinterpret_cast<FilterFn>(
                reinterpret_cast<void*>(::GetProcAddress(user, "ChangeWindowMessageFilterEx")))) {
            for (UINT message : MessagesFromOtherProcesses()) filter(m_hWnd, message, kAllow, nullptr);
        }
    }
}

void CMainFrame::RestorePlacement() {
    const store::CProfile* settings = Settings();
    if (!settings) return;
    auto bytes = settings->GetBinary(L"WP");
    if (!bytes || bytes->size() != sizeof(WINDOWPLACEMENT)) return;
    WINDOWPLACEMENT placement;
    std::copy(bytes->begin(), bytes->end(), reinterpret_cast<BYTE*>(&placement));
    if (placement.length != sizeof(WINDOWPLACEMENT)) return;
    // A stored value is untrusted: a rectangle that is empty, huge or on no screen is not used.
    const RECT& r = placement.rcNormalPosition;
    const LONG width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0 || width > 32000 || height > 32000) return;
    if (!::MonitorFromRect(&r, MONITOR_DEFAULTTONULL)) return;
    // The placement restores position and size; showing the window stays the application's choice.
    placement.showCmd = SW_HIDE;
    placement.flags = 0;
    ::SetWindowPlacement(m_hWnd, &placement);
    // Some systems (Wine) do not move a hidden window by its placement: its normal rectangle, from
    // workspace to screen coordinates, is applied directly as well.
    RECT screen = r;
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (::GetMonitorInfoW(::MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST), &mi))
        ::OffsetRect(&screen, mi.rcWork.left - mi.rcMonitor.left, mi.rcWork.top - mi.rcMonitor.top);
    ::SetWindowPos(m_hWnd, nullptr, screen.left, screen.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CMainFrame::SavePlacement() {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (!::GetWindowPlacement(m_hWnd, &placement)) return;
    // Some systems (Wine) keep the normal rectangle of a window moved by SetWindowPos out of date:
    // a window that is neither minimised nor maximised has its own rectangle as the normal one,
    // in workspace coordinates.
    RECT window{};
    if (!::IsIconic(m_hWnd) && !::IsZoomed(m_hWnd) && ::GetWindowRect(m_hWnd, &window)) {
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        if (::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &mi))
            ::OffsetRect(&window, mi.rcMonitor.left - mi.rcWork.left, mi.rcMonitor.top - mi.rcWork.top);
        placement.rcNormalPosition = window;
    }
    if (const store::CProfile* settings = Settings())
        settings->WriteBinary(L"WP", &placement, static_cast<DWORD>(sizeof placement));
}

// ---- Page flow ----

void CMainFrame::NotifyShown(HWND pageWnd) {
    CKVPage* pages[] = {&m_homePage,   &m_scanningPage, &m_resultsPage, &m_fixProgressPage,
                        &m_fixResultsPage, &m_extPage,   &m_managePage,  &m_monitorPage,
                        &m_ignorePage, &m_historyPage,  &m_schedulePage, &m_aboutPage};
    for (CKVPage* page : pages)
        if (page->m_hWnd && page->m_hWnd == pageWnd) page->OnPageShown();
}

void CMainFrame::ShowCyclePage(CKVPage& page) {
    // The Scan item's previous page flashes by while the item is selected: only the page that
    // stays is told it is shown.
    m_bSwitchingCyclePage = true;
    SelectNavItem(kNavScan, 0, L"");
    m_bSwitchingCyclePage = false;
    ShowPage(page.m_hWnd, L"", nullptr, L"", L"");
    EnableNav(false);
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
    NotifyShown(page.m_hWnd);
}

void CMainFrame::ShowHomePage() {
    m_bCycleActive = 0;
    m_bScanFinished = 0;
    m_bSwitchingCyclePage = true;
    SelectNavItem(kNavScan, 0, L"");
    m_bSwitchingCyclePage = false;
    ShowPage(m_homePage.m_hWnd, L"", nullptr, L"", L"");
    if (::IsWindowVisible(m_hWnd)) ::SetFocus(m_homePage.m_hWnd);
    EnableNav(true);
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
    NotifyShown(m_homePage.m_hWnd);
}

void CMainFrame::ShowScanningPage() {
    m_scanningPage.Reset();
    ShowCyclePage(m_scanningPage);
}
void CMainFrame::ShowResultsPage() { ShowCyclePage(m_resultsPage); }
void CMainFrame::ShowFixProgressPage() { ShowCyclePage(m_fixProgressPage); }
void CMainFrame::ShowFixResultsPage() { ShowCyclePage(m_fixResultsPage); }
void CMainFrame::ShowExtensionPage() { ShowCyclePage(m_extPage); }

void CMainFrame::OnNavSelChanged(int, int, HWND pageWnd) {
    if (pageWnd == m_resultsPage.m_hWnd) EnableNav(false);
    if (!m_bSwitchingCyclePage) NotifyShown(pageWnd);
}

bool CMainFrame::CanSelectNav(int, int) { return true; }

std::wstring CMainFrame::HelpUrl() { return kHelpUrl; }

void CMainFrame::OnHelp() {
    if (m_links.openUrl)
        m_links.openUrl(m_hWnd, kHelpUrl);
    else
        ::ShellExecuteW(m_hWnd, L"open", kHelpUrl, nullptr, nullptr, SW_SHOWNORMAL);
}

void CMainFrame::OnBannerClick(int id) {
    if (id == 1 && m_links.showOptions) m_links.showOptions(m_hWnd);
}

// ---- Scan cycle ----

int CMainFrame::StartScan(const std::wstring& filter) {
    if (m_bForceClose || m_bExitRequested || m_bCycleActive) return 0;
    m_bCycleActive = 1;
    m_strScanFilter = filter;
    if (!g_pScanEngine) return 0;
    // A new number before the engine replaces the records: progress still queued from an
    // earlier scan is recognised as stale and dropped unread.
    ++m_nScanNumber;
    m_nExamined = 0;
    {
        std::lock_guard<std::mutex> lock(m_progressLock);
        m_pLatestProgress = nullptr;
        m_bProgressQueued = false;
    }
    const BOOL started = g_pScanEngine->StartScan(filter);
    m_bCycleActive = started ? 1 : 0;
    if (started) {
        ShowScanningPage();
        m_scanningPage.Begin();
    }
    return started;
}

void CMainFrame::CancelScan() {
    if (!m_bCycleActive) return;
    m_bCycleActive = 0;
    // A running repair is never interrupted; the engine resumes the monitor when it completes.
    if (g_pScanEngine) g_pScanEngine->CancelScan();
}

int CMainFrame::StartFix() {
    // The engine is asked first (it refuses while a worker runs, and suspends the monitor for the
    // repair's writes): on a refusal the page that asked stays, with navigation, and says why.
    // A repair whose completion has been shown ends its thread a moment later: Try Again waits for that.
    if (g_pScanEngine && !m_bFixInProgress && g_pScanEngine->m_scanner.m_bRepairRunning)
        g_pScanEngine->m_scanner.WaitForRepair();
    const BOOL started = g_pScanEngine ? g_pScanEngine->StartFix() : 0;
    if (!started) {
        const std::wstring text = fw::LoadResString(IDS_FIX_REFUSED);
        const std::wstring caption = fw::LoadResString(IDS_APP_NAME);
        XMessageBox(m_hWnd, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
        return 0;
    }
    m_bFixInProgress = true;
    m_fixProgressPage.Begin();
    ShowFixProgressPage();
    return started;
}

int CMainFrame::IgnoreExtension(IFileExtension* extension) {
    if (!extension) return 1;
    if (!g_pScanEngine) return 0;
    // The row is found by the record's address only: the engine deletes the record when it
    // leaves the results.
    void* row = extension;
    const BOOL ignored = g_pScanEngine->IgnoreExtension(extension);
    if (ignored) {
        m_ignorePage.MarkReloadNeeded();
        m_resultsPage.RemoveExtension(row);
        m_resultsPage.StoreCounts();
        ::InvalidateRect(m_resultsPage.m_hWnd, nullptr, TRUE);
    }
    return ignored;
}

void CMainFrame::RefreshTrayIcon() {
    if (const store::CProfile* settings = Settings()) m_trayIcon.Refresh(*settings);
}

void CMainFrame::ShowAndScan(const std::wstring& filter) {
    Restore();
    if (!::IsWindowEnabled(m_hWnd)) return;
    if (m_bCycleActive) {
        m_strScanFilter = filter;
        if (!m_bScanFinished) {
            // The new scan starts when the running one has reported its completion.
            m_bRescanPending = 1;
            CancelScan();
            return;
        }
        CancelScan();
        m_bScanFinished = 0;
    } else {
        m_strScanFilter = filter;
    }
    StartScan(m_strScanFilter);
}

void CMainFrame::OnRescanTimer() {
    // The completion is delivered while the scan thread is still ending: wait for it to be gone.
    if (g_pScanEngine && (g_pScanEngine->m_scanner.m_bScanRunning || g_pScanEngine->m_scanner.m_bRepairRunning)) {
        SetOneShotTimer(kRescanTimer, 100, [this] { OnRescanTimer(); });
        return;
    }
    StartScan(m_strScanFilter);
}

// ---- Engine callbacks ----

fw::CTaskPoster CMainFrame::Poster() {
    std::lock_guard<std::mutex> lock(m_posterLock);
    return m_poster;
}

int CMainFrame::OnScanComplete(ExtensionList* pList, BOOL) {
    // Sent: the scan thread waits until the results page has been filled from the list. Once
    // the window is going, nothing runs and the thread goes on.
    Poster().Send([this, pList] { OnScanCompleteTask(pList); });
    return 1;
}

int CMainFrame::OnFixComplete(ExtensionList* pList, BOOL) {
    // Sent: the repair thread has set the outcome before and waits while the page reads it.
    Poster().Send([this, pList] { OnFixCompleteTask(pList); });
    return 1;
}

int CMainFrame::OnScanProgress(IFileExtension* pExtension) {
    ++m_nExamined;
    const ULONGLONG now = ::GetTickCount64();
    LONG scan = 0;
    bool post = false;
    {
        // The newest extension waits in the slot; a task is posted at most every few tens of
        // milliseconds, and only when the last one has been taken (or has waited long), so the
        // window's queue never floods, the display still moves, and the scan never waits.
        std::lock_guard<std::mutex> lock(m_progressLock);
        scan = m_nScanNumber.load();
        m_pLatestProgress = pExtension;
        m_nLatestProgressScan = scan;
        if (now - m_nLastProgressPost >= (m_bProgressQueued ? kProgressRepostMs : kProgressIntervalMs)) {
            m_bProgressQueued = true;
            m_nLastProgressPost = now;
            post = true;
        }
    }
    if (post) Poster().Post([this, scan] { OnScanProgressTask(scan); });
    return 1;
}

int CMainFrame::OnExtensionsChanged(ExtensionChangeMap* pChanges) {
    if (!pChanges || pChanges->empty()) return 1;
    // Sent, from any thread (on the window's own it runs at once): the monitor's map stays as it
    // is until the page has taken it.
    Poster().Send([this, pChanges] { OnExtensionsChangedTask(pChanges); });
    return 1;
}

int CMainFrame::OnAssociationsChanged() {
    // Any thread: the manage page posts to itself or marks itself stale.
    m_managePage.RequestReload();
    return 1;
}

int CMainFrame::OnExtensionAssociationChanged(const std::wstring& extension) {
    // Any thread: only that extension is read again.
    m_managePage.RequestReload(extension);
    return 1;
}

void CMainFrame::OnExtensionsChangedTask(ExtensionChangeMap* changes) {
    m_monitorPage.SetChanges(changes);
    m_bMonitorChangePending = 1;
    m_trayIcon.ShowBalloon(fw::LoadResString(IDS_CHANGE_BALLOON_TITLE).c_str(),
                           fw::LoadResString(IDS_CHANGE_BALLOON_TEXT).c_str());
}

void CMainFrame::OnScanProgressTask(LONG scanNumber) {
    IFileExtension* extension = nullptr;
    LONG scan = 0;
    {
        std::lock_guard<std::mutex> lock(m_progressLock);
        std::swap(extension, m_pLatestProgress);
        scan = m_nLatestProgressScan;
        m_bProgressQueued = false;
    }
    // Only the running scan's records are alive; anything else is dropped unread.
    const LONG current = m_nScanNumber.load();
    if (!extension || scan != current || scanNumber != current) return;
    m_scanningPage.Progress(extension, m_nExamined.load());
}

void CMainFrame::OnScanCompleteTask(ExtensionList* results) {
    {
        std::lock_guard<std::mutex> lock(m_progressLock);
        m_pLatestProgress = nullptr;
        m_bProgressQueued = false;
    }
    // Progress of this scan still queued behind the completion is stale from now on.
    ++m_nScanNumber;
    m_scanningPage.End(m_nExamined.load());
    if (m_bRescanPending) {
        m_bRescanPending = 0;
        SetOneShotTimer(kRescanTimer, 1000, [this] { OnRescanTimer(); });
        return;
    }
    if (!m_bCycleActive) {
        // The user left the cycle (Cancel on the results, a close): the results are not shown.
        return;
    }
    m_bScanFinished = 1;
    if (!m_strScanFilter.empty() && results && !results->empty() && (*results)[0]->GetProblems() == 0) {
        m_fixResultsPage.Fill(results);
        ShowFixResultsPage();
        return;
    }
    m_resultsPage.Fill(results);
    ShowResultsPage();
}

void CMainFrame::OnFixCompleteTask(ExtensionList* results) {
    m_bFixInProgress = false;
    m_fixProgressPage.End();
    // The repair thread has set the outcome before and waits while the page reads it.
    m_fixResultsPage.Fill(results, g_pScanEngine ? &g_pScanEngine->m_scanner.m_repairOutcome : nullptr);
    ShowFixResultsPage();
    m_historyPage.MarkReloadNeeded();
}

// ---- Commands, tray, closing ----

void CMainFrame::Restore() {
    if (::IsIconic(m_hWnd)) ::ShowWindow(m_hWnd, SW_RESTORE);
    ::ShowWindow(m_hWnd, SW_SHOW);
    ::PostMessageW(m_hWnd, WM_SHOWWINDOW, 1, 5);
    ::SetForegroundWindow(m_hWnd);
}

void CMainFrame::ToggleMonitor() {
    const bool enable = m_links.isMonitorEnabled ? !m_links.isMonitorEnabled() : true;
    if (m_links.setMonitorEnabled) m_links.setMonitorEnabled(enable);
    if (g_pScanEngine) {
        g_pScanEngine->m_bReportChanges = enable ? 1 : 0;
        if (g_pScanEngine->m_monitor) g_pScanEngine->m_monitor->SetEnabled(enable ? 1 : 0);
    }
}

void CMainFrame::OnCommandId(UINT id) {
    switch (id) {
    case ID_TRAY_LAUNCH:
    case ID_TRAY_RESTORE:
        Restore();
        break;
    case ID_TRAY_SCAN:
        Restore();
        if (!m_bCycleActive && ::IsWindowEnabled(m_hWnd)) StartScan(L"");
        break;
    case ID_TRAY_MONITOR:
        ToggleMonitor();
        break;
    case ID_TRAY_UPDATE:
        if (!m_bCycleActive && ::IsWindowEnabled(m_hWnd) && m_links.runUpdateCheck) m_links.runUpdateCheck();
        break;
    case ID_TRAY_EXIT:
        if (::IsWindowEnabled(m_hWnd)) {
            m_bExitRequested = 1;
            ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
        }
        break;
    case ID_HELP_COMMAND:
        OnHelp();
        break;
    case ID_APP_ABOUT:
        // As the balloon's jump to the monitor: a running scan cycle keeps its page.
        if (!m_bCycleActive && ::IsWindowEnabled(m_hWnd)) {
            SelectNavItem(kNavAbout, 0, L"");
            EnableNav(true);
            ::InvalidateRect(m_hWnd, nullptr, FALSE);
        }
        break;
    default:
        break;
    }
}

void CMainFrame::PrepareTrayMenu(HMENU menu) {
    if (!menu || ::GetMenuState(menu, ID_TRAY_MONITOR, MF_BYCOMMAND) == static_cast<UINT>(-1)) return;
    const bool monitoring = m_links.isMonitorEnabled ? m_links.isMonitorEnabled() : true;
    const std::wstring monitorText = fw::LoadResString(monitoring ? IDS_TRAY_STOP_MONITOR : IDS_TRAY_START_MONITOR);
    ::ModifyMenuW(menu, ID_TRAY_MONITOR, MF_BYCOMMAND | MF_STRING, ID_TRAY_MONITOR, monitorText.c_str());
    const bool enabled = ::IsWindowEnabled(m_hWnd) != FALSE;
    const UINT idle = (!m_bCycleActive && enabled) ? MF_ENABLED : MF_GRAYED;
    ::EnableMenuItem(menu, ID_TRAY_SCAN, MF_BYCOMMAND | idle);
    ::EnableMenuItem(menu, ID_TRAY_UPDATE, MF_BYCOMMAND | idle);
    ::EnableMenuItem(menu, ID_TRAY_EXIT, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

void CMainFrame::OnTrayNotify(LPARAM event) {
    if (LOWORD(event) != NIN_BALLOONUSERCLICK) return;
    Restore();
    if (!m_bMonitorChangePending) return;
    m_bMonitorChangePending = 0;
    if (!m_bCycleActive && ::IsWindowEnabled(m_hWnd)) {
        SelectNavItem(kNavMonitor, 0, L"");
        EnableNav(true);
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
}

void CMainFrame::CloseNow() {
    if (m_bCycleActive) CancelScan();
    m_bForceClose = 1;
    DestroyWindow();
}

void CMainFrame::OnClose() {
    SavePlacement();
    if (m_bForceClose) {
        CloseNow();
        return;
    }
    if (m_bCycleActive && m_bExitRequested) {
        const std::wstring question = fw::LoadResString(IDS_CONFIRM_CLOSE_WITH_RESULTS);
        if (XMessageBox(m_hWnd, question.c_str(), m_links.appName.c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES) {
            m_bExitRequested = 0;
            return;
        }
    }
    const store::CProfile* settings = Settings();
    const UINT confirmExit = settings ? settings->GetInt(L"ConfirmExit", 1) : 1;
    const UINT minimizeOnExit = settings ? settings->GetInt(L"MinimizeOnExit", 1) : 1;
    if (m_bExitRequested) {
        m_bExitRequested = 0;
        CloseNow();
        return;
    }
    if (confirmExit) {
        XMessageBoxParams params;
        const std::wstring buttons = fw::LoadResString(IDS_EXIT_BUTTONS);
        wcsncpy(params.customButtons, buttons.c_str(), kXmbTextLength - 1);
        const std::wstring question = fw::LoadResString(IDS_EXIT_QUESTION);
        int result = XMessageBox(m_hWnd, question.c_str(), m_links.appName.c_str(),
                                 XMB_DONOTASKAGAIN | MB_YESNO | MB_ICONQUESTION, &params);
        if (result == -1) return;
        const bool dontAsk = (result & XMB_DONOTASKAGAIN) != 0;
        result &= ~static_cast<int>(XMB_DONOTASKAGAIN);
        if (dontAsk && result != XMB_IDCUSTOM3 && settings) settings->WriteInt(L"ConfirmExit", 0);
        if (result == XMB_IDCUSTOM1) {
            if (settings) settings->WriteInt(L"MinimizeOnExit", 0);
            CloseNow();
        } else if (result == XMB_IDCUSTOM2) {
            if (settings) settings->WriteInt(L"MinimizeOnExit", 1);
            ::ShowWindow(m_hWnd, SW_HIDE);
        }
        return;
    }
    if (minimizeOnExit) {
        ::ShowWindow(m_hWnd, SW_HIDE);
        return;
    }
    CloseNow();
}

void CMainFrame::OnGetMinMaxInfo(MINMAXINFO* info) {
    // The smallest size is in 96-DPI units: the pages are laid out in scaled pixels, so an
    // unscaled minimum would let them overlap at higher DPI. Never more than the work area.
    info->ptMinTrackSize = POINT{fw::ScaleDpi(800), fw::ScaleDpi(580)};
    HMONITOR monitor = ::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (!monitor || !::GetMonitorInfoW(monitor, &mi)) {
        info->ptMinTrackSize = POINT{800, 580};
        return;
    }
    const int cx = ::GetSystemMetrics(SM_CXFRAME), cy = ::GetSystemMetrics(SM_CYFRAME);
    const RECT& work = mi.rcWork;
    const RECT& screen = mi.rcMonitor;
    info->ptMinTrackSize.x = std::max(800L, std::min<LONG>(info->ptMinTrackSize.x, work.right - work.left));
    info->ptMinTrackSize.y = std::max(580L, std::min<LONG>(info->ptMinTrackSize.y, work.bottom - work.top));
    info->ptMaxPosition = POINT{work.left - screen.left - cx + 1, work.top - screen.top - cy + 1};
    info->ptMaxSize = POINT{(work.right - work.left) + 2 * cx - 2, (work.bottom - work.top) + 2 * cy - 2};
}

bool CMainFrame::ReadCopyDataText(const COPYDATASTRUCT* data, std::wstring& text) {
    // The data comes from another process: whole characters only, terminated within the block,
    // no longer than a path, and no control characters.
    if (!data || !data->lpData || data->cbData < sizeof(wchar_t) || data->cbData % sizeof(wchar_t) != 0)
        return false;
    const size_t chars = data->cbData / sizeof(wchar_t);
    const auto* begin = static_cast<const wchar_t*>(data->lpData);
    const size_t length = wcsnlen(begin, chars);
    if (length == chars || length > kMaxHandOverChars) return false;
    for (size_t i = 0; i < length; ++i)
        if (begin[i] < 0x20 || begin[i] == 0x7F) return false;
    text.assign(begin, length);
    return true;
}

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COPYDATA: {
        std::wstring filter;
        if (ReadCopyDataText(reinterpret_cast<const COPYDATASTRUCT*>(lParam), filter)) ShowAndScan(filter);
        return TRUE;
    }
    case WM_SHOW_AND_SCAN:
        // Any process may send this message: its wParam is never read. The frame's own
        // hand-over of a filter goes straight to ShowAndScan.
        ShowAndScan(L"");
        return 0;
    case WM_SYSCOMMAND:
        // Admitted from other processes so that a second instance can bring this one to the
        // front: from another thread only that restore is taken.
        if ((::InSendMessageEx(nullptr) & ISMEX_SEND) != 0 && (wParam & 0xFFF0) != SC_RESTORE) return 0;
        break;
    case WM_REMOTE_CLOSE:
        m_bForceClose = 1;
        ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
        return 0;
    case WM_TRAY_NOTIFY:
        OnTrayNotify(lParam);
        return 0;
    case WM_COMMAND:
        if (lParam == 0) {
            OnCommandId(LOWORD(wParam));
            return 0;
        }
        break;
    case WM_INITMENUPOPUP:
        PrepareTrayMenu(reinterpret_cast<HMENU>(wParam));
        break;
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_GETMINMAXINFO:
        OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));
        return 0;
    case WM_DESTROY:
        // Engine threads still running (a cancelled scan ending) reach nothing from now on: the
        // window's task queue closed at this message.
        m_trayIcon.Detach();
        ::PostQuitMessage(0);
        break;
    default:
        break;
    }
    return CThemeNavWnd::WindowProc(message, wParam, lParam);
}
