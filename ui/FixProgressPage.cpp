/*
 * Shows a repair in progress with a frame animation, a marquee progress bar, an elapsed-time clock
 * and a Cancel button. OnInitDialog loads the animation frames, creates the animation window,
 * starts the marquee and then lays the controls out. Begin records the start tick and starts a 100
 * ms timer whose Tick rewrites the elapsed time, and End kills that timer. The Cancel button and
 * the dialog's cancel both go to CancelRepair, which stops the clock, shows the cancelling status,
 * flags the scanner only while a repair runs and disables the button.
 */
#include "ui/FixProgressPage.h"

#include <commctrl.h>

#include <algorithm>

#include "engine/ScanEngine.h"
#include "framework/ResourceString.h"
#include "framework/WindowText.h"
#include "ui/res/FixStringIds.h"
#include "ui/res/FrameStringIds.h"
#include "uikit/SkinImage.h"
#include "uikit/ThemeResources.h"
#include "win/Strings.h"

namespace {
constexpr COLORREF kButtonColor = RGB(0x48, 0x61, 0x8C);
}  // namespace

BOOL CFixProgressPage::OnInitDialog() {
    m_cancel.SubclassDlgItem(IDC_FIXING_CANCEL, m_hWnd);
    m_cancel.SetColor(kButtonColor);
    // The "%.4d" format pads the index to four digits, so i = 1 loads anim0001.png and i =
    // kFrameCount (38) loads anim0038.png.
    for (int i = 1; i <= kFrameCount; ++i)
        m_animation.AddFrame(LoadSkinImage(nullptr, win::Format(L"images\\animation\\anim%.4d.png", i)));
    m_animation.SetInterval(kFrameInterval);
    m_animation.SetBackgroundColor(Theme().m_clrPageBackground.GetValue());
    // Each side is clamped to at least 1, so the window can still be created when MaxWidth or
    // MaxHeight is 0.
    const RECT frame{0, 0, std::max(1, m_animation.MaxWidth()), std::max(1, m_animation.MaxHeight())};
    m_animation.Create(frame, m_hWnd, IDC_FIXING_ANIMATION);
    ::SendDlgItemMessageW(m_hWnd, IDC_FIXING_PROGRESS, PBM_SETMARQUEE, TRUE, 10);
    Layout();
    return TRUE;
}

void CFixProgressPage::Layout() {
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    const int width = client.right, height = client.bottom;
    HWND captions[] = {GetDlgItem(IDC_FIXING_STATUS_CAPTION), GetDlgItem(IDC_FIXING_ELAPSED_CAPTION)};
    HWND values[] = {GetDlgItem(IDC_FIXING_STATUS), GetDlgItem(IDC_FIXING_ELAPSED)};
    int captionWidth = 0;
    // Both captions get the width of the wider one, so the two value fields start at the same x.
    for (HWND caption : captions) captionWidth = std::max(captionWidth, static_cast<int>(fw::ControlTextExtent(caption).cx));
    const int rowHeight = fw::ControlTextExtent(captions[0]).cy + 2;
    const int animationWidth = m_animation.MaxWidth(), animationHeight = m_animation.MaxHeight();
    // Layout can run while the animation window does not exist yet, and then it is not moved.
    if (m_animation.m_hWnd)
        ::MoveWindow(m_animation.m_hWnd, width - animationWidth, 0, animationWidth, animationHeight, TRUE);
    // A 16 px left margin, the caption column and a 24 px gap: with captions 60 px wide, the
    // values start at 100.
    const int valueLeft = 16 + captionWidth + 24;
    // Values stop where the animation begins but stay at least 20 px wide when the page is
    // narrower than that.
    const int valueRight = std::max(valueLeft + 20, width - animationWidth);
    int y = 10;
    for (int row = 0; row < 2; ++row) {
        ::MoveWindow(captions[row], 16, y, captionWidth, rowHeight, TRUE);
        ::MoveWindow(values[row], valueLeft, y, valueRight - valueLeft, rowHeight, TRUE);
        y += rowHeight + 3;
    }
    // The bar keeps clear of the animation in the corner.
    const int barTop = std::max(y, animationHeight + 3);
    ::MoveWindow(GetDlgItem(IDC_FIXING_PROGRESS), 16, barTop, std::max(1, width - 16), 30, TRUE);
    RECT button;
    ::GetWindowRect(GetDlgItem(IDC_FIXING_CANCEL), &button);
    // The Cancel button keeps the size its template gave it and is anchored 10 px from the
    // bottom-right corner.
    const int buttonWidth = button.right - button.left, buttonHeight = button.bottom - button.top;
    ::MoveWindow(GetDlgItem(IDC_FIXING_CANCEL), width - buttonWidth - 10, height - buttonHeight - 10, buttonWidth,
                 buttonHeight, TRUE);
}

// Hours wrap at 24: 90061 seconds is 25 h 1 min 1 s, and it formats as "01:01:01".
std::wstring CFixProgressPage::FormatElapsed(ULONGLONG seconds) {
    const unsigned hours = static_cast<unsigned>((seconds / 3600) % 24);
    const unsigned minutes = static_cast<unsigned>((seconds / 60) % 60);
    const unsigned secs = static_cast<unsigned>(seconds % 60);
    return win::Format(L"%02u:%02u:%02u", hours, minutes, secs);
}

void CFixProgressPage::Begin() {
    if (!m_hWnd) return;
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
    ::EnableWindow(GetDlgItem(IDC_FIXING_CANCEL), TRUE);
    // Tick measures from this tick count, so calling Begin again restarts the clock at zero.
    m_nStartTime = ::GetTickCount64();
    // The timer fires every 100 ms while the display shows whole seconds, so a new second appears
    // within 100 ms of being reached.
    SetTimer(kClockTimer, 100, [this] { Tick(); });
    // Writes zero at once instead of leaving the previous run's time until the first tick.
    SetDlgItemText(IDC_FIXING_ELAPSED, L"00:00:00");
    SetDlgItemText(IDC_FIXING_STATUS, fw::LoadResString(IDS_FIXING_ITEMS));
}

void CFixProgressPage::End() {
    // Does nothing when the page window does not exist.
    if (m_hWnd) KillTimer(kClockTimer);
}

void CFixProgressPage::Tick() {
    // Integer division drops the partial second: 1999 ms shows as 1 second.
    SetDlgItemText(IDC_FIXING_ELAPSED, FormatElapsed((::GetTickCount64() - m_nStartTime) / 1000));
}

void CFixProgressPage::CancelRepair() {
    // The clock freezes at the moment of cancelling.
    KillTimer(kClockTimer);
    SetDlgItemText(IDC_FIXING_STATUS, fw::LoadResString(IDS_CANCELLING));
    // Without an engine, only the page's own display changes.
    if (g_pScanEngine) {
        CExtScanner& scanner = g_pScanEngine->m_scanner;
        // The monitor stays suspended: the engine resumes it when the repair reports completion,
        // so the repair's own writes are never taken for another program's changes.
        if (scanner.m_bRepairRunning) scanner.m_bRepairCancel = 1;
    }
    ::EnableWindow(GetDlgItem(IDC_FIXING_CANCEL), FALSE);
}

// The dialog's cancel path does the same as the button and does not pass the request to the base
// class.
void CFixProgressPage::OnCancel() { CancelRepair(); }

bool CFixProgressPage::OnCommand(int id, int notifyCode, HWND control) {
    if (id == IDC_FIXING_CANCEL && notifyCode == BN_CLICKED) {
        CancelRepair();
        return true;
    }
    // Any command other than a click on Cancel is handled by the base page.
    return CKVPage::OnCommand(id, notifyCode, control);
}
