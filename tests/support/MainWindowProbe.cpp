/*
 * Reads the main window of the running program from another process: a control's text, whether a
 * page is shown, and the scanning page's count. WaitForScanEnd polls these every 50 ms until the
 * scan's results page appears.
 */
#include "tests/support/MainWindowProbe.h"

#include <cwchar>

namespace kvtest::mainwindow {

std::wstring Text(HWND hwnd) {
    wchar_t text[512] = {};
    ::SendMessageTimeoutW(hwnd, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, nullptr);
    return text;
}

bool PageShown(HWND window, int page) {
    HWND hwnd = ::GetDlgItem(window, page);
    return hwnd && (::GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE) != 0;
}

long ScannedCount(HWND window) {
    // wcstol returns 0 for missing or non-numeric text.
    return std::wcstol(Text(::GetDlgItem(::GetDlgItem(window, IDD_SCANNING), IDC_SCAN_COUNT)).c_str(), nullptr, 10);
}

bool WaitForScanEnd(HWND window, long examined, DWORD timeoutMs) {
    for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
        const long count = ScannedCount(window);
        // An examined count of 0 means any count above 1 is enough.
        const bool countMatches = examined ? count == examined : count > 1;
        if (countMatches && !PageShown(window, IDD_SCANNING) &&
            (PageShown(window, IDD_SCAN_RESULTS) || PageShown(window, IDD_FIX_RESULTS)))
            return true;
        ::Sleep(50);
    }
    return false;
}

}  // namespace kvtest::mainwindow
