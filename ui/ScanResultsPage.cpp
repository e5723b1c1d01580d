/*
 * Shows the scan results as a grouped, owner-drawn list and runs the page's actions.
 * CResultsList::Fill sorts each extension into one of four groups by its problem status, with the
 * searched group taking priority, and places it under a category sub-header while counting
 * problems, missing applications, valid and searched entries. StoreCounts then writes those counts
 * to the profile, sets the heading and refreshes the tray icon. A click on a row's status or
 * ignore link is recorded on the page and posted as WM_KV_ROW_ACTION, so OnRowAction runs after
 * the list has finished handling the click. The Fix, Cancel and Save buttons hand off to the host,
 * the scan engine and the report saver.
 */
#include "ui/ScanResultsPage.h"

#include <algorithm>
#include <cwctype>
#include <map>

#include "engine/ScanEngine.h"
#include "framework/Dpi.h"
#include "framework/Gdi.h"
#include "framework/ResourceString.h"
#include "framework/WinApp.h"
#include "ui/InstallationCheck.h"
#include "ui/ReportSaver.h"
#include "ui/res/FrameStringIds.h"
#include "ui/res/ScanStringIds.h"
#include "uikit/Drawing.h"
#include "uikit/MemDC.h"
#include "uikit/ThemeResources.h"
#include "win/AppMessages.h"
#include "win/Strings.h"

namespace {

// WM_KV_ROW_ACTION: a link on a row was clicked; the page reads which from its own members.
constexpr UINT_PTR kLeaveTimer = 1;
// Scaled by DPI in Layout. The space above the list holds the painted heading and the advice line.
constexpr int kListTop = 67;
// These widths must match the columns added in OnInitDialog, because HitTestHook uses them to tell
// which link was clicked.
constexpr int kStatusColumnWidth = 150;
constexpr int kIgnoreColumnWidth = 75;
constexpr Gdiplus::ARGB kHeadingColor = 0xFFAA3333;
constexpr COLORREF kLinkColor = 0xFF0000;

// Folds case one character at a time with towlower, so category names that differ only in case
// compare equal.
std::wstring Lower(std::wstring text) {
    for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

}  // namespace

// Each listed status value has its own text; any other value falls to the multiple-problems text.
UINT ResultStatusTextId(UINT status) {
    switch (status) {
    case 0: return IDS_STATUS_NO_PROBLEMS;
    case EXT_PROBLEM_CLASSES_DEFAULT:
    case EXT_PROBLEM_USER_CHOICE: return IDS_STATUS_ASSOC_PROBLEM;
    case EXT_PROBLEM_CLASSES_OPENWITH:
    case EXT_PROBLEM_USER_OPENWITH: return IDS_STATUS_OPENWITH_PROBLEM;
    case EXT_PROBLEM_NO_APPLICATION: return IDS_STATUS_NEW_APP_REQUIRED;
    default: return IDS_STATUS_MULTIPLE_PROBLEMS;
    }
}

// Follows ResultStatusTextId value for value and gives the longer description shown when the
// status link is clicked.
UINT ResultDescriptionId(UINT status) {
    switch (status) {
    case 0: return IDS_DESC_NO_PROBLEMS;
    case EXT_PROBLEM_CLASSES_DEFAULT:
    case EXT_PROBLEM_USER_CHOICE: return IDS_DESC_ASSOC_PROBLEM;
    case EXT_PROBLEM_CLASSES_OPENWITH:
    case EXT_PROBLEM_USER_OPENWITH: return IDS_DESC_OPENWITH_PROBLEM;
    case EXT_PROBLEM_NO_APPLICATION: return IDS_DESC_NEW_APP_REQUIRED;
    default: return IDS_DESC_MULTIPLE_PROBLEMS;
    }
}

// ---- rows ----

bool CResultsListItem::DrawCell(int columnIndex, int left, int top, int right, int bottom, HDC dc) {
    if (columnIndex < 0 || columnIndex >= static_cast<int>(m_arrColumns.size())) return true;
    // Both cells read as links: blue, centred, on one line.
    const COLORREF previous = ::SetTextColor(dc, kLinkColor);
    // DT_VCENTER only centres vertically together with DT_SINGLELINE; DT_END_ELLIPSIS shortens
    // text too long for the cell.
    RECT cell{left, top, right, bottom};
    const std::wstring& text = m_arrColumns[columnIndex];
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &cell,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    ::SetTextColor(dc, previous);
    return false;
}

// The link column is found from x alone. Past the first column's width, the next
// kStatusColumnWidth pixels are the status link and the following kIgnoreColumnWidth pixels are
// the ignore link. For example, with a 300-pixel first column at left 0, x = 320 gives column 1
// and x = 470 gives column 2. At x = 530 the click is outside both links and -1 is returned.
int CResultsListItem::HitTestHook(int left, int, int, int, int x, int) {
    if (!m_pList || !m_hPage) return -1;
    const int statusLeft = left + m_pList->GetColumnWidth(0);
    int column = 0;
    if (x >= statusLeft && x < statusLeft + kStatusColumnWidth)
        column = 1;
    else if (x >= statusLeft + kStatusColumnWidth && x < statusLeft + kStatusColumnWidth + kIgnoreColumnWidth)
        column = 2;
    if (column == 0) return -1;
    // The message box and the ignore run after the click: the ignore deletes this very row.
    if (auto* page = dynamic_cast<CScanResultsPage*>(fw::CDialogBase::FromHandle(m_hPage))) {
        // Only one action can be pending. A second click before the posted message is handled
        // overwrites the first.
        page->m_pPendingRow = m_pExtension;
        page->m_nPendingColumn = column;
        ::PostMessageW(m_hPage, WM_KV_ROW_ACTION, 0, 0);
    }
    return kHitStop;
}

// ---- list ----

bool CResultsList::LoadImages() {
    auto load = [](const wchar_t* name) { return LoadSkinImage(nullptr, name); };
    m_imgX = load(L"images/x.png");
    m_imgOk = load(L"images/ok.png");
    m_imgUnknown = load(L"images/unknown.png");
    m_imgGroupSearched = load(L"images/ext_search.png");
    m_imgGroupError = load(L"images/ext_error.png");
    m_imgGroupNoApp = load(L"images/ext_noapp.png");
    m_imgGroupOk = load(L"images/ext_ok.png");
    // The group images are loaded but not checked; success depends only on the three row images.
    return m_imgX && m_imgOk && m_imgUnknown;
}

const CSkinImage* CResultsList::GetSubHeaderImage(const std::wstring& name) {
    // Without a host no sub-header image is given.
    return m_pHost ? m_pHost->GetCategoryImage(name) : nullptr;
}

// Uses the same three-way split as Fill, so the counts after a removal match what a fresh Fill
// would give. Searched extensions are counted in addition to their problem class.
void CResultsList::Recount(const ExtensionList& results) {
    m_nProblems = m_nNoApplication = m_nValid = m_nSearched = 0;
    for (const IFileExtension* extension : results) {
        const UINT status = extension->GetProblems();
        if (status == 0)
            ++m_nValid;
        else if (status == EXT_PROBLEM_NO_APPLICATION)
            ++m_nNoApplication;
        else
            ++m_nProblems;
        if (extension->IsSearched()) ++m_nSearched;
    }
}

void CResultsList::Fill(const ExtensionList* results, HWND page) {
    Clear(false);
    m_nProblems = m_nNoApplication = m_nValid = m_nSearched = 0;
    // A null result list also calls Clear(true) and leaves the list empty with all counts at zero.
    if (!results) {
        Clear(true);
        return;
    }
    // One sub-header per category, each text once without regard to case, in ordinal order.
    std::map<std::wstring, std::wstring> categories;  // lower case -> first spelling
    // emplace keeps the first spelling seen for each case-folded name, so "Text File" and "text
    // file" share one sub-header.
    for (const IFileExtension* extension : *results)
        categories.emplace(Lower(extension->GetDescription()), extension->GetDescription());
    std::vector<std::wstring> names;
    for (const auto& entry : categories) names.push_back(entry.second);
    // The kept spellings are sorted by their exact text. indexOf then maps each folded name to its
    // sub-header position, which is the index InsertItem receives.
    std::sort(names.begin(), names.end());
    std::map<std::wstring, int> indexOf;
    for (size_t i = 0; i < names.size(); ++i) indexOf[Lower(names[i])] = static_cast<int>(i);

    // Every group gets the full set of sub-headers, including names no item in that group uses.
    auto makeGroup = [&](UINT captionId, const CSkinImage& image) {
        CRLIGroup* group = GetOrCreateGroup(fw::LoadResString(captionId), false, &image);
        for (const std::wstring& name : names) group->AddSubHeader(name);
        return group;
    };
    CRLIGroup* searched = makeGroup(IDS_GROUP_SEARCHED, m_imgGroupSearched);
    CRLIGroup* problems = makeGroup(IDS_GROUP_PROBLEMS, m_imgGroupError);
    CRLIGroup* noApplication = makeGroup(IDS_GROUP_COMMON_APP_REQUIRED, m_imgGroupNoApp);
    CRLIGroup* valid = makeGroup(IDS_GROUP_VALID, m_imgGroupOk);

    const std::wstring ignoreText = fw::LoadResString(IDS_IGNORE_LINK);
    // Status texts are loaded once per distinct status value and reused for later rows.
    std::map<UINT, std::wstring> statusTexts;
    for (IFileExtension* extension : *results) {
        const UINT status = extension->GetProblems();
        auto* item = new CResultsListItem;
        item->m_strCaption = extension->GetName();
        auto text = statusTexts.find(status);
        if (text == statusTexts.end())
            text = statusTexts.emplace(status, fw::LoadResString(ResultStatusTextId(status))).first;
        item->m_arrColumns = {text->second, ignoreText};
        item->m_pData = extension;
        item->m_pExtension = extension;
        item->m_hPage = page;
        CRLIGroup* group = nullptr;
        if (status == 0) {
            group = valid;
            item->m_pLeadImage = &m_imgOk;
            ++m_nValid;
        } else if (status == EXT_PROBLEM_NO_APPLICATION) {
            group = noApplication;
            item->m_pLeadImage = &m_imgUnknown;
            ++m_nNoApplication;
        } else {
            group = problems;
            item->m_pLeadImage = &m_imgX;
            ++m_nProblems;
        }
        // A searched extension moves to the searched group, but it keeps the lead image and the
        // count of its problem class.
        if (extension->IsSearched()) {
            group = searched;
            ++m_nSearched;
        }
        InsertItem(item, group, indexOf[Lower(extension->GetDescription())]);
    }
}

// ---- page ----

BOOL CScanResultsPage::OnInitDialog() {
    // Only the warning, info and row images go to RequireImages. The Fix image may be missing, and
    // Layout then uses fixed sizes.
    m_imgWarning = LoadSkinImage(nullptr, L"images/warning_big.png");
    m_imgInfo = LoadSkinImage(nullptr, L"images/info.png");
    m_imgFix = LoadSkinImage(L".\\Images\\Next.png");
    m_list.LoadImages();
    RequireImages(m_hWnd, {&m_imgWarning, &m_imgInfo, &m_list.m_imgX, &m_list.m_imgOk, &m_list.m_imgUnknown});
    // The list asks the host for its sub-header images.
    m_list.m_pHost = m_pHost;
    m_list.CreateList(m_hWnd);
    m_list.AddColumn(false, 300);
    m_list.AddColumn(true, kStatusColumnWidth);
    m_list.AddColumn(true, kIgnoreColumnWidth);
    const COLORREF accent = Gdiplus::Color(Theme().m_clrAccent).ToCOLORREF();
    if (m_btnCancel.SubclassDlgItem(IDC_RESULTS_CANCEL, m_hWnd)) m_btnCancel.SetColor(accent);
    if (m_btnSave.SubclassDlgItem(IDC_RESULTS_SAVE, m_hWnd)) m_btnSave.SetColor(accent);
    SetDlgItemText(IDC_RESULTS_SAVE, fw::LoadResString(IDS_SAVE_REPORT));
    m_btnFix.SubclassDlgItem(IDC_RESULTS_FIX, m_hWnd);
    m_btnFix.SetCaptionInImage(true);
    Layout();
    return TRUE;
}

// The Fix button sits at the bottom right, and Cancel and Save sit at the left, centred vertically
// against it. The list fills the space from kListTop down to 10 scaled pixels above Fix, and its
// height is never negative. For example, at 100% DPI with no Fix image, fixH is 40 and buttonTop
// is bottom − 30 − 5.
void CScanResultsPage::Layout() {
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    const int fixW = m_imgFix ? m_imgFix.Width() : fw::ScaleDpi(150);
    const int fixH = m_imgFix ? m_imgFix.Height() : fw::ScaleDpi(40);
    const int fixTop = client.bottom - fixH;
    ::MoveWindow(GetDlgItem(IDC_RESULTS_FIX), client.right - fixW, fixTop, fixW, fixH, TRUE);
    const int buttonH = fw::ScaleDpi(30);
    const int buttonTop = client.bottom - buttonH - (fixH - buttonH) / 2;
    ::MoveWindow(GetDlgItem(IDC_RESULTS_CANCEL), 0, buttonTop, fw::ScaleDpi(90), buttonH, TRUE);
    ::MoveWindow(GetDlgItem(IDC_RESULTS_SAVE), fw::ScaleDpi(100), buttonTop, fw::ScaleDpi(130), buttonH, TRUE);
    const int listTop = fw::ScaleDpi(kListTop);
    if (m_list.m_hWnd)
        ::MoveWindow(m_list.m_hWnd, 0, listTop, client.right,
                     std::max<int>(0, fixTop - fw::ScaleDpi(10) - listTop), TRUE);
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

std::wstring CScanResultsPage::HeadingText() const {
    if (m_nHeadingCount > 0)
        return win::Format(fw::LoadResString(IDS_RESULTS_PROBLEMS_DETECTED).c_str(), m_nHeadingCount);
    return fw::LoadResString(IDS_RESULTS_NO_PROBLEMS);
}

void CScanResultsPage::Paint(HDC dc, const RECT& client) {
    Gdiplus::Graphics g(dc);
    g.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
    const float s = static_cast<float>(fw::DpiScale());
    const float width = static_cast<float>(client.right);
    const CThemeResources& theme = Theme();
    // The problem count has its advice line below it; the no-problems sentence alone may take
    // the heading's whole height and wraps there on a narrow window instead of being cut.
    const float headingHeight = (m_nHeadingCount > 0 ? 25 : 70) * s;
    const Gdiplus::RectF headingBox(0, 0, std::max(0.0f, width - 60 * s), headingHeight);
    DrawTextInRect(&g, headingBox, HeadingText(), theme.m_pFontHeading14.get(), Gdiplus::Color(kHeadingColor), 0, 0);
    // The warning image is used when problems were counted and the info image otherwise. Both sit
    // 60 scaled pixels from the right edge, the width the heading text leaves free.
    const CSkinImage& image = m_nHeadingCount > 0 ? m_imgWarning : m_imgInfo;
    if (m_nHeadingCount > 0) {
        const Gdiplus::RectF line(2 * s, 25 * s, std::max(0.0f, width - 62 * s), 40 * s);
        DrawTextInRect(&g, line, fw::LoadResString(IDS_RESULTS_RECOMMEND_FIX), theme.m_pFontNormal.get(),
                       theme.m_pListTextBrush.get(), 0, 0);
    }
    if (image)
        g.DrawImage(image.get(), static_cast<INT>(width - 60 * s), 0, image.Width(), image.Height());
}

void CScanResultsPage::Fill(ExtensionList* results) {
    ::ShowWindow(m_list.m_hWnd, SW_HIDE);
    // A null result list means the scan failed. The page is emptied, the user is told, and zero
    // counts are stored.
    if (!results) {
        m_results.clear();
        m_list.Fill(nullptr, m_hWnd);
        const std::wstring text = fw::LoadResString(IDS_SCAN_FAILED);
        ::MessageBoxW(m_pHost ? m_pHost->HostWindow() : m_hWnd, text.c_str(), L"Kavendor", MB_OK | MB_ICONWARNING);
        ::ShowWindow(m_list.m_hWnd, SW_SHOW);
        StoreCounts();
        return;
    }
    // The page keeps its own copy of the result pointers. The list, the report and IsListed all
    // work from this copy.
    m_results = *results;
    m_list.Fill(&m_results, m_hWnd);
    m_list.SetScrollPos(0);
    ::ShowWindow(m_list.m_hWnd, SW_SHOW);
    ::EnableWindow(GetDlgItem(IDC_RESULTS_SAVE), TRUE);
    StoreCounts();
}

void CScanResultsPage::StoreCounts() {
    if (fw::CWinApp* app = fw::GetApp()) {
        // OUTDATED_COUNT is problems plus missing applications, the same number the heading shows.
        app->WriteProfileInt(L"ERROR_COUNT", static_cast<UINT>(m_list.m_nProblems));
        app->WriteProfileInt(L"NOAPP_COUNT", static_cast<UINT>(m_list.m_nNoApplication));
        app->WriteProfileInt(L"OUTDATED_COUNT", static_cast<UINT>(m_list.m_nProblems + m_list.m_nNoApplication));
    }
    m_nHeadingCount = m_list.m_nProblems + m_list.m_nNoApplication;
    // The heading is also the page's name for assistive tools (and tests).
    ::SetWindowTextW(m_hWnd, HeadingText().c_str());
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
    if (m_pHost) m_pHost->RefreshTrayIcon();
}

bool CScanResultsPage::IsListed(const IFileExtension* extension) const {
    // Matched by pointer, so an extension that is no longer in m_results is not acted on.
    return extension && std::find(m_results.begin(), m_results.end(), extension) != m_results.end();
}

// Removes the row, drops the pointer from m_results, then recounts so the counters match the rows
// that remain.
void CScanResultsPage::RemoveExtension(void* extension) {
    m_list.RemoveItem(extension);
    m_results.erase(std::remove(m_results.begin(), m_results.end(), static_cast<IFileExtension*>(extension)),
                    m_results.end());
    m_list.Recount(m_results);
}

// The pending row and column are cleared first, so the same action cannot run twice.
void CScanResultsPage::OnRowAction() {
    IFileExtension* extension = m_pPendingRow;
    const int column = m_nPendingColumn;
    m_pPendingRow = nullptr;
    m_nPendingColumn = 0;
    // A row that left the results between the click and this message is ignored.
    if (!IsListed(extension)) return;
    const HWND owner = m_pHost ? m_pHost->HostWindow() : m_hWnd;
    // Column 1 is the status link and shows the description; any other pending column is treated
    // as the ignore link.
    if (column == 1) {
        const std::wstring text = fw::LoadResString(ResultDescriptionId(extension->GetProblems()));
        ::MessageBoxW(owner, text.c_str(), extension->GetName().c_str(), MB_OK | MB_ICONINFORMATION);
        return;
    }
    const std::wstring question =
        win::Format(fw::LoadResString(IDS_CONFIRM_IGNORE).c_str(), extension->GetName().c_str());
    if (::MessageBoxW(owner, question.c_str(), L"Kavendor", MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    // The record may have gone while the question was open (a new scan started meanwhile).
    if (!IsListed(extension) || !m_pHost || !m_pHost->IgnoreExtension(extension)) {
        const std::wstring failed = fw::LoadResString(IDS_IGNORE_FAILED);
        ::MessageBoxW(owner, failed.c_str(), L"Kavendor", MB_OK | MB_ICONWARNING);
    }
}

void CScanResultsPage::OnFixNow() {
    // Fix starts when anything needs work, searched entries included; with nothing to fix, the
    // button returns to the home page. OUTDATED_COUNT is zeroed before the tray refresh, so the
    // icon follows the zeroed count.
    if (m_list.m_nProblems > 0 || m_list.m_nNoApplication > 0 || m_list.m_nSearched > 0) {
        if (fw::CWinApp* app = fw::GetApp()) app->WriteProfileInt(L"OUTDATED_COUNT", 0);
        if (m_pHost) {
            m_pHost->RefreshTrayIcon();
            m_pHost->StartFix();
        }
    } else if (m_pHost) {
        m_pHost->ShowHomePage();
    }
}

void CScanResultsPage::OnLeave() {
    // The cancel and the page switch run from a 20 ms one-shot timer, after the button's click
    // handling has returned.
    SetOneShotTimer(kLeaveTimer, 20, [this] {
        if (g_pScanEngine) g_pScanEngine->CancelScan();
        if (m_pHost) m_pHost->ShowHomePage();
    });
}

bool CScanResultsPage::OnCommand(int id, int notifyCode, HWND control) {
    if (notifyCode == BN_CLICKED) {
        switch (id) {
        case IDC_RESULTS_FIX:
            OnFixNow();
            return true;
        case IDC_RESULTS_CANCEL:
            OnLeave();
            return true;
        case IDC_RESULTS_SAVE:
            // The result is not needed here, since SaveReportAs has already told the user about
            // any failure.
            SaveReportAs(m_pHost ? m_pHost->HostWindow() : m_hWnd, m_results);
            return true;
        default:
            break;
        }
    }
    return CKVPage::OnCommand(id, notifyCode, control);
}

bool CScanResultsPage::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    switch (message) {
    // The message posted by HitTestHook; the pending row and column are read from the page's
    // members.
    case WM_KV_ROW_ACTION:
        OnRowAction();
        result = 0;
        return true;
    default:
        return CKVPage::OnMessage(message, wParam, lParam, result);
    }
}
