/*
 * Fills the About page with the product name, version and company from the product settings. It
 * lays out the labels, three colored buttons and a web-site link in one column below an optional
 * logo, and routes their clicks. Two buttons run the update library found through LibraryPath();
 * the third opens the support address, and the link opens the site's home. OnInitDialog loads the
 * logo and creates the link before calling Layout, which measures both. Every address goes through
 * Open, which prefers an injected opener over the shell and parents any window to the host when
 * there is one.
 */
#include "ui/AboutDlg.h"

#include <shellapi.h>

#include <algorithm>

#include "framework/Gdi.h"
#include "framework/ResourceString.h"
#include "framework/WindowText.h"
#include "store/ProductSettings.h"
#include "ui/res/FixStringIds.h"
#include "ui/res/FrameStringIds.h"
#include "uikit/Drawing.h"
#include "uikit/MemDC.h"
#include "uikit/ThemeResources.h"
#include "uikit/XMessageBox.h"
#include "update/TorkWrapper.h"
#include "win/Strings.h"

namespace {
constexpr COLORREF kButtonColor = RGB(0x48, 0x61, 0x8C);
constexpr int kLinkId = 1;
constexpr int kLeft = 24;
}  // namespace

std::wstring CAboutDlg::SupportUrl() { return GetProductSettings().GetSupportUrl(); }

std::wstring CAboutDlg::WebSiteUrl() {
    // The site's home: the scheme and host of the support address.
    std::wstring url = kDefaultSupportUrl;
    const size_t hostStart = url.find(L"://");
    const size_t pathStart = hostStart == std::wstring::npos ? std::wstring::npos : url.find(L'/', hostStart + 3);
    return pathStart == std::wstring::npos ? url : url.substr(0, pathStart + 1);
}

BOOL CAboutDlg::OnInitDialog() {
    const ProductSettings& product = GetProductSettings();
    // An empty APPNAME falls back to the name in the resources.
    const std::wstring name = product.APPNAME.empty() ? fw::LoadResString(IDS_APP_NAME) : product.APPNAME;
    SetDlgItemText(IDC_ABOUT_PRODUCT_NAME, name);
    SetDlgItemText(IDC_ABOUT_VERSION,
                   win::Format(fw::LoadResString(IDS_ABOUT_VERSION).c_str(), product.APPVER.c_str()));
    const std::wstring company = product.COMPANYNAME.empty() ? std::wstring(L"Velmora") : product.COMPANYNAME;
    SetDlgItemText(IDC_ABOUT_COMPANY, L"\u00A9 2026 " + company);
    LOGFONTW font{};
    // The name's font is the dialog's own font, doubled and bold; a negative lfHeight (a character
    // height) stays negative, -12 becoming -24.
    if (::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0)), sizeof font, &font)) {
        font.lfHeight *= 2;
        font.lfWeight = FW_BOLD;
        // m_nameFont owns the new font so it lives as long as the page; WM_SETFONT does not hand
        // ownership to the label.
        m_nameFont.reset(::CreateFontIndirectW(&font));
        ::SendDlgItemMessageW(m_hWnd, IDC_ABOUT_PRODUCT_NAME, WM_SETFONT, reinterpret_cast<WPARAM>(m_nameFont.get()),
                              FALSE);
    }
    // Each button is subclassed onto its dialog item before its color is set.
    for (auto [button, id] : {std::pair{&m_checkForUpdates, IDC_ABOUT_CHECK_FOR_UPDATES},
                              std::pair{&m_updateOptions, IDC_ABOUT_UPDATE_OPTIONS},
                              std::pair{&m_techSupport, IDC_ABOUT_TECH_SUPPORT}}) {
        button->SubclassDlgItem(id, m_hWnd);
        button->SetColor(kButtonColor);
    }
    m_logo = LoadSkinImage(nullptr, L"images/Logo.png");
    m_link.Create(m_hWnd);
    m_link.SetText(fw::LoadResString(IDS_ABOUT_WEBSITE_LINK));
    // Layout runs last because it measures the logo, the labels' text and the link created above.
    Layout();
    return TRUE;
}

void CAboutDlg::Layout() {
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    // Text width is the client width less the left margin on both sides, at least 200: 400 gives
    // 352, 220 gives 200.
    const int width = std::max(200, static_cast<int>(client.right) - 2 * kLeft);
    // Text starts 16 pixels below the logo, which Paint draws at y 20 on the left margin; with no
    // logo it starts at 20.
    int y = 20 + (m_logo ? m_logo.Height() + 16 : 0);
    for (int id : {IDC_ABOUT_PRODUCT_NAME, IDC_ABOUT_VERSION, IDC_ABOUT_COMPANY}) {
        const int height = fw::ControlTextExtent(GetDlgItem(id)).cy + 2;
        ::MoveWindow(GetDlgItem(id), kLeft, y, width, height, TRUE);
        // Two extra pixels per label, then a gap of 8 after the product name and 4 after the
        // others.
        y += height + (id == IDC_ABOUT_PRODUCT_NAME ? 8 : 4);
    }
    y += 18;
    RECT button;
    ::GetWindowRect(GetDlgItem(IDC_ABOUT_CHECK_FOR_UPDATES), &button);
    // All three buttons take the first button's current size.
    const int buttonWidth = button.right - button.left, buttonHeight = button.bottom - button.top;
    for (int id : {IDC_ABOUT_CHECK_FOR_UPDATES, IDC_ABOUT_UPDATE_OPTIONS, IDC_ABOUT_TECH_SUPPORT}) {
        ::MoveWindow(GetDlgItem(id), kLeft, y, buttonWidth, buttonHeight, TRUE);
        y += buttonHeight + 8;
    }
    y += 14;
    // Skipped when the link window was not created; the first move gives it its final width before
    // GetRequiredHeight is asked, the second applies that height, never less than 20.
    if (m_link.m_hWnd) {
        ::MoveWindow(m_link.m_hWnd, kLeft, y, width, 20, TRUE);
        ::MoveWindow(m_link.m_hWnd, kLeft, y, width, std::max(20, m_link.GetRequiredHeight()), TRUE);
    }
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CAboutDlg::Paint(HDC dc, const RECT&) {
    // Nothing is drawn without a logo, and Layout then leaves no room for one.
    if (!m_logo) return;
    Gdiplus::Graphics graphics(dc);
    graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    DrawImageAlpha(&graphics, m_logo.get(),
                   Gdiplus::RectF(static_cast<Gdiplus::REAL>(kLeft), 20.0f, static_cast<Gdiplus::REAL>(m_logo.Width()),
                                  static_cast<Gdiplus::REAL>(m_logo.Height())));
}

std::wstring CAboutDlg::LibraryPath() const {
    // An empty replacement path means the common library location.
    return m_strLibraryPath.empty() ? CTorkWrapper::CommonLibraryPath() : m_strLibraryPath;
}

void CAboutDlg::CheckForUpdates() {
    // The library's own window runs the update; without the library the user is told so
    // rather than left with a button that seems to do nothing.
    if (!RunUpdatesWithLibraryWindow(LibraryPath())) {
        const std::wstring text = fw::LoadResString(IDS_ABOUT_UPDATES_MISSING);
        // The message box is owned by the host's window when the page is hosted, otherwise by the
        // page.
        XMessageBox(m_pHost ? m_pHost->HostWindow() : m_hWnd, text.c_str(), fw::LoadResString(IDS_APP_NAME).c_str(),
                    MB_OK | MB_ICONINFORMATION);
    }
}

void CAboutDlg::UpdateOptions() {
    // The same message as in CheckForUpdates when the options cannot be shown.
    if (!ShowUpdateOptions(LibraryPath(), m_hWnd)) {
        const std::wstring text = fw::LoadResString(IDS_ABOUT_UPDATES_MISSING);
        XMessageBox(m_pHost ? m_pHost->HostWindow() : m_hWnd, text.c_str(), fw::LoadResString(IDS_APP_NAME).c_str(),
                    MB_OK | MB_ICONINFORMATION);
    }
}

void CAboutDlg::Open(const std::wstring& url) {
    HWND owner = m_pHost ? m_pHost->HostWindow() : m_hWnd;
    // With an opener set the shell is never called, and the opener's result is not used.
    if (m_urlOpener) {
        m_urlOpener(owner, url);
        return;
    }
    ::ShellExecuteW(owner, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

bool CAboutDlg::OnCommand(int id, int notifyCode, HWND control) {
    // Only clicks on the three buttons are taken here; every other command goes to the base page.
    if (notifyCode == BN_CLICKED) {
        switch (id) {
        case IDC_ABOUT_CHECK_FOR_UPDATES: CheckForUpdates(); return true;
        case IDC_ABOUT_UPDATE_OPTIONS: UpdateOptions(); return true;
        case IDC_ABOUT_TECH_SUPPORT: Open(SupportUrl()); return true;
        default: break;
        }
    }
    return CKVPage::OnCommand(id, notifyCode, control);
}

bool CAboutDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    switch (message) {
    case WM_LINK_CLICKED:
        // Every WM_LINK_CLICKED is reported handled with TRUE, but only the link with kLinkId
        // opens the site.
        if (static_cast<int>(wParam) == kLinkId) Open(WebSiteUrl());
        result = TRUE;
        return true;
    default:
        return CKVPage::OnMessage(message, wParam, lParam, result);
    }
}
