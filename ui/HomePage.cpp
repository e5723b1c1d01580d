/*
 * Builds the home page's controls and turns what the user types or drops into the filter that the
 * host's StartScan receives. OnInitDialog subclasses the two labels and the start button, makes
 * the edit's brush and cue text, and turns on file drops, then Layout centres every control at
 * scaled offsets from the top. A drop only writes a local file's path into the edit. The scan
 * itself starts from the button or from Enter (OnOK), and both read the edit through
 * FilterFromText.
 */
#include "ui/HomePage.h"

#include <shellapi.h>
#include <shlwapi.h>
#include <commctrl.h>

#include <algorithm>
#include <string_view>

#include "framework/Dpi.h"
#include "framework/Gdi.h"
#include "framework/ResourceString.h"
#include "ui/InstallationCheck.h"
#include "ui/res/FrameStringIds.h"
#include "uikit/MemDC.h"
#include "uikit/ThemeResources.h"

namespace {
// Background of the filter edit. WM_CTLCOLOREDIT sets it both on the edit's DC and through the
// brush, so the text cells and the rest of the box match.
constexpr COLORREF kEditBackground = 0xBDF9FF;
}

// The start button gets its normal and hover images here, before its window exists.
CHomePage::CHomePage()
    : CKVPage(IDD_HOME), m_btnStart(L".\\Images\\StartScanButton.png", L".\\Images\\StartScanButtonMouseOver.png") {}

std::wstring CHomePage::FilterFromText(const std::wstring& text) {
    // Only blanks and tabs are trimmed, so text made of nothing but those gives an empty filter.
    const size_t first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos) return {};
    const size_t last = text.find_last_not_of(L" \t");
    // The dot in front makes a bare extension count as one. "txt" becomes ".txt", which
    // PathFindExtensionW returns whole; "report.final.doc" becomes ".report.final.doc", whose
    // extension is ".doc".
    const std::wstring dotted = L"." + text.substr(first, last - first + 1);
    const wchar_t* extension = ::PathFindExtensionW(dotted.c_str());
    // When the last path element has no extension, the dotted text itself is the filter.
    if (!extension || !*extension) return dotted;
    return extension;
}

BOOL CHomePage::OnInitDialog() {
    m_imgBullets = LoadSkinImage(nullptr, L"images/bullet_list.png");
    m_imgStart = LoadSkinImage(L".\\Images\\StartScanButton.png");
    // Only the bullet image is required; without the start image, Layout falls back to a scaled
    // 180 by 48 button.
    RequireImages(m_hWnd, {&m_imgBullets});
    m_lblInstruction.SubclassDlgItem(IDC_HOME_TEXT1, m_hWnd);
    m_lblReady.SubclassDlgItem(IDC_HOME_TEXT2, m_hWnd);
    for (CThemeLabel* label : {&m_lblInstruction, &m_lblReady}) {
        label->SetFont(10, false);
        label->SetTextColor(Gdiplus::Color(0xFF2F2F2F));
    }
    m_btnStart.SubclassDlgItem(IDC_HOME_START, m_hWnd);
    m_btnStart.SetCaptionInImage(true);
    // The brush is owned by m_brEdit for the page's lifetime, because WM_CTLCOLOREDIT hands the
    // same handle out on every repaint.
    m_brEdit.reset(::CreateSolidBrush(kEditBackground));
    const std::wstring cue = fw::LoadResString(IDS_FILTER_CUE);
    ::SendDlgItemMessageW(m_hWnd, IDC_HOME_FILTER, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(cue.c_str()));
    ::SendDlgItemMessageW(m_hWnd, IDC_HOME_FILTER, EM_LIMITTEXT, MAX_PATH, 0);
    ::DragAcceptFiles(m_hWnd, TRUE);
    // Runs after the labels have their fonts, since Layout sizes them by their text extent.
    Layout();
    return TRUE;
}

void CHomePage::Layout() {
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    const int width = client.right;
    auto s = [](int v) { return fw::ScaleDpi(v); };
    // Centres on the client width and skips any control whose window does not exist.
    auto centre = [&](HWND hwnd, int w, int h, int y) {
        if (hwnd) ::MoveWindow(hwnd, (width - w) / 2, y, w, h, TRUE);
    };
    // Places the instruction label's bottom edge at scaled 225. At 100% scaling, a 36-pixel-high
    // text sits at y 189 and ends 5 pixels above the filter edit at 230.
    const SIZE instruction = m_lblInstruction.m_hWnd ? m_lblInstruction.GetTextExtent(m_hWnd) : SIZE{s(300), s(36)};
    centre(m_lblInstruction.m_hWnd, instruction.cx + s(4), instruction.cy, s(225) - instruction.cy);
    // The edit is scaled 420 wide but never wider than the client less 20; a 400-pixel client
    // gives 380.
    centre(GetDlgItem(IDC_HOME_FILTER), std::min<int>(s(420), width - s(20)), s(24), s(230));
    const SIZE ready = m_lblReady.m_hWnd ? m_lblReady.GetTextExtent(m_hWnd) : SIZE{s(300), s(18)};
    // The ready label is vertically centred on scaled 280.
    centre(m_lblReady.m_hWnd, ready.cx + s(4), ready.cy, s(280) - ready.cy / 2);
    const int buttonW = m_imgStart ? m_imgStart.Width() : s(180);
    const int buttonH = m_imgStart ? m_imgStart.Height() : s(48);
    centre(GetDlgItem(IDC_HOME_START), buttonW, buttonH, s(300));
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CHomePage::Paint(HDC dc, const RECT& client) {
    if (m_imgBullets) {
        Gdiplus::Graphics g(dc);
        g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
        // The bullets are drawn at their natural size, centred horizontally and scaled 25 below
        // the top.
        g.DrawImage(m_imgBullets.get(), (client.right - m_imgBullets.Width()) / 2, fw::ScaleDpi(25),
                    m_imgBullets.Width(), m_imgBullets.Height());
    }
}

namespace {

bool IsSlash(wchar_t c) { return c == L'\\' || c == L'/'; }

// The path without a leading "\\?\" (the long form of a local path).
std::wstring_view WithoutLongPrefix(std::wstring_view path) {
    // Either slash kind is accepted in the "\\?\" prefix.
    if (path.size() >= 4 && IsSlash(path[0]) && IsSlash(path[1]) && path[2] == L'?' && IsSlash(path[3]))
        path.remove_prefix(4);
    return path;
}

// "X:\" of a local drive path.
std::wstring DriveRoot(const std::wstring& path) {
    const std::wstring_view local = WithoutLongPrefix(path);
    // Expects a path that IsLocalDropPath accepted, so the first two characters are the drive
    // letter and colon.
    return std::wstring(local.substr(0, 2)) + L"\\";
}

}  // namespace

bool CHomePage::IsLocalDropPath(const std::wstring& path) {
    const std::wstring_view local = WithoutLongPrefix(path);
    const wchar_t drive = local.empty() ? L'\0' : local[0];
    // Examples: "\\?\C:\a.txt" and "c:/a.txt" pass; "\\server\share\a.txt", "C:" and "C:a.txt" do
    // not.
    return local.size() >= 3 && ((drive >= L'A' && drive <= L'Z') || (drive >= L'a' && drive <= L'z')) &&
           local[1] == L':' && IsSlash(local[2]);
}

void CHomePage::OnDropFiles(HDROP drop) {
    const UINT length = ::DragQueryFileW(drop, 0, nullptr, 0);
    // With a null buffer, DragQueryFileW gives the length of the first dropped item without its
    // terminator. Only that item is read, and lengths of 32768 or more are ignored.
    if (length > 0 && length < 32768) {
        std::wstring path(length + 1, L'\0');
        ::DragQueryFileW(drop, 0, path.data(), length + 1);
        // Drops the terminator slot so the string holds just the path.
        path.resize(length);
        // A folder has no extension to scan for: the text stays as it is. Nothing of another
        // machine is looked at, a mapped network drive included.
        if (IsLocalDropPath(path) && ::GetDriveTypeW(DriveRoot(path).c_str()) != DRIVE_REMOTE &&
            !::PathIsDirectoryW(path.c_str()))
            SetDlgItemText(IDC_HOME_FILTER, path);
    }
    ::DragFinish(drop);
}

void CHomePage::StartScanOfFilter() {
    // Without a host, nothing starts.
    if (m_pHost) m_pHost->StartScan(FilterFromText(GetDlgItemText(IDC_HOME_FILTER)));
}

bool CHomePage::OnCommand(int id, int notifyCode, HWND control) {
    // Only a click starts the scan; other notifications of the button go to the base page.
    if (id == IDC_HOME_START && notifyCode == BN_CLICKED) {
        StartScanOfFilter();
        return true;
    }
    return CKVPage::OnCommand(id, notifyCode, control);
}

bool CHomePage::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    switch (message) {
    case WM_DROPFILES:
        // The drop is handled here, so the message reports 0.
        OnDropFiles(reinterpret_cast<HDROP>(wParam));
        result = 0;
        return true;
    case WM_CTLCOLOREDIT:
        // Only the filter edit gets the colours; for any other edit, false leaves the default
        // handling.
        if (reinterpret_cast<HWND>(lParam) == GetDlgItem(IDC_HOME_FILTER)) {
            ::SetBkColor(reinterpret_cast<HDC>(wParam), kEditBackground);
            // A dialog answers WM_CTLCOLOREDIT by returning the brush handle as the message
            // result.
            result = reinterpret_cast<INT_PTR>(m_brEdit.get());
            return true;
        }
        return false;
    default:
        return CKVPage::OnMessage(message, wParam, lParam, result);
    }
}
