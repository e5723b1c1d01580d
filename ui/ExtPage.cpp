/*
 * Shows, for each extension handed to Load, either the lookup service's page in a hosted browser
 * control or a native form built from the dialog's own controls. Creating the browser is put off
 * until Load or OnPageShown first needs it and is tried only once; if it fails, m_bBrowser stays
 * false, the native form is used, and OnPageShown warns the user once. Next and Back move m_nIndex
 * and call ShowItem, which stores the lookup address in m_strLastUrl and then navigates or fills
 * the native form. Layout places the controls for whichever form is active. Retry, the link and
 * navigation errors all work from m_strLastUrl, and stepping past the last extension or Cancel
 * returns to the host's home page.
 */
#include "ui/ExtPage.h"

#include <shellapi.h>

#include <algorithm>

#include "engine/ScanEngine.h"
#include "framework/ResourceString.h"
#include "framework/WindowText.h"
#include "store/ProductSettings.h"
#include "ui/res/FixStringIds.h"
#include "ui/res/FrameStringIds.h"
#include "uikit/XMessageBox.h"
#include "win/Paths.h"
#include "win/Strings.h"

namespace {
// Parallel to kLabelTexts: label i gets text i in OnInitDialog. Layout also relies on this order,
// using the first four as the row labels of the values in IDC_EXT_EXTENSION..IDC_EXT_REPAIR order
// and the fifth as the programs caption.
constexpr int kLabels[] = {IDC_EXT_EXTENSION_CAPTION, IDC_EXT_CATEGORY_CAPTION, IDC_EXT_PROBLEM_CAPTION,
                            IDC_EXT_REPAIR_CAPTION, IDC_EXT_PROGRAMS_CAPTION};
constexpr UINT kLabelTexts[] = {IDS_EXT_LABEL_EXTENSION, IDS_EXT_LABEL_CATEGORY, IDS_EXT_LABEL_PROBLEM,
                                IDS_EXT_LABEL_REPAIR, IDS_EXT_LABEL_PROGRAMS};
// Every dialog control of the native form, shown or hidden together by SetNativeFormVisible; the
// link is created at run time and handled on its own.
constexpr int kNativeControls[] = {IDC_EXT_TITLE, IDC_EXT_POSITION, IDC_EXT_EXTENSION_CAPTION,
                                   IDC_EXT_CATEGORY_CAPTION, IDC_EXT_PROBLEM_CAPTION, IDC_EXT_REPAIR_CAPTION,
                                   IDC_EXT_PROGRAMS_CAPTION, IDC_EXT_EXTENSION, IDC_EXT_CATEGORY,
                                   IDC_EXT_PROBLEM, IDC_EXT_REPAIR, IDC_EXT_PROGRAMS};
constexpr COLORREF kButtonColor = RGB(0x48, 0x61, 0x8C);
constexpr int kProductId = 18;
constexpr int kLinkId = 1;
// Handed to the browser as its command table; the null entry ends it, and "retry" arrives as
// ID_EXT_RETRY, which OnCommand routes to Retry.
constexpr HtmlCommand kBrowserCommands[] = {{L"retry", ID_EXT_RETRY}, {nullptr, 0}};

int Message(HWND owner, const std::wstring& text, UINT style) {
    const std::wstring caption = fw::LoadResString(IDS_APP_NAME);
    return XMessageBox(owner, text.c_str(), caption.c_str(), style);
}

// ShellExecuteW returns an HINSTANCE-typed code where any value above 32 means success, so the
// cast value is compared with 32.
bool OpenInDefaultBrowser(HWND owner, const std::wstring& url) {
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(owner, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}

// An empty text still takes one line.
SIZE TextExtent(HWND control, const std::wstring& text, int width = 0) {
    return fw::CWindowFontDC(control).BoxExtent(text.empty() ? std::wstring_view(L" ") : std::wstring_view(text), width);
}
}  // namespace

BOOL CExtPage::OnInitDialog() {
    for (auto [button, id] :
         {std::pair{&m_back, IDC_EXT_BACK}, std::pair{&m_next, IDC_EXT_NEXT}, std::pair{&m_cancel, IDC_EXT_CANCEL}}) {
        button->SubclassDlgItem(id, m_hWnd);
        button->SetColor(kButtonColor);
    }
    for (size_t i = 0; i < std::size(kLabels); ++i) SetDlgItemText(kLabels[i], fw::LoadResString(kLabelTexts[i]));
    // The title in the dialog's font, larger and bold.
    LOGFONTW font{};
    // The dialog's own font is copied; if GetObjectW fails, the title simply keeps the dialog
    // font.
    if (::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0)), sizeof font, &font)) {
        // Half again as tall, for example -12 becomes -18; the sign is kept, so a character height
        // stays a character height.
        font.lfHeight = font.lfHeight * 3 / 2;
        font.lfWeight = FW_BOLD;
        // WM_SETFONT does not take ownership, so the font is held in m_titleFont for as long as
        // the title uses it.
        m_titleFont.reset(::CreateFontIndirectW(&font));
        ::SendDlgItemMessageW(m_hWnd, IDC_EXT_TITLE, WM_SETFONT, reinterpret_cast<WPARAM>(m_titleFont.get()), FALSE);
    }
    // Created here but hidden; ShowNative shows it together with the rest of the native form.
    m_link.Create(m_hWnd);
    ::ShowWindow(m_link.m_hWnd, SW_HIDE);
    // The browser comes up when the page is first needed, not here: creating it can take a while
    // (it waits for its first document), and every page is created when the program starts.
    ::EnableWindow(GetDlgItem(IDC_EXT_BACK), FALSE);
    // The browser does not exist yet, so this places the native form.
    Layout();
    return TRUE;
}

const HtmlCommand* CExtPage::BrowserCommands() { return kBrowserCommands; }

// Returns true only on the call that created the browser; later calls return false even while it
// exists, so callers test m_bBrowser for its presence.
bool CExtPage::EnsureBrowser() {
    // Without a browser the page takes its native form; the user hears of it when it is shown.
    if (!m_bBrowserTried && m_hWnd) {
        m_bBrowserTried = true;
        m_bBrowser = CreateBrowser();
        // The browser now exists, so Layout stretches it over the content area.
        if (m_bBrowser) Layout();
        return m_bBrowser;
    }
    return false;
}

bool CExtPage::CreateBrowser() {
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    // A starting rectangle inset from the client area, never narrower or shorter than one pixel;
    // for a 400x300 client it is {10, 50, 390, 180}. Layout then resizes it.
    const RECT rect{10, 50, std::max<LONG>(11, client.right - 10), std::max<LONG>(51, client.bottom - 120)};
    if (!m_browser.Create(m_hWnd, rect, IDC_EXT_BROWSER)) return false;
    m_browser.SetCommandTable(kBrowserCommands);
    // The engine's lookup host is given to the browser as its allowed host.
    m_browser.SetAllowedHost(CKVScanEngine::LookupHost());
    m_browser.SetContextMenuSuppressed(true);
    // A browser that cannot show even the loading document cannot show the service's pages.
    if (m_browser.ShowLoadingDocument()) return true;
    // The control is destroyed so the page does not keep one that failed; m_bBrowser stays false
    // and the native form is used.
    m_browser.Destroy();
    return false;
}

void CExtPage::Layout() {
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    const int width = client.right, height = client.bottom;
    // Buttons: Back at the bottom left, Cancel 10 pixels right of it, Next at the bottom right.
    RECT button;
    ::GetWindowRect(GetDlgItem(IDC_EXT_BACK), &button);
    const int buttonWidth = button.right - button.left, buttonHeight = button.bottom - button.top;
    // Buttons sit 10 pixels above the bottom: a 400-pixel client with 25-pixel buttons puts their
    // tops at 365.
    const int buttonTop = height - buttonHeight - 10;
    ::MoveWindow(GetDlgItem(IDC_EXT_BACK), 10, buttonTop, buttonWidth, buttonHeight, TRUE);
    ::MoveWindow(GetDlgItem(IDC_EXT_CANCEL), 10 + buttonWidth + 10, buttonTop, buttonWidth, buttonHeight, TRUE);
    ::MoveWindow(GetDlgItem(IDC_EXT_NEXT), width - buttonWidth - 10, buttonTop, buttonWidth, buttonHeight, TRUE);
    // Content stops 15 pixels above the buttons; the browser fills the full width down to there,
    // clamped to at least one pixel.
    const int contentBottom = buttonTop - 15;
    if (m_bBrowser) {
        ::MoveWindow(m_browser.m_hWnd, 0, 0, width, std::max(1, contentBottom), TRUE);
        return;
    }

    // The native form: a title, then label and value rows, the programs, the link.
    const int left = 16, right = std::max(left + 100, width - 16);
    HWND title = GetDlgItem(IDC_EXT_TITLE);
    // "Ag" measures one line's height in the title's font.
    const int titleHeight = TextExtent(title, L"Ag").cy;
    // The position field's width comes from a fixed sample text, so it does not change with the
    // numbers shown.
    const int positionWidth = TextExtent(GetDlgItem(IDC_EXT_POSITION), L"Extension 000 of 000").cx;
    ::MoveWindow(GetDlgItem(IDC_EXT_POSITION), right - positionWidth, 12, positionWidth, titleHeight, TRUE);
    ::MoveWindow(title, left, 10, std::max(10, right - positionWidth - 10 - left), titleHeight + 2, TRUE);
    int labelWidth = 0;
    // The label column is as wide as the widest label text.
    for (int id : kLabels) labelWidth = std::max<int>(labelWidth, TextExtent(GetDlgItem(id), GetDlgItemText(id)).cx);
    const int valueLeft = left + labelWidth + 12;
    const int valueWidth = std::max(40, right - valueLeft);
    int y = 10 + titleHeight + 14;
    const int values[] = {IDC_EXT_EXTENSION, IDC_EXT_CATEGORY, IDC_EXT_PROBLEM, IDC_EXT_REPAIR};
    for (int row = 0; row < 4; ++row) {
        HWND value = GetDlgItem(values[row]);
        // Each row is as tall as its value wrapped to valueWidth, and at least one line; a
        // two-line problem text gets two lines' height, and its label gets the same height.
        const int rowHeight = std::max(TextExtent(value, GetDlgItemText(values[row]), valueWidth).cy,
                                       TextExtent(value, L"Ag").cy);
        ::MoveWindow(GetDlgItem(kLabels[row]), left, y, labelWidth, rowHeight, TRUE);
        ::MoveWindow(value, valueLeft, y, valueWidth, rowHeight, TRUE);
        y += rowHeight + 8;
    }
    HWND programsLabel = GetDlgItem(kLabels[4]);
    const int labelHeight = TextExtent(programsLabel, L"Ag").cy;
    ::MoveWindow(programsLabel, left, y + 4, right - left, labelHeight, TRUE);
    y += labelHeight + 8;
    // No link window means no space is reserved for it.
    const int linkHeight = m_link.m_hWnd ? std::max(labelHeight + 4, 20) : 0;
    // The list fills down to above the link but keeps at least two lines' height, even when the
    // page is too short.
    const int listBottom = std::max(y + 2 * labelHeight, contentBottom - linkHeight - 10);
    ::MoveWindow(GetDlgItem(IDC_EXT_PROGRAMS), left, y, right - left, listBottom - y, TRUE);
    if (m_link.m_hWnd) {
        ::MoveWindow(m_link.m_hWnd, left, listBottom + 8, right - left, linkHeight, TRUE);
        const int needed = m_link.GetRequiredHeight();
        // The link grows past its reserved height when its text needs more, which can overlap the
        // buttons.
        if (needed > linkHeight) ::MoveWindow(m_link.m_hWnd, left, listBottom + 8, right - left, needed, TRUE);
    }
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CExtPage::SetNativeFormVisible(bool visible) {
    for (int id : kNativeControls) ::ShowWindow(GetDlgItem(id), visible ? SW_SHOW : SW_HIDE);
    if (m_link.m_hWnd) ::ShowWindow(m_link.m_hWnd, visible ? SW_SHOW : SW_HIDE);
}

void CExtPage::Load(const std::vector<IFileExtension*>& extensions) {
    // Null pointers are dropped, so every index refers to a real extension; the position goes back
    // to the first.
    m_arrExtensions.clear();
    for (IFileExtension* extension : extensions)
        if (extension) m_arrExtensions.push_back(extension);
    m_nIndex = 0;
    // Before the window exists only the list is stored; OnInitDialog sets up the buttons.
    if (!m_hWnd) return;
    ::EnableWindow(GetDlgItem(IDC_EXT_BACK), FALSE);
    ::EnableWindow(GetDlgItem(IDC_EXT_NEXT), TRUE);
    // With a single extension the first Next already reads Done. With none, ShowItem(0) shows
    // nothing, and Next goes straight to the home page.
    SetDlgItemText(IDC_EXT_NEXT, fw::LoadResString(m_arrExtensions.size() == 1 ? IDS_DONE : IDS_NEXT));
    // A browser that has just come up shows the loading document already.
    if (!EnsureBrowser() && m_bBrowser) m_browser.ShowLoadingDocument();
    ShowItem(0);
}

void CExtPage::OnPageShown() {
    EnsureBrowser();
    // TellBrowserMissing warns only once per run.
    if (!m_bBrowser) TellBrowserMissing();
}

void CExtPage::TellBrowserMissing() {
    // Once per run: after that the native form speaks for itself.
    if (m_bBrowserFailureTold) return;
    m_bBrowserFailureTold = true;
    Message(m_pHost ? m_pHost->HostWindow() : m_hWnd, fw::LoadResString(IDS_BROWSER_FAILED), MB_OK | MB_ICONWARNING);
}

std::wstring CExtPage::LookupUrl(const IFileExtension& extension) {
    const ProductSettings& product = GetProductSettings();
    return CKVScanEngine::GetLookupURL(&extension, kProductId, product.VENDID, product.LANGID);
}

void CExtPage::ShowItem(int index) {
    // Out-of-range indices are ignored, for example 0 on an empty list.
    if (index < 0 || index >= static_cast<int>(m_arrExtensions.size())) return;
    const IFileExtension& extension = *m_arrExtensions[static_cast<size_t>(index)];
    m_strLastUrl = LookupUrl(extension);
    // Cleared for each new page, so a failure of this page may load the local error page once.
    m_bShowingErrorPage = false;
    if (m_bBrowser)
        m_browser.Navigate(m_strLastUrl);
    else
        ShowNative(extension);
}

std::wstring CExtPage::ProblemText(const IFileExtension& extension) {
    // One line per set flag, in the fixed order below, joined with CRLF; flags with no entry in
    // the table add nothing.
    const UINT problems = extension.GetProblems();
    if (problems == 0) return fw::LoadResString(IDS_EXT_PROBLEM_NONE);
    std::wstring text;
    const std::pair<UINT, UINT> lines[] = {{EXT_PROBLEM_CLASSES_DEFAULT, IDS_EXT_PROBLEM_DEFAULT},
                                           {EXT_PROBLEM_USER_CHOICE, IDS_EXT_PROBLEM_CHOICE},
                                           {EXT_PROBLEM_CLASSES_OPENWITH, IDS_EXT_PROBLEM_CLASSES_OW},
                                           {EXT_PROBLEM_USER_OPENWITH, IDS_EXT_PROBLEM_USER_OW},
                                           {EXT_PROBLEM_NO_APPLICATION, IDS_EXT_PROBLEM_NO_APP}};
    for (const auto& [flag, id] : lines) {
        if (!(problems & flag)) continue;
        if (!text.empty()) text += L"\r\n";
        text += fw::LoadResString(id);
    }
    return text;
}

std::wstring CExtPage::RepairText(const IFileExtension& extension) {
    const UINT problems = extension.GetProblems();
    if (problems == 0) return fw::LoadResString(IDS_EXT_REPAIR_NONE);
    // Only when the missing application is the sole problem; combined with other flags it falls
    // through to the lines below.
    if (problems == EXT_PROBLEM_NO_APPLICATION) return fw::LoadResString(IDS_EXT_REPAIR_NEEDS_APP);
    if (extension.IsFixed()) return fw::LoadResString(IDS_EXT_REPAIR_FIXED);
    // Not marked fixed: the Open-With entries always go; a broken default or choice with no
    // working replacement is removed (a searched extension is never marked fixed, so for it the
    // repair's outcome is told without claiming either way).
    std::wstring text;
    auto add = [&text](UINT id) {
        if (!text.empty()) text += L"\r\n";
        text += fw::LoadResString(id);
    };
    if (problems & (EXT_PROBLEM_CLASSES_OPENWITH | EXT_PROBLEM_USER_OPENWITH)) add(IDS_EXT_REPAIR_OPENWITH);
    if (problems & (EXT_PROBLEM_CLASSES_DEFAULT | EXT_PROBLEM_USER_CHOICE))
        add(extension.IsSearched() ? IDS_EXT_REPAIR_SEARCHED : IDS_EXT_REPAIR_PARTIAL);
    if (problems & EXT_PROBLEM_NO_APPLICATION) add(IDS_EXT_REPAIR_NEEDS_APP);
    return text;
}

std::vector<std::wstring> CExtPage::OpenWithPrograms(const IFileExtension& extension) {
    std::vector<std::wstring> programs;
    // Empty names are skipped and duplicates are dropped by a case-insensitive ordinal comparison,
    // so the first spelling seen is kept.
    auto add = [&programs](std::wstring name) {
        if (name.empty()) return;
        const bool known = std::any_of(programs.begin(), programs.end(), [&name](const std::wstring& existing) {
            return ::CompareStringOrdinal(existing.c_str(), -1, name.c_str(), -1, TRUE) == CSTR_EQUAL;
        });
        if (!known) programs.push_back(std::move(name));
    };
    // Only entries that still reach a program: the broken ones were what the repair removed.
    for (const FileTypeList* list : {&extension.GetClassesOpenWithTypes(), &extension.GetUserOpenWithTypes()}) {
        for (const auto& type : *list) {
            if (!type || type->IsBroken()) continue;
            std::wstring name = type->GetProgramName();
            // The type's program name, or its ProgID when the name is empty.
            add(name.empty() ? type->GetProgID() : name);
        }
    }
    for (const auto& [name, app] : extension.GetOpenWithApps())
        if (app) add(app->GetName().empty() ? name : app->GetName());
    return programs;
}

void CExtPage::ShowNative(const IFileExtension& extension) {
    const std::wstring& name = extension.GetName();
    SetDlgItemText(IDC_EXT_TITLE, win::Format(fw::LoadResString(IDS_EXT_FALLBACK_TITLE).c_str(), name.c_str()));
    // The position is one-based: index 0 of 3 extensions is shown with 1 and 3.
    SetDlgItemText(IDC_EXT_POSITION, win::Format(fw::LoadResString(IDS_EXT_POSITION).c_str(), m_nIndex + 1,
                                          static_cast<int>(m_arrExtensions.size())));
    SetDlgItemText(IDC_EXT_EXTENSION, name);
    SetDlgItemText(IDC_EXT_CATEGORY, extension.GetDescription());
    SetDlgItemText(IDC_EXT_PROBLEM, ProblemText(extension));
    SetDlgItemText(IDC_EXT_REPAIR, RepairText(extension));
    HWND list = GetDlgItem(IDC_EXT_PROGRAMS);
    ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
    std::vector<std::wstring> programs = OpenWithPrograms(extension);
    // A placeholder line when no program remains, so the list is never blank.
    if (programs.empty()) programs.push_back(fw::LoadResString(IDS_EXT_NO_PROGRAMS));
    for (const std::wstring& program : programs)
        ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(program.c_str()));
    // The link text holds the extension as one word; a name with spaces or angle brackets is
    // still shown, the link field keeps every word of it.
    m_link.SetText(win::Format(fw::LoadResString(IDS_EXT_LOOKUP_LINK).c_str(), name.c_str()));
    // Shown here because OnInitDialog hid the link and the page starts without a filled form.
    SetNativeFormVisible(true);
    Layout();
}

void CExtPage::Next() {
    const int next = m_nIndex + 1;
    // Past the last extension the index is left unchanged and the host shows its home page.
    if (next >= static_cast<int>(m_arrExtensions.size())) {
        if (m_pHost) m_pHost->ShowHomePage();
        return;
    }
    m_nIndex = next;
    ShowItem(m_nIndex);
    ::EnableWindow(GetDlgItem(IDC_EXT_BACK), TRUE);
    // On reaching the last extension the button reads Done, and the next click leaves the page.
    if (m_nIndex == static_cast<int>(m_arrExtensions.size()) - 1) SetDlgItemText(IDC_EXT_NEXT, fw::LoadResString(IDS_DONE));
}

void CExtPage::Back() {
    const int previous = m_nIndex - 1;
    if (previous >= 0) {
        m_nIndex = previous;
        ShowItem(m_nIndex);
        ::EnableWindow(GetDlgItem(IDC_EXT_NEXT), TRUE);
        // Leaving the last extension brings back the Next text: with 3 extensions, going from
        // index 2 to 1 matches size minus 2.
        if (m_nIndex == static_cast<int>(m_arrExtensions.size()) - 2) SetDlgItemText(IDC_EXT_NEXT, fw::LoadResString(IDS_NEXT));
    }
    // Checked even when no step was taken, so Back is always disabled on the first extension.
    if (m_nIndex == 0) ::EnableWindow(GetDlgItem(IDC_EXT_BACK), FALSE);
}

void CExtPage::Retry() {
    if (!m_bBrowser) {
        // Without a browser, a retry just refills the native form for the current extension.
        if (m_nIndex >= 0 && m_nIndex < static_cast<int>(m_arrExtensions.size())) ShowItem(m_nIndex);
        return;
    }
    m_bShowingErrorPage = false;
    // With no address stored yet, only the loading document is tried again, and a failure is
    // reported to the user.
    if (!m_strLastUrl.empty()) {
        m_browser.Refresh();
        m_browser.Navigate(m_strLastUrl);
    } else if (!m_browser.ShowLoadingDocument()) {
        Message(m_pHost ? m_pHost->HostWindow() : m_hWnd, fw::LoadResString(IDS_BROWSER_FAILED),
                MB_OK | MB_ICONWARNING);
    }
}

void CExtPage::OnBrowserNavigateError(WPARAM wParam) {
    // The error comes from the page's own control on this thread; a message of the same number
    // sent from elsewhere carries nothing that is read.
    if (!m_bBrowser || ::InSendMessageEx(nullptr) != ISMEX_NOSEND || !wParam) return;
    // wParam carries a pointer to an HtmlNavigateError.
    const auto& error = *reinterpret_cast<const HtmlNavigateError*>(wParam);
    // A frame inside the service's page failing is not the page failing; and a missing local
    // error page is left to the browser's own error display instead of being loaded again.
    if (!error.topLevel || m_bShowingErrorPage) return;
    // Set before navigating, so if the error page itself fails the handler does not load it again;
    // ShowItem and Retry clear it.
    m_bShowingErrorPage = true;
    // The error page lies under the folder of the running module.
    m_browser.Navigate(win::FolderOf(win::ModuleFilePath()) + kErrorPage);
}

void CExtPage::OpenLink() {
    if (m_strLastUrl.empty()) return;
    HWND owner = m_pHost ? m_pHost->HostWindow() : m_hWnd;
    // A replacement opener, when one is set, takes the place of the default browser.
    const bool opened = m_urlOpener ? m_urlOpener(owner, m_strLastUrl) : OpenInDefaultBrowser(owner, m_strLastUrl);
    if (!opened) Message(owner, fw::LoadResString(IDS_EXT_OPEN_FAILED), MB_OK | MB_ICONWARNING);
}

void CExtPage::OnCancel() {
    // Only leaves the page; the list and index stay as they are until the next Load.
    if (m_pHost) m_pHost->ShowHomePage();
}

bool CExtPage::OnCommand(int id, int notifyCode, HWND control) {
    // Only button clicks are handled here; other notifications and identifiers go to the base
    // page.
    if (notifyCode == BN_CLICKED) {
        switch (id) {
        case IDC_EXT_NEXT: Next(); return true;
        case IDC_EXT_BACK: Back(); return true;
        case IDC_EXT_CANCEL: OnCancel(); return true;
        case ID_EXT_RETRY: Retry(); return true;
        default: break;
        }
    }
    return CKVPage::OnCommand(id, notifyCode, control);
}

bool CExtPage::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    switch (message) {
    case WM_HTML_NAVIGATE_ERROR:
        OnBrowserNavigateError(wParam);
        result = 0;
        return true;
    case WM_LINK_CLICKED:
        // Only the link with kLinkId opens the address, but every link click is reported as
        // handled.
        if (static_cast<int>(wParam) == kLinkId) OpenLink();
        result = TRUE;
        return true;
    default:
        return CKVPage::OnMessage(message, wParam, lParam, result);
    }
}
