/*
 * Runs the update window that shows, row by row, what the loaded update library reports while it
 * works. The library's thread calls Callback, which copies the current ReportTarget under a lock
 * and hands each checked report to the window's own thread through the task poster; OnReport then
 * fills the list, the per-row progress bars and the Start/Stop state. The run flags in the
 * anonymous namespace and g_target are the state shared with that thread: the target is set in
 * OnInitDialog and cleared in WM_NCDESTROY, and the cancel flag goes back to the library as
 * Callback's return value. The rest draws the window's own caption, frame and buttons and handles
 * dragging, minimising and a close that waits for the library to stop.
 */
#include "update/UpdateDlg.h"

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <mutex>

#include "framework/Gdi.h"
#include "update/Reboot.h"
#include "uikit/Drawing.h"
#include "uikit/SkinImage.h"
#include "update/UpdateWindow.h"
#include "update/res/resource.h"
#include "win/Result.h"
#include "win/UniqueHandle.h"
#include "win/Worker.h"

namespace {

// Run flags, shared with the library's thread through the callback.
std::atomic<int> g_nCancelRequested{0};
// Set only by OnFinished, so until a run reports its end, closing the window asks before quitting
// and a destroyed window signals cancel.
bool g_bUpdateFinished = false;
// Stays set once any run asked for a reboot, so a later close still offers it.
bool g_bRebootRequired = false;

// The same timer id starts the first run one second after the window opens and a run from the
// Start button after 100 ms; the WM_TIMER handler kills it, so each arming starts one run.
constexpr UINT_PTR kRunTimer = 108;
// How long Close waits for the library to confirm it stopped before the window ends anyway.
constexpr DWORD kCloseWaitMs = 15000;

const wchar_t kRebootNotice[] =
    L"A reboot is required to complete the update process.  Please save and close your applications and restart "
    L"your computer.";
const wchar_t kRebootQuestion[] =
    L"A product has been updated by the Velmora Update System.  A reboot is required to complete the "
    L"update.\r\n\r\nDo you want to reboot now?";
const wchar_t kQuitQuestion[] = L"Do you want to quit the Velmora Update?";

// Indexed by CTorkUpdateParam::CaptionImage, so the order must match that enum's order.
const wchar_t* const kCaptionImageFiles[CTorkUpdateParam::CaptionImageCount] = {
    L"./images/topbar_gradient.png", L"./images/close.png", L"./images/close_mo.png", L"./images/close_md.png",
    L"./images/min.png",             L"./images/min_mo.png", L"./images/min_md.png"};

// The window the library's callback reports to, while it exists.
struct ReportTarget {
    HWND hDialog = nullptr;
    CUpdateDlg* pDialog = nullptr;
    fw::CTaskPoster poster;
};
std::mutex g_targetLock;
ReportTarget g_target;

// Gives the bar's rectangle in the list's client coordinates; MapWindowPoints treats the RECT as
// its two corner POINTs.
RECT BarRectInList(HWND bar, HWND list) {
    RECT rect{};
    ::GetWindowRect(bar, &rect);
    ::MapWindowPoints(nullptr, list, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

}  // namespace

// ---- list view ----

void CBarListView::ExcludeBars(HDC dc) const {
    // Only visible bars are cut out, so rows whose bars are hidden are erased and painted
    // normally.
    for (HWND bar : m_bars) {
        if (!::IsWindowVisible(bar)) continue;
        RECT rect = BarRectInList(bar, m_hWnd);
        ::ExcludeClipRect(dc, rect.left, rect.top, rect.right, rect.bottom);
    }
}

LRESULT CBarListView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Erasing the list's background would paint over the bar windows that sit on top of it, so
    // their areas are clipped out before the default erase runs.
    if (message == WM_ERASEBKGND) ExcludeBars(reinterpret_cast<HDC>(wParam));
    return fw::CWindow::WindowProc(message, wParam, lParam);
}

// ---- the window ----

CUpdateDlg::CUpdateDlg(CTorkUpdateParam& param) : fw::CDialogBase(IDD_UPDATE), m_param(param), m_list(m_bars) {}

CUpdateDlg::~CUpdateDlg() = default;

int __cdecl CUpdateDlg::Callback(HWND dialog, int code, void* data) {
    try {
        // A local copy is used so the lock is not held while the window thread handles the report.
        ReportTarget target;
        {
            std::lock_guard<std::mutex> lock(g_targetLock);
            target = g_target;
        }
        UpdateReport report;
        // Only our own window is told anything, and only what passed the checks. The library's
        // thread waits until the window has taken it (the stop event it names must stay open).
        if (target.pDialog && dialog == target.hDialog && ReadUpdateReport(code, data, report)) {
            CUpdateDlg* ours = target.pDialog;
            // The lambda captures the report by value, so the window thread works on its own copy.
            target.poster.Send([ours, report] { ours->OnReport(report); });
        }
    } catch (...) {
        // Out of memory: the report is lost, the run goes on.
        KV_LOG_CAUGHT();
    }
    // A nonzero return is how the library learns that a stop was asked for; it is given on every
    // call, even when the report was not delivered.
    return g_nCancelRequested.load() ? 1 : 0;
}

BOOL CUpdateDlg::OnInitDialog() {
    {
        std::lock_guard<std::mutex> lock(g_targetLock);
        // Registered first, so any report arriving once the run starts finds this window.
        g_target = ReportTarget{m_hWnd, this, TaskPoster()};
    }
    HICON icon = static_cast<HICON>(::LoadImageW(m_hInstance, MAKEINTRESOURCEW(IDI_UPDATE), IMAGE_ICON,
                                                 ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
    HICON bigIcon = static_cast<HICON>(::LoadImageW(m_hInstance, MAKEINTRESOURCEW(IDI_UPDATE), IMAGE_ICON,
                                                    ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON), 0));
    if (icon) ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    if (bigIcon) ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon));
    ::SetWindowTextW(m_hWnd, kUpdateWindowTitle);
    // The same light grey as m_clrBackground, returned to static and button controls so they blend
    // with the painted background.
    m_param.m_hBackgroundBrush.reset(::CreateSolidBrush(RGB(0xF5, 0xF5, 0xF5)));
    CheckDlgButton(IDC_CLOSE_AFTER_UPDATE, m_param.m_settings.ReadCloseUpdateWindow());
    SetDlgItemText(IDCANCEL, L"Close");

    m_hList = GetDlgItem(IDC_UPDATE_LIST);
    m_list.SubclassWindow(m_hList);
    ListView_SetExtendedListViewStyle(m_hList, LVS_EX_FULLROWSELECT);
    RECT listClient{};
    ::GetClientRect(m_hList, &listClient);
    struct Column {
        const wchar_t* title;
        int width;
    };
    // Wide enough for the longest product name and status text in the dialog font.
    const Column columns[] = {{L"Product", 120}, {L"Status", 230}, {L"Progress", (listClient.right - 350)}};
    for (int i = 0; i < 3; ++i) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.pszText = const_cast<wchar_t*>(columns[i].title);
        column.cx = std::max(columns[i].width, 20);
        column.iSubItem = i;
        ListView_InsertColumn(m_hList, i, &column);
    }

    // Drawn in WM_DRAWITEM, which looks the control id up in this map.
    m_param.m_mapLogos[IDC_LOGO] = std::make_unique<CGdiPlusLogo>(IDC_LOGO, m_hWnd, L"./Images/logo.png");
    m_param.m_strTitle = L"Update Summary";
    LoadChrome();

    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    ::SetWindowRgn(m_hWnd, ::CreateRoundRectRgn(0, 0, width + 1, height + 1, 13, 13), TRUE);

    // The saved position when it is still on a screen, else the middle of the work area.
    POINT position{};
    bool placed = false;
    if (auto placement = m_param.m_settings.ReadWindowPlacement()) {
        position = {placement->rcNormalPosition.left, placement->rcNormalPosition.top};
        // The point checked is the middle of the window's top edge, 10 pixels down: a window at
        // (100, 50) that is 400 wide is tested at (300, 60), so a saved spot on a monitor that is
        // now gone is dropped.
        POINT centre{position.x + width / 2, position.y + 10};
        placed = ::MonitorFromPoint(centre, MONITOR_DEFAULTTONULL) != nullptr;
    }
    if (!placed) {
        RECT work{};
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        // Centres in the work area: a 1920 by 1040 area and a 400 by 300 window give (760, 370).
        position = {work.left + (work.right - work.left - width) / 2, work.top + (work.bottom - work.top - height) / 2};
    }
    ::SetWindowPos(m_hWnd, nullptr, position.x, position.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::SetTimer(m_hWnd, kRunTimer, 1000, nullptr);
    return TRUE;
}

std::wstring CUpdateDlg::StopStartText() const { return GetDlgItemText(IDC_STOP_START); }

void CUpdateDlg::StartRun() {
    // The record lives in m_param so it stays valid for as long as the library may use it during
    // the run.
    m_param.m_callbackRecord = TKCallbackRecord{&CUpdateDlg::Callback, m_hWnd};
    g_nCancelRequested.store(0);
    g_bUpdateFinished = false;
    SetDlgItemText(IDC_STOP_START, L"Stop");
    // The Stop text is set before this call, because OnStopStart reads the button text to tell a
    // running state from an idle one.
    m_param.m_tork.TKDoAllUpdates(&m_param.m_callbackRecord);
}

void CUpdateDlg::OnStopStart() {
    // Any text other than Start, which includes Stop, counts as a run in progress.
    if (StopStartText() != L"Start") {
        // The library stops at its next callback and then reports the end of the run.
        g_nCancelRequested.store(1);
        return;
    }
    ::SetTimer(m_hWnd, kRunTimer, 100, nullptr);
}

bool CUpdateDlg::AskReboot() {
    return ::MessageBoxW(m_hWnd, kRebootQuestion, kUpdateWindowTitle, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void CUpdateDlg::OnClose() {
    // The first guard stops a second close from starting another wait once closing has begun.
    if (m_bClosing) return;
    if (!g_bUpdateFinished) {
        if (::MessageBoxW(m_hWnd, kQuitQuestion, kUpdateWindowTitle, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    } else if (g_bRebootRequired && AskReboot()) {
        g_nCancelRequested.store(1);
        RebootForUpdate();
    }
    if (m_bClosing) return;  // a second Close while the question was open
    m_bClosing = true;
    HWND close = GetDlgItem(IDCANCEL);
    ::EnableWindow(close, FALSE);
    SetDlgItemText(IDCANCEL, L"Closing...");
    g_nCancelRequested.store(1);
    // The thread gets its own handle of the stop event, so nothing it uses goes away under it; it
    // ends the window through the window's queue, which drops the end if the window went first.
    auto stopEvent = std::make_shared<win::UniqueKernelHandle>();
    HANDLE duplicate = nullptr;
    if (m_hStopEvent &&
        ::DuplicateHandle(::GetCurrentProcess(), m_hStopEvent.get(), ::GetCurrentProcess(), &duplicate, SYNCHRONIZE,
                          FALSE, 0))
        stopEvent->reset(duplicate);
    win::CWorkerThread closing = win::StartWorker([this, stopEvent, poster = TaskPoster()] {
        // With no stop event known, the worker posts the end at once; otherwise it waits until the
        // event is signalled or 15 seconds pass.
        if (*stopEvent) ::WaitForSingleObject(stopEvent->get(), kCloseWaitMs);
        poster.Post([this] { EndDialog(IDCANCEL); });
    });
    // If the thread could not be started, the window ends at once instead.
    if (closing)
        closing.Detach();  // it holds everything it uses
    else
        EndDialog(IDCANCEL);
}

void CUpdateDlg::ShowMessage(const std::wstring& text, UINT type) {
    ::MessageBoxW(m_hWnd, text.c_str(), kUpdateWindowTitle, type);
}

// Runs on the window thread, so the list, bars and flags here are only changed from that one
// thread.
void CUpdateDlg::OnReport(const UpdateReport& report) {
    switch (report.nCode) {
    case TK_CB_MESSAGE:
        ShowMessage(report.strText, MB_OK | MB_ICONWARNING);
        break;
    case TK_CB_FINISHED:
        OnFinished(report.nValue);
        break;
    case TK_CB_ROW:
        OnRow(report);
        break;
    case TK_CB_DELETE_ROW:
        OnDeleteRow(report.nValue);
        break;
    case TK_CB_STOP_EVENT:
        OnStopEvent(report.hEvent);
        break;
    default:
        break;
    }
}

void CUpdateDlg::OnRow(const UpdateReport& report) {
    const int count = ListView_GetItemCount(m_hList);
    // The two special row values resolve to the row last marked downloading or installing; both
    // are -1 when no such row exists, which the range check below rejects.
    int index = report.nRow == TK_ROW_LAST_DOWNLOADING  ? m_nLastDownloading
                : report.nRow == TK_ROW_LAST_INSTALLING ? m_nLastInstalling
                                                        : report.nRow;
    // Appended rows are inserted at the end with the report's text as the product name; their
    // progress starts at 0 when the report leaves it unchanged.
    if (report.nRow == TK_ROW_APPEND) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = count;
        item.pszText = const_cast<wchar_t*>(report.strText.c_str());
        index = ListView_InsertItem(m_hList, &item);
        if (index < 0) return;
        ListView_EnsureVisible(m_hList, index, FALSE);
        // The vector is kept in step with the list's rows: entry i is the progress for row i.
        m_progress.insert(m_progress.begin() + std::min<size_t>(index, m_progress.size()),
                          report.nProgress == TK_PROGRESS_UNCHANGED ? 0 : report.nProgress);
        // Once the rows no longer fit on one page a vertical scrollbar appears, so the Progress
        // column is narrowed by its width, once, until OnDeleteRow widens it again.
        if (count + 1 > ListView_GetCountPerPage(m_hList) && m_bProgressFullWidth) {
            int width = ListView_GetColumnWidth(m_hList, 2);
            ListView_SetColumnWidth(m_hList, 2, std::max(width - ::GetSystemMetrics(SM_CXVSCROLL), 20));
            m_bProgressFullWidth = false;
        }
        ::SendMessageW(m_hWnd, WM_UPDATE_LAYOUT_BARS, 0, 0);
    } else if (index < 0 || index >= count || index >= static_cast<int>(m_progress.size())) {
        return;
    }
    // A changed value relayouts the bars, which also makes ApplyBarProgress show the new value.
    if (report.nProgress != TK_PROGRESS_UNCHANGED && report.nProgress != m_progress[index]) {
        m_progress[index] = report.nProgress;
        ::SendMessageW(m_hWnd, WM_UPDATE_LAYOUT_BARS, 0, 0);
    }
    // A status with no text leaves the Status cell and the remembered rows as they were.
    if (const wchar_t* text = UpdateStatusText(report.nStatus)) {
        ListView_SetItemText(m_hList, index, 1, const_cast<wchar_t*>(text));
        if (report.nStatus == TK_STATUS_DOWNLOADING) m_nLastDownloading = index;
        if (report.nStatus == TK_STATUS_INSTALLING) m_nLastInstalling = index;
    }
}

void CUpdateDlg::OnDeleteRow(int row) {
    const int count = ListView_GetItemCount(m_hList);
    // Deleting every row also forgets both remembered rows.
    if (row == TK_ROW_ALL) {
        ListView_DeleteAllItems(m_hList);
        m_progress.clear();
        m_nLastDownloading = m_nLastInstalling = -1;
    } else {
        if (row < 0 || row >= count) return;
        ListView_DeleteItem(m_hList, row);
        if (row < static_cast<int>(m_progress.size())) m_progress.erase(m_progress.begin() + row);
        // The remembered rows follow their rows up, or are forgotten with them.
        for (int* remembered : {&m_nLastDownloading, &m_nLastInstalling}) {
            if (*remembered == row) *remembered = -1;
            else if (*remembered > row) --*remembered;
        }
    }
    // Once all rows fit again the scrollbar is gone, so the width taken for it is given back.
    if (ListView_GetItemCount(m_hList) <= ListView_GetCountPerPage(m_hList) && !m_bProgressFullWidth) {
        int width = ListView_GetColumnWidth(m_hList, 2);
        ListView_SetColumnWidth(m_hList, 2, width + ::GetSystemMetrics(SM_CXVSCROLL));
        m_bProgressFullWidth = true;
    }
    ::SendMessageW(m_hWnd, WM_UPDATE_LAYOUT_BARS, 0, 0);
}

void CUpdateDlg::OnFinished(int flags) {
    g_bUpdateFinished = true;
    // The reboot flag is kept for later; the notice is shown once, when the run ends.
    if (flags & TK_FINISHED_REBOOT) {
        g_bRebootRequired = true;
        ShowMessage(kRebootNotice, MB_OK | MB_ICONWARNING);
    }
    // Start on the button marks the window as idle for OnStopStart and WM_UPDATE_ACTIVATE.
    SetDlgItemText(IDC_STOP_START, L"Start");
    // The close flag ends the window with IDOK right after the run, offering the reboot first when
    // one is needed.
    if (flags & TK_FINISHED_CLOSE) {
        if (g_bRebootRequired && AskReboot()) RebootForUpdate();
        EndDialog(IDOK);
    }
}

void CUpdateDlg::OnStopEvent(HANDLE event) {
    // Our own handle, so the library may close its one; a value that is no handle changes nothing.
    HANDLE duplicate = nullptr;
    // Wait rights are all the close worker needs; a failed duplicate keeps any handle already
    // held.
    if (::DuplicateHandle(::GetCurrentProcess(), event, ::GetCurrentProcess(), &duplicate, SYNCHRONIZE, FALSE, 0))
        m_hStopEvent.reset(duplicate);
}

void CUpdateDlg::ApplyBarProgress(size_t index) {
    HWND bar = m_bars[index];
    const int progress = m_progress[index];
    // The shown value starts as INT_MIN, so the first call for a new bar always applies its
    // progress.
    if (m_barShownProgress[index] == progress) return;
    LONG_PTR style = ::GetWindowLongPtrW(bar, GWL_STYLE);
    // Indeterminate progress turns the bar into a marquee moving every 10 ms; any other value
    // turns the marquee off first, since a marquee bar does not show a position.
    if (progress == TK_PROGRESS_INDETERMINATE) {
        ::SetWindowLongPtrW(bar, GWL_STYLE, style | PBS_MARQUEE);
        ::SendMessageW(bar, PBM_SETMARQUEE, TRUE, 10);
    } else {
        if (style & PBS_MARQUEE) {
            ::SendMessageW(bar, PBM_SETMARQUEE, FALSE, 0);
            ::SetWindowLongPtrW(bar, GWL_STYLE, style & ~static_cast<LONG_PTR>(PBS_MARQUEE));
        }
        ::SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(progress), 0);
    }
    m_barShownProgress[index] = progress;
}

void CUpdateDlg::LayoutBars() {
    if (!m_hList) return;
    const int count = ListView_GetItemCount(m_hList);
    const int top = ListView_GetTopIndex(m_hList);
    // The visible rows run from top up to, but not including, last: 10 rows, top 2 and 5 per page
    // give rows 2 to 6.
    const int last = std::min(count, top + ListView_GetCountPerPage(m_hList));
    // Bars are created on demand, one per row, and are never destroyed here; extra bars are just
    // hidden.
    while (static_cast<int>(m_bars.size()) < count) {
        const int id = IDC_PROGRESS_BAR_BASE + static_cast<int>(m_bars.size());
        HWND bar = ::CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | PBS_SMOOTH, 0, 0, 0, 0, m_hWnd,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), m_hInstance, nullptr);
        // If a bar cannot be created, the loop stops and rows without a bar are left without one.
        if (!bar) break;
        ::SendMessageW(bar, PBM_SETRANGE32, 0, 100);
        m_bars.push_back(bar);
        m_barShownProgress.push_back(INT_MIN);
    }
    RECT listClient{};
    ::GetClientRect(m_hList, &listClient);
    for (size_t i = 0; i < m_bars.size(); ++i) {
        HWND bar = m_bars[i];
        const int row = static_cast<int>(i);
        // Progress is applied even to hidden bars, so a bar already shows the right value when a
        // scroll brings it into view.
        if (row < count && i < m_progress.size()) ApplyBarProgress(i);
        if (row < top || row >= last || i >= m_progress.size()) {
            if (::IsWindowVisible(bar)) ::ShowWindow(bar, SW_HIDE);
            continue;
        }
        RECT cell{};
        if (!ListView_GetSubItemRect(m_hList, row, 2, LVIR_BOUNDS, &cell)) continue;
        // The column may reach past the list's visible part: the bar then ends short of its edge.
        if (cell.right > listClient.right - 4) cell.right = listClient.right - 4;
        // The bar sits 2 pixels inside its cell and is then moved from list to dialog coordinates,
        // since the bars are children of the dialog, not of the list.
        RECT place{cell.left + 2, cell.top + 2, cell.right - 2, cell.bottom - 2};
        ::MapWindowPoints(m_hList, m_hWnd, reinterpret_cast<POINT*>(&place), 2);
        // A cell too narrow or too short for a bar hides it instead of placing an empty window.
        if (place.right <= place.left || place.bottom <= place.top) {
            ::ShowWindow(bar, SW_HIDE);
            continue;
        }
        ::SetWindowPos(bar, HWND_TOP, place.left, place.top, place.right - place.left, place.bottom - place.top,
                       SWP_SHOWWINDOW | SWP_NOACTIVATE);
        ::InvalidateRect(bar, nullptr, FALSE);
        ::UpdateWindow(bar);
    }
}

LRESULT CUpdateDlg::OnListCustomDraw(NMLVCUSTOMDRAW* draw) {
    switch (draw->nmcd.dwDrawStage) {
    // The bars are clipped out before the list paints its rows, so row painting does not cover
    // them.
    case CDDS_PREPAINT:
        m_list.ExcludeBars(draw->nmcd.hdc);
        return CDRF_NOTIFYPOSTPAINT;
    case CDDS_POSTPAINT:
        ::SendMessageW(m_hWnd, WM_UPDATE_LAYOUT_BARS, 0, 0);
        return CDRF_DODEFAULT;
    default:
        return CDRF_DODEFAULT;
    }
}

bool CUpdateDlg::OnCommand(int id, int notifyCode, HWND control) {
    switch (id) {
    case IDC_STOP_START:
        OnStopStart();
        return true;
    case IDC_OPTIONS:
        m_param.m_tork.TKShowUpdatesSettingsDialog(m_hWnd);
        return true;
    case IDC_CLOSE_AFTER_UPDATE:
        // The setting is saved only on a click, not on other notifications from the checkbox.
        if (notifyCode == BN_CLICKED) m_param.m_settings.WriteCloseUpdateWindow(IsDlgButtonChecked(IDC_CLOSE_AFTER_UPDATE));
        return true;
    case IDCANCEL:
        OnClose();
        return true;
    case IDOK:
        // Handled so the dialog's default Enter does not end the window.
        return true;  // Enter closes nothing
    default:
        return fw::CDialogBase::OnCommand(id, notifyCode, control);
    }
}

// ---- chrome ----

void CUpdateDlg::LoadChrome() {
    // Loads the caption font and every caption image; a missing image leaves its slot empty, and
    // Paint then skips that part.
    m_param.m_pCaptionFont = CreateSystemFont(12);
    for (int i = 0; i < CTorkUpdateParam::CaptionImageCount; ++i)
        m_param.m_pCaptionImages[i] = LoadBitmapFile(kCaptionImageFiles[i]);
}

int CUpdateDlg::CaptionHeight() const {
    // Without a title or a font the window has no caption strip, and Paint and the drag test both
    // use 0.
    if (m_param.m_strTitle.empty() || !m_param.m_pCaptionFont) return 0;
    const fw::CClientDC dc(m_hWnd);
    float height = 0;
    {
        Gdiplus::Graphics graphics(dc.get());
        height = m_param.m_pCaptionFont->GetHeight(&graphics);
    }
    // Rounds the font height and adds 4 pixels of padding: 15.6 becomes 16, then 20.
    return static_cast<int>(height + 0.5f) + 4;
}

void CUpdateDlg::Paint() {
    const fw::CPaintDC paint(m_hWnd);
    const HDC screen = paint.get();
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    const int width = client.right;
    const int height = client.bottom;
    // Everything is drawn into a memory bitmap and copied to the screen in one BitBlt, and
    // WM_ERASEBKGND does nothing, so the window does not flicker while painting.
    const fw::CCompatibleDC memoryDC(screen);
    const HDC memory = memoryDC.get();
    const fw::UniqueBitmap bitmap{::CreateCompatibleBitmap(screen, std::max(width, 1), std::max(height, 1))};
    if (!memory || !bitmap) return;
    const fw::CSelectObject selectBitmap(memory, bitmap.get());
    const int caption = CaptionHeight();
    {
        using namespace Gdiplus;
        Graphics graphics(memory);
        graphics.SetSmoothingMode(SmoothingModeAntiAlias);
        graphics.Clear(Color(m_param.m_clrBackground));

        // Frame: square top corners, rounded bottom ones.
        const REAL inset = static_cast<REAL>(m_param.m_nMargin);
        const REAL arc = 16;
        const REAL left = inset, top = inset, right = width - 1 - inset, bottom = height - 1 - inset;
        GraphicsPath frame;
        // The path runs clockwise from the top left: across the top, down the right side, around
        // the bottom right, along the bottom, around the bottom left, and CloseFigure draws the
        // left side back up.
        frame.AddLine(left, top, right, top);
        frame.AddLine(right, top, right, bottom - arc);
        frame.AddArc(right - arc, bottom - arc, arc, arc, 0, 90);
        frame.AddLine(right - arc, bottom, left + arc, bottom);
        frame.AddArc(left, bottom - arc, arc, arc, 90, 90);
        frame.CloseFigure();
        Pen framePen(Color(m_param.m_clrFrame), static_cast<REAL>(m_param.m_nFrameWidth));
        graphics.DrawPath(&framePen, &frame);

        if (caption > 0) {
            SolidBrush captionBrush((Color(m_param.m_clrFrame)));
            graphics.FillRectangle(&captionBrush, 0, 0, width, caption);
            if (auto& gradient = m_param.m_pCaptionImages[CTorkUpdateParam::TopBar])
                graphics.DrawImage(gradient.get(), 0, 0, width, caption);
        }
        // Close and minimise buttons, right to left.
        const int closeImage = CTorkUpdateParam::Close + m_param.m_nCloseState;
        const int minImage = CTorkUpdateParam::Min + m_param.m_nMinState;
        // The rectangles are cleared on each paint, so a missing image leaves its button
        // unclickable.
        m_param.m_rcClose = m_param.m_rcMin = RECT{};
        if (auto& image = m_param.m_pCaptionImages[closeImage]) {
            const int w = static_cast<int>(image->GetWidth()), h = static_cast<int>(image->GetHeight());
            // The close button is placed as far from the right edge as its vertical padding: width
            // 500, caption 20 and a 14 by 14 image give x = 500 - 3 - 14 = 483.
            const int x = width - (caption - h) / 2 - w;
            m_param.m_rcClose = RECT{x, 4, x + w, 4 + h};
            graphics.DrawImage(image.get(), x, 4, w, h);
            if (auto& minimise = m_param.m_pCaptionImages[minImage]) {
                const int mw = static_cast<int>(minimise->GetWidth()), mh = static_cast<int>(minimise->GetHeight());
                // The minimise button sits directly left of close and is only drawn when the close
                // image exists.
                m_param.m_rcMin = RECT{x - mw, 4, x, 4 + mh};
                graphics.DrawImage(minimise.get(), x - mw, 4, mw, mh);
            }
        }
        if (caption > 0 && m_param.m_pCaptionFont) {
            StringFormat format;
            format.SetTrimming(StringTrimmingEllipsisCharacter);
            format.SetFormatFlags(StringFormatFlagsNoWrap);
            format.SetLineAlignment(StringAlignmentCenter);
            SolidBrush textBrush((Color(m_param.m_clrCaptionText)));
            // The title ends 4 pixels left of the minimise button, or 20 from the right edge when
            // there is none, and is cut off with an ellipsis when longer.
            const int textRight = m_param.m_rcMin.left ? m_param.m_rcMin.left - 4 : width - 20;
            RectF area(20, 0, static_cast<REAL>(std::max(textRight - 20, 0)), static_cast<REAL>(caption));
            graphics.DrawString(m_param.m_strTitle.c_str(), -1, m_param.m_pCaptionFont.get(), area, &format,
                                &textBrush);
        }
        // The client area's outline, below the caption.
        const int edge = m_param.m_nFrameWidth + m_param.m_nMargin;
        // With a corner size of 15 the radius is 7.5; the outline is skipped when the box is no
        // wider or taller than one full corner.
        const REAL r = static_cast<REAL>(m_param.m_nCornerSize) / 2;
        const REAL boxLeft = static_cast<REAL>(edge), boxTop = static_cast<REAL>(caption + m_param.m_nMargin);
        const REAL boxRight = static_cast<REAL>(width - 1 - edge), boxBottom = static_cast<REAL>(height - 1 - edge);
        if (boxRight - boxLeft > 2 * r && boxBottom - boxTop > 2 * r) {
            GraphicsPath box;
            box.AddArc(boxLeft, boxTop, 2 * r, 2 * r, 180, 90);
            box.AddArc(boxRight - 2 * r, boxTop, 2 * r, 2 * r, 270, 90);
            box.AddArc(boxRight - 2 * r, boxBottom - 2 * r, 2 * r, 2 * r, 0, 90);
            box.AddArc(boxLeft, boxBottom - 2 * r, 2 * r, 2 * r, 90, 90);
            box.CloseFigure();
            Pen boxPen(Color(0xFF000000), 1);
            graphics.DrawPath(&boxPen, &box);
        }
    }
    ::BitBlt(screen, 0, 0, width, height, memory, 0, 0, SRCCOPY);
}

// A press on a button marks it pressed and captures the mouse so the release is seen even outside
// the window; a press anywhere else in the caption strip starts a drag.
void CUpdateDlg::OnLButtonDown(POINT point) {
    if (::PtInRect(&m_param.m_rcClose, point)) {
        m_param.m_nCloseState = 2;
        ::InvalidateRect(m_hWnd, &m_param.m_rcClose, FALSE);
        ::SetCapture(m_hWnd);
    } else if (::PtInRect(&m_param.m_rcMin, point)) {
        m_param.m_nMinState = 2;
        ::InvalidateRect(m_hWnd, &m_param.m_rcMin, FALSE);
        ::SetCapture(m_hWnd);
    } else if (point.y < CaptionHeight()) {
        m_param.m_bDragging = true;
        ::GetCursorPos(&m_param.m_ptDragStart);
        ::SetCapture(m_hWnd);
    }
}

void CUpdateDlg::OnMouseMove(POINT point) {
    // Dragging uses screen cursor positions, not the client point, because the client point shifts
    // as the window moves; each step moves the window by the cursor's change since the last one.
    if (m_param.m_bDragging) {
        POINT now{};
        ::GetCursorPos(&now);
        RECT window{};
        ::GetWindowRect(m_hWnd, &window);
        ::SetWindowPos(m_hWnd, nullptr, window.left + now.x - m_param.m_ptDragStart.x,
                       window.top + now.y - m_param.m_ptDragStart.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        m_param.m_ptDragStart = now;
        return;
    }
    if (!m_bTrackingMouse) {
        // Asks for one WM_MOUSELEAVE; it has to be asked for again after each leave, which is why
        // the handler clears m_bTrackingMouse.
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, m_hWnd, 0};
        m_bTrackingMouse = ::TrackMouseEvent(&track) != FALSE;
    }
    // A pressed button stays pressed until the button is released.
    auto update = [&](int& state, const RECT& rect) {
        if (state == 2) return;
        // Returns 1 when hovering the button and 0 otherwise, and repaints only on a change.
        int next = ::PtInRect(&rect, point) ? 1 : 0;
        if (next == state) return;
        state = next;
        ::InvalidateRect(m_hWnd, &rect, FALSE);
    };
    update(m_param.m_nCloseState, m_param.m_rcClose);
    update(m_param.m_nMinState, m_param.m_rcMin);
}

void CUpdateDlg::OnLButtonUp(POINT point) {
    m_param.m_bDragging = false;
    // A click counts only when the button was pressed here and the release is still over it;
    // releasing elsewhere just drops the pressed state.
    const bool close = m_param.m_nCloseState == 2 && ::PtInRect(&m_param.m_rcClose, point);
    const bool minimise = m_param.m_nMinState == 2 && ::PtInRect(&m_param.m_rcMin, point);
    if (m_param.m_nCloseState == 2) m_param.m_nCloseState = close ? 1 : 0;
    if (m_param.m_nMinState == 2) m_param.m_nMinState = minimise ? 1 : 0;
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
    if (::GetCapture() == m_hWnd) ::ReleaseCapture();
    // Posted as an IDCANCEL command so the click goes through OnCommand and OnClose like the Close
    // button.
    if (close) ::PostMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    if (minimise) ::ShowWindow(m_hWnd, SW_MINIMIZE);
}

void CUpdateDlg::OnDestroy() {
    ::KillTimer(m_hWnd, kRunTimer);
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    // Saves the placement with the current time, so the next window can reopen where this one was.
    if (::GetWindowPlacement(m_hWnd, &placement)) m_param.m_settings.SaveOnClose(placement, CurrentUnixSeconds());
    // A run still going is told to stop, with a short pause so the library can see the flag at its
    // next callback.
    if (!g_bUpdateFinished) {
        g_nCancelRequested.store(1);
        ::Sleep(500);
    }
}

bool CUpdateDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    auto pointOf = [](LPARAM value) {
        // The coordinates are cast to short so positions left of or above the window, seen while
        // the mouse is captured, stay negative.
        return POINT{static_cast<short>(LOWORD(value)), static_cast<short>(HIWORD(value))};
    };
    switch (message) {
    case WM_TIMER:
        if (wParam != kRunTimer) return false;
        ::KillTimer(m_hWnd, kRunTimer);
        StartRun();
        result = TRUE;
        return true;
    case WM_UPDATE_ACTIVATE:
        // The request only starts a run when the window is idle; a running update is not stopped
        // by it.
        if (StopStartText() == L"Start") OnStopStart();
        SetMessageResult(1);
        result = TRUE;
        return true;
    case WM_UPDATE_LAYOUT_BARS:
        LayoutBars();
        result = TRUE;
        return true;
    case WM_QUIT:
        // "-ShutDown" posts the quit message to this window.
        EndDialog(IDCANCEL);
        result = TRUE;
        return true;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header && header->hwndFrom == m_hList && header->code == NM_CUSTOMDRAW) {
            SetMessageResult(OnListCustomDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(lParam)));
            result = TRUE;
            return true;
        }
        return false;
    }
    case WM_DRAWITEM: {
        auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        // Only controls registered in m_mapLogos are drawn here; any other owner-drawn control
        // falls through to default handling.
        auto found = m_param.m_mapLogos.find(static_cast<int>(wParam));
        if (!item || found == m_param.m_mapLogos.end()) return false;
        found->second->Draw(*item);
        result = TRUE;
        return true;
    }
    case WM_ERASEBKGND:
        result = TRUE;
        return true;
    case WM_PAINT:
        Paint();
        result = TRUE;
        return true;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
        ::SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        result = reinterpret_cast<INT_PTR>(m_param.m_hBackgroundBrush.get());
        return true;
    case WM_LBUTTONDOWN:
        OnLButtonDown(pointOf(lParam));
        result = TRUE;
        return true;
    case WM_MOUSEMOVE:
        OnMouseMove(pointOf(lParam));
        result = TRUE;
        return true;
    case WM_MOUSELEAVE:
        m_bTrackingMouse = false;
        // A point of (-1, -1) is outside both buttons, so a hovered button goes back to normal; a
        // pressed one stays pressed.
        OnMouseMove(POINT{-1, -1});
        result = TRUE;
        return true;
    case WM_LBUTTONUP:
        OnLButtonUp(pointOf(lParam));
        result = TRUE;
        return true;
    case WM_CAPTURECHANGED:
        // Losing the capture to another window ends a drag that would otherwise go on.
        m_param.m_bDragging = false;
        return false;
    case WM_DESTROY:
        OnDestroy();
        return false;
    case WM_NCDESTROY: {
        // Once the window is gone its target is cleared, so later callbacks from the library
        // deliver nothing and only return the cancel flag.
        std::lock_guard<std::mutex> lock(g_targetLock);
        g_target = ReportTarget{};
        return false;
    }
    default:
        return false;
    }
}
