/*
 * Shows a running scan: a block of captions and values for status, current extension, count and
 * elapsed time, an animation at the top right, a marquee bar, a list of the newest examined names
 * and a Cancel button. CScanOutput is a self-painted child window that keeps up to kMaxEntries
 * names in a deque and draws only as many of the newest as fit, double-buffered through a memory
 * DC. The page expects Reset before it is shown, Begin when a scan starts, Progress for each
 * reported extension and End on completion. Whether Cancel is enabled marks whether a scan can
 * still be cancelled: Begin enables it and CancelRunningScan disables it.
 */
#include "ui/ScanningPage.h"

#include <commctrl.h>

#include <algorithm>

#include "engine/ScanEngine.h"
#include "framework/Dpi.h"
#include "framework/Gdi.h"
#include "framework/ResourceString.h"
#include "framework/WinApp.h"
#include "ui/InstallationCheck.h"
#include "ui/res/FrameStringIds.h"
#include "ui/res/ScanStringIds.h"
#include "uikit/MemDC.h"
#include "uikit/ThemeResources.h"
#include "win/Strings.h"

namespace {

constexpr wchar_t kOutputClass[] = L"OutputList";
constexpr int kRowHeight = 30;
constexpr int kRowPitch = 31;
constexpr COLORREF kImageSquare = 0xFBF6F2;
constexpr COLORREF kRowBand = 0xF8EEE3;

// Fills the rectangle with one color through an opaque ExtTextOut that draws no text, then puts
// the DC's previous background color back.
void FillSolidRect(HDC dc, const RECT& rect, COLORREF color) {
    const COLORREF previous = ::SetBkColor(dc, color);
    ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
    ::SetBkColor(dc, previous);
}

// Turns milliseconds into hh:mm:ss, with hours taken modulo 24; for example 3725000 ms is 3725 s,
// which gives 01:02:05.
std::wstring ElapsedText(ULONGLONG milliseconds) {
    const ULONGLONG seconds = milliseconds / 1000;
    return win::Format(L"%02u:%02u:%02u", static_cast<unsigned>((seconds / 3600) % 24),
                       static_cast<unsigned>((seconds / 60) % 60), static_cast<unsigned>(seconds % 60));
}

}  // namespace

// ---- CScanOutput ----

bool CScanOutput::Create(HWND parent, const RECT& rect) {
    WNDCLASSEXW wc{};
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kOutputClass;
    // If the class cannot be registered, no window is created and the caller gets false.
    if (!RegisterWindowClass(wc)) return false;
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    // The list uses the system message font at normal weight; if the metrics cannot be read,
    // m_font stays empty and Paint keeps the DC's own font.
    if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        metrics.lfMessageFont.lfWeight = FW_NORMAL;
        m_font.reset(::CreateFontIndirectW(&metrics.lfMessageFont));
    }
    m_imgEntry = LoadSkinImage(nullptr, L"images/other.png");
    return CreateEx({.className = kOutputClass, .style = 0x56800000, .rect = rect, .parent = parent,
                     .childId = IDC_SCAN_OUTPUT});
}

void CScanOutput::AddEntry(const std::wstring& text) {
    m_entries.push_back(text);
    // Keeps at most kMaxEntries names by dropping the oldest; the invalidation skips erasing
    // because Paint covers the whole client area.
    if (m_entries.size() > kMaxEntries) m_entries.pop_front();
    if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CScanOutput::Clear() {
    m_entries.clear();
    if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

const std::wstring& CScanOutput::NewestEntry() const {
    // A static empty string lets the method return a reference even when there are no entries.
    static const std::wstring none;
    return m_entries.empty() ? none : m_entries.back();
}

void CScanOutput::Paint(HDC target) {
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    CMemDC memory(target, RGB(0xFF, 0xFF, 0xFF), &client);
    HDC dc = memory.GetSafeHdc();
    const int row = fw::ScaleDpi(kRowHeight), pitch = fw::ScaleDpi(kRowPitch);
    // Only whole rows are drawn: with a 310-pixel-high client and a 31-pixel pitch, 10 rows fit,
    // so of 25 entries those from index 15 on are drawn, with index 15 at the top.
    const size_t visible = pitch > 0 ? static_cast<size_t>(client.bottom / pitch) : 0;
    const size_t first = m_entries.size() > visible ? m_entries.size() - visible : 0;
    HGDIOBJ oldFont = m_font ? ::SelectObject(dc, m_font.get()) : nullptr;
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, RGB(0, 0, 0));
    Gdiplus::Graphics g(dc);
    for (size_t i = first; i < m_entries.size(); ++i) {
        const int top = static_cast<int>(i - first) * pitch;
        RECT square{0, top, row, top + row};
        RECT band{row + fw::ScaleDpi(1), top, client.right, top + row};
        // The icon square and the text band are separated by one scaled pixel, and rows by the
        // pitch minus the row height; both gaps keep the memory DC's white background.
        FillSolidRect(dc, square, kImageSquare);
        FillSolidRect(dc, band, kRowBand);
        if (m_imgEntry) {
            ::GdiFlush();
            g.DrawImage(m_imgEntry.get(), fw::ScaleDpi(3), top + fw::ScaleDpi(3), m_imgEntry.Width(),
                        m_imgEntry.Height());
            g.Flush(Gdiplus::FlushIntentionSync);
        }
        RECT text{fw::ScaleDpi(36), top, client.right - fw::ScaleDpi(4), top + row};
        ::DrawTextW(dc, m_entries[i].c_str(), static_cast<int>(m_entries[i].size()), &text,
                    DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    if (oldFont) ::SelectObject(dc, oldFont);
}

LRESULT CScanOutput::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // Erasing is skipped because Paint fills the whole client area through the memory DC, which
    // avoids flicker.
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
    // WM_PRINTCLIENT takes the same painting path, so the list can also be drawn into a DC
    // supplied by another window.
    case WM_PRINTCLIENT:
        fw::PaintOrPrintClient(m_hWnd, message, wParam, [this](HDC dc) { Paint(dc); });
        return 0;
    default:
        return CWindow::WindowProc(message, wParam, lParam);
    }
}

// ---- CScanningPage ----

BOOL CScanningPage::OnInitDialog() {
    // This is a placeholder rectangle; Layout gives the output list its real place.
    RECT none{0, 0, 10, 10};
    m_animation.Create(RECT{0, 0, fw::ScaleDpi(64), fw::ScaleDpi(64)}, m_hWnd, IDC_SCAN_ANIMATION);
    m_animation.SetInterval(75);
    m_animation.SetBackgroundColor(Theme().m_clrPageBackground.GetValue());
    // The animation frames are numbered anim0001 to anim0038; a frame that does not load is left
    // out and the page is still created.
    for (int i = 1; i <= 38; ++i) {
        CSkinImage frame = LoadSkinImage(nullptr, win::Format(L"images\\animation\\anim%04d.png", i));
        if (frame) m_animation.AddFrame(std::move(frame));
    }
    m_output.Create(m_hWnd, none);
    CSkinImage other = LoadSkinImage(nullptr, L"images/other.png");
    RequireImages(m_hWnd, {&other});
    if (m_btnCancel.SubclassDlgItem(IDC_SCAN_CANCEL, m_hWnd))
        m_btnCancel.SetColor(Gdiplus::Color(Theme().m_clrAccent).ToCOLORREF());
    ::SendDlgItemMessageW(m_hWnd, IDC_SCAN_MARQUEE, PBM_SETMARQUEE, TRUE, 30);
    Layout();
    return TRUE;
}

void CScanningPage::Layout() {
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    HDC dc = ::GetDC(m_hWnd);
    // Captions are measured in the dialog's own font, so the caption column is as wide as the
    // longest caption and as tall as the tallest.
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0)));
    const int captions[] = {IDC_SCAN_STATUS_CAPTION, IDC_SCAN_CURRENT_CAPTION, IDC_SCAN_COUNT_CAPTION,
                            IDC_SCAN_ELAPSED_CAPTION};
    const int values[] = {IDC_SCAN_STATUS, IDC_SCAN_CURRENT, IDC_SCAN_COUNT, IDC_SCAN_ELAPSED};
    int captionWidth = 0, rowHeight = 0;
    for (int id : captions) {
        const std::wstring text = GetDlgItemText(id);
        SIZE size{0, 0};
        ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        captionWidth = std::max<int>(captionWidth, size.cx);
        rowHeight = std::max<int>(rowHeight, size.cy);
    }
    ::SelectObject(dc, old);
    ::ReleaseDC(m_hWnd, dc);
    const int x = fw::ScaleDpi(16);
    // The animation keeps at least 64 scaled pixels in each direction, even when its frames are
    // smaller or missing.
    const int animationW = std::max(m_animation.MaxWidth(), fw::ScaleDpi(64));
    const int animationH = std::max(m_animation.MaxHeight(), fw::ScaleDpi(64));
    const int animationX = client.right - animationW;
    if (m_animation.m_hWnd) ::MoveWindow(m_animation.m_hWnd, animationX, 0, animationW, animationH, TRUE);
    // Values begin 24 scaled pixels after the widest caption and end at the animation's left edge,
    // with the width clamped at zero.
    const int valueX = x + captionWidth + fw::ScaleDpi(24);
    int y = fw::ScaleDpi(10);
    for (int i = 0; i < 4; ++i) {
        ::MoveWindow(GetDlgItem(captions[i]), x, y, captionWidth + 2, rowHeight, TRUE);
        ::MoveWindow(GetDlgItem(values[i]), valueX, y, std::max(0, animationX - valueX), rowHeight, TRUE);
        y += rowHeight + fw::ScaleDpi(3);
    }
    // The marquee goes below whichever ends lower, the four rows or the animation: at 96 DPI with
    // 16-pixel rows, y is 10 + 4 × 19 = 86, which is lower than 64 + 3, so the marquee starts at
    // 86.
    const int marqueeY = std::max<int>(y, animationH + fw::ScaleDpi(3));
    ::MoveWindow(GetDlgItem(IDC_SCAN_MARQUEE), x, marqueeY, client.right - x, fw::ScaleDpi(30), TRUE);
    RECT button{0, 0, 0, 0};
    HWND cancel = GetDlgItem(IDC_SCAN_CANCEL);
    const int buttonW = fw::ScaleDpi(90), buttonH = fw::ScaleDpi(30);
    ::MoveWindow(cancel, client.right - buttonW, client.bottom - buttonH, buttonW, buttonH, TRUE);
    ::GetWindowRect(cancel, &button);
    // The output list runs from 40 scaled pixels below the marquee's top to just above the
    // bottom-right Cancel button, and its height is clamped to zero on a small page.
    const int outputTop = marqueeY + fw::ScaleDpi(40);
    const int outputBottom = client.bottom - buttonH - fw::ScaleDpi(6);
    if (m_output.m_hWnd)
        ::MoveWindow(m_output.m_hWnd, x, outputTop, client.right - x, std::max(0, outputBottom - outputTop), TRUE);
    m_bLaidOut = true;
}

void CScanningPage::Reset() {
    m_nScanned = 0;
    m_output.Clear();
    SetDlgItemText(IDC_SCAN_COUNT, L"0");
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

// Begin repeats Reset's clearing, enables Cancel, which CancelRunningScan checks before it acts,
// and starts the clock from the current tick count.
void CScanningPage::Begin() {
    ::EnableWindow(GetDlgItem(IDC_SCAN_CANCEL), TRUE);
    m_nStartTick = ::GetTickCount64();
    // The timer keeps the elapsed text current while the scan runs; End and CancelRunningScan stop
    // it.
    SetTimer(kElapsedTimer, 100, [this] { UpdateElapsed(); });
    SetDlgItemText(IDC_SCAN_ELAPSED, L"00:00:00");
    SetDlgItemText(IDC_SCAN_STATUS, fw::LoadResString(IDS_SCAN_STATUS_ALL));
    SetDlgItemText(IDC_SCAN_CURRENT, L"");
    m_nScanned = 0;
    SetDlgItemText(IDC_SCAN_COUNT, L"0");
    m_output.Clear();
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void CScanningPage::UpdateElapsed() {
    SetDlgItemText(IDC_SCAN_ELAPSED, ElapsedText(::GetTickCount64() - m_nStartTick));
}

void CScanningPage::Progress(IFileExtension* extension, long examined) {
    if (!extension) return;
    // The counter advances by at least one per call but jumps to the scan's own count when that is
    // higher: at 4, examined 10 shows 10 and examined 0 shows 5.
    m_nScanned = std::max(m_nScanned + 1, examined);
    SetDlgItemText(IDC_SCAN_COUNT, std::to_wstring(m_nScanned));
    m_output.AddEntry(extension->GetName());
    SetDlgItemText(IDC_SCAN_STATUS, fw::LoadResString(IDS_SCAN_STATUS_ANALYZING));
    SetDlgItemText(IDC_SCAN_CURRENT, extension->GetName());
}

void CScanningPage::End(long examined) {
    // The elapsed text is refreshed one last time only while the timer exists, and the text then
    // shown is what gets stored as SCANTIME.
    if (HasTimer(kElapsedTimer)) {
        UpdateElapsed();
        KillTimer(kElapsedTimer);
    }
    // Progress messages are thinned out: the final count is the scan's own.
    if (examined > m_nScanned) {
        m_nScanned = examined;
        SetDlgItemText(IDC_SCAN_COUNT, std::to_wstring(m_nScanned));
    }
    // Without an application object, the time is not stored.
    if (fw::CWinApp* app = fw::GetApp()) app->WriteProfileString(L"SCANTIME", GetDlgItemText(IDC_SCAN_ELAPSED));
}

void CScanningPage::CancelRunningScan() {
    // A disabled Cancel means the page does not treat a scan as cancellable, so Escape or a second
    // click does nothing.
    if (!::IsWindowEnabled(GetDlgItem(IDC_SCAN_CANCEL))) return;
    // The clock stops at the moment of the cancel.
    KillTimer(kElapsedTimer);
    SetDlgItemText(IDC_SCAN_STATUS, fw::LoadResString(IDS_CANCELLING));
    // The cycle stays: the page waits for the engine to report the cancelled scan.
    if (g_pScanEngine) g_pScanEngine->CancelScan();
    ::EnableWindow(GetDlgItem(IDC_SCAN_CANCEL), FALSE);
}

bool CScanningPage::OnCommand(int id, int notifyCode, HWND control) {
    if (id == IDC_SCAN_CANCEL && notifyCode == BN_CLICKED) {
        CancelRunningScan();
        return true;
    }
    return CKVPage::OnCommand(id, notifyCode, control);
}
