/*
 * Shows a repair's results as grouped rows with a heading, plus Done, Try Again and Find Software.
 * CFixList sorts each extension into one of up to four checkable groups, under the sub-header of
 * its category. The page creates the list in OnInitDialog; Fill and Layout do nothing before that.
 * Fill records whether the repair was not made, refills the list, and then derives the heading
 * from those flags and the group counts. A click in a row's second column posts a message to the
 * page, which opens a box explaining that row's kind.
 */
#include "ui/FixResultsPage.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "engine/ScanEngine.h"
#include "framework/Dpi.h"
#include "framework/Gdi.h"
#include "framework/ResourceString.h"
#include "ui/ExtPage.h"
#include "ui/res/FixStringIds.h"
#include "ui/res/FrameStringIds.h"
#include "uikit/Drawing.h"
#include "uikit/MemDC.h"
#include "uikit/ThemeResources.h"
#include "uikit/XMessageBox.h"
#include "win/Strings.h"

namespace {
constexpr int kListTop = 67;  // at 96 DPI; the heading above it grows with the font

// Scales the 96-DPI offset: with a scale of 1.5, 67 × 1.5 = 100.5, which rounds to 101.
int ListTop() { return static_cast<int>(std::lround(kListTop * fw::DpiScale())); }
constexpr COLORREF kButtonColor = RGB(0x48, 0x61, 0x8C);
constexpr COLORREF kLinkBlue = 0xFF0000;  // COLORREF order: blue

// The box always uses the application name as its caption, and the box's result is returned.
int Message(HWND owner, UINT textId, UINT style) {
    const std::wstring text = fw::LoadResString(textId);
    const std::wstring caption = fw::LoadResString(IDS_APP_NAME);
    return XMessageBox(owner, text.c_str(), caption.c_str(), style);
}

// What the repair results page says of one row.
enum class RowKind { Needed = 0, Fixed = 1, NotRepaired = 2 };

// A row of the repair results: the extension, its leading image and what the repair did.
class CFixListItem : public CRLItem {
public:
    // The extension pointer is stored as the row's data, and FindSoftware casts the checked rows'
    // data back to IFileExtension.
    CFixListItem(IFileExtension* extension, const CSkinImage* leadImage, RowKind kind) : m_kind(kind) {
        m_strCaption = extension->GetName();
        m_pData = extension;
        m_pLeadImage = leadImage;
        const UINT text = kind == RowKind::Fixed         ? IDS_ROW_FIXED
                          : kind == RowKind::NotRepaired ? IDS_ROW_NOT_REPAIRED
                                                         : IDS_ROW_APP_NEEDED;
        m_arrColumns.push_back(fw::LoadResString(text));
    }

    // Only column 0 is drawn here and returns false; every other column returns true untouched.
    bool DrawCell(int columnIndex, int left, int top, int right, int bottom, HDC dc) override {
        if (columnIndex != 0) return true;
        const std::wstring& text = m_arrColumns[0];
        // The colour is chosen by comparing the cell text, case-insensitively, with the
        // application-needed string rather than by m_kind, so only Needed rows are blue.
        const bool needed = ::CompareStringOrdinal(text.c_str(), -1, fw::LoadResString(IDS_ROW_APP_NEEDED).c_str(),
                                                   -1, TRUE) == CSTR_EQUAL;
        ::SetTextColor(dc, needed ? kLinkBlue : RGB(0, 0, 0));
        RECT cell{left, top, right, bottom};
        ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &cell,
                    DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        ::SetTextColor(dc, RGB(0, 0, 0));
        // The text colour was reset to black above, so later drawing on the same DC is not tinted.
        return false;
    }

    // Column 1 (from the end of column 0 over the next 150 units) explains the row.
    int HitTestHook(int left, int, int, int, int x, int) override {
        // Without a list, or with fewer than two columns, a click is never taken.
        if (!m_pList || m_pList->GetColumnCount() < 2) return -1;
        const int start = left + m_pList->GetColumnWidth(0);
        // With left 0 and column 0 300 wide, only x from 300 to 449 counts.
        if (x < start || x >= start + 150) return -1;
        // Told after the click is over, so no box opens inside the list's mouse handling.
        if (HWND parent = ::GetParent(m_pList->m_hWnd))
            ::PostMessageW(parent, WM_FIXLIST_COLUMN_CLICK, static_cast<WPARAM>(m_kind), 0);
        return kHitStop;
    }

private:
    RowKind m_kind = RowKind::Needed;
};
}  // namespace

// ---- CFixList ----

bool CFixList::LoadImages() {
    m_okImage = LoadSkinImage(nullptr, L"images/ok.png");
    m_unknownImage = LoadSkinImage(nullptr, L"images/unknown.png");
    m_searchImage = LoadSkinImage(nullptr, L"images/ext_search.png");
    m_noAppImage = LoadSkinImage(nullptr, L"images/ext_noapp.png");
    m_fixedImage = LoadSkinImage(nullptr, L"images/ext_ok.png");
    m_errorImage = LoadSkinImage(nullptr, L"images/ext_error.png");
    // Only the two row images decide the result, so missing group images do not make it fail.
    return m_okImage && m_unknownImage;
}

const CSkinImage* CFixList::GetSubHeaderImage(const std::wstring& name) {
    // Without a host, sub-headers have no image.
    return m_pHost ? m_pHost->GetCategoryImage(name) : nullptr;
}

void CFixList::CreateGroups(bool withNotRepaired) {
    m_pSearched = GetOrCreateGroup(fw::LoadResString(IDS_GROUP_SEARCHED), true, &m_searchImage);
    // What the repair left broken comes first; Find Software is not its remedy, so it starts unchecked.
    m_pNotRepaired =
        withNotRepaired ? GetOrCreateGroup(fw::LoadResString(IDS_GROUP_NOT_REPAIRED), true, &m_errorImage) : nullptr;
    if (m_pNotRepaired) m_pNotRepaired->m_nCheckState = kCheckNone;
    m_pNeeded = GetOrCreateGroup(fw::LoadResString(IDS_GROUP_APP_REQUIRED), true, &m_noAppImage);
    m_pFixed = GetOrCreateGroup(fw::LoadResString(IDS_GROUP_FIXED), true, &m_fixedImage);
    // Searched and needed rows start checked so Find Software acts on them at once; fixed rows
    // start unchecked.
    m_pSearched->m_nCheckState = kCheckAll;
    m_pNeeded->m_nCheckState = kCheckAll;
    m_pFixed->m_nCheckState = kCheckNone;
}

void CFixList::FillFrom(const ExtensionList& results, const KVRepairOutcome* outcome) {
    // The sub-headers are the categories of the results, each once, in ordinal order.
    std::set<std::wstring> categories;
    // Null entries are skipped here and in every loop below.
    for (const IFileExtension* extension : results)
        if (extension) categories.insert(extension->GetDescription());
    // Clears the old rows before the groups are rebuilt for this fill.
    Clear(true);
    std::vector<std::wstring> names(categories.begin(), categories.end());
    // Sorted by case-sensitive CompareStringOrdinal, and the sub-header indexes used below follow
    // this order.
    std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
        return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                      FALSE) == CSTR_LESS_THAN;
    });
    // Each group gets this fill's sub-headers itself: the list's own names would outlive the fill.
    // A repair not made changed nothing: every registry problem is still one. Otherwise only the
    // records whose writes the registry refused are.
    auto notRepaired = [&](const IFileExtension* extension) {
        // Without an outcome, no row is ever counted as not repaired.
        if (!outcome) return false;
        // An extension whose only problem is EXT_PROBLEM_NO_APPLICATION is not counted, because
        // the mask removes that bit.
        if (outcome->bNotMade) return (extension->GetProblems() & ~static_cast<UINT>(EXT_PROBLEM_NO_APPLICATION)) != 0;
        return std::find(outcome->notRepaired.begin(), outcome->notRepaired.end(), extension) !=
               outcome->notRepaired.end();
    };
    // Uses the same conditions as the third branch below, so the not-repaired group is created
    // only when at least one row will go into it.
    bool anyNotRepaired = false;
    for (const IFileExtension* extension : results)
        if (extension && !extension->IsSearched() && !extension->IsFixed() && notRepaired(extension))
            anyNotRepaired = true;
    CreateGroups(anyNotRepaired);
    // A null not-repaired group is skipped, and every group gets every sub-header, even those with
    // no rows in that group.
    for (CRLIGroup* group : {m_pSearched, m_pNotRepaired, m_pNeeded, m_pFixed})
        if (group)
            for (const std::wstring& name : names) group->AddSubHeader(name);
    for (IFileExtension* extension : results) {
        if (!extension) continue;
        const auto found = std::find(names.begin(), names.end(), extension->GetDescription());
        // Every non-null extension's description was collected above, so this is its position in
        // the sorted names.
        const int subHeader = static_cast<int>(found - names.begin());
        // Searched extensions stay in the searched group whatever the repair did, and only their
        // row text shows the outcome.
        if (extension->IsSearched()) {
            const RowKind kind = extension->IsFixed()     ? RowKind::Fixed
                                 : notRepaired(extension) ? RowKind::NotRepaired
                                                          : RowKind::Needed;
            // Fixed wins over not repaired, and not repaired wins over needed.
            InsertItem(new CFixListItem(extension, &m_unknownImage, kind), m_pSearched, subHeader);
        } else if (extension->IsFixed()) {
            InsertItem(new CFixListItem(extension, &m_okImage, RowKind::Fixed), m_pFixed, subHeader);
        } else if (notRepaired(extension)) {
            InsertItem(new CFixListItem(extension, &m_unknownImage, RowKind::NotRepaired), m_pNotRepaired, subHeader);
        } else {
            auto* item = new CFixListItem(extension, &m_unknownImage, RowKind::Needed);
            // Only needed rows are checked one by one; the other rows keep their default state.
            item->m_nCheckState = kCheckAll;
            InsertItem(item, m_pNeeded, subHeader);
        }
    }
}

// Each count is 0 while its group has not been created.
int CFixList::FixedCount() const { return m_pFixed ? m_pFixed->GetItemCount() : 0; }
int CFixList::NeededCount() const { return m_pNeeded ? m_pNeeded->GetItemCount() : 0; }
int CFixList::SearchedCount() const { return m_pSearched ? m_pSearched->GetItemCount() : 0; }
int CFixList::NotRepairedCount() const { return m_pNotRepaired ? m_pNotRepaired->GetItemCount() : 0; }

// ---- CFixResultsPage ----

BOOL CFixResultsPage::OnInitDialog() {
    m_pHeadingFont = CreateSystemFont(10, false);
    // Layout and Fill both return early until this pointer is set.
    m_pList = std::make_unique<CFixList>(m_pHost);
    const bool imagesLoaded = m_pList->LoadImages();
    m_pList->CreateList(m_hWnd);
    // Column 1 is 150 wide, the same span HitTestHook treats as the clickable second column.
    m_pList->AddColumn(false, 300);
    m_pList->AddColumn(true, 150);
    m_done.SubclassDlgItem(IDC_FIXED_DONE, m_hWnd);
    m_done.SetColor(kButtonColor);
    m_tryAgain.SubclassDlgItem(IDC_FIXED_TRY_AGAIN, m_hWnd);
    m_tryAgain.SetColor(kButtonColor);
    m_findSoftware.SubclassDlgItem(IDC_FIXED_FIND_SOFTWARE, m_hWnd);
    m_findSoftware.SetCaptionInImage(true);
    m_buttonImage = LoadSkinImage(nullptr, L"images/download.png");
    Layout();
    // Missing images end the program with exit code 1 after an error box, yet the dialog still
    // finishes initialising.
    if (!imagesLoaded || !m_findSoftware.HasImages()) {
        Message(m_hWnd, IDS_FIX_INSTALL_BROKEN, MB_OK | MB_ICONERROR);
        ::PostQuitMessage(1);
    }
    return TRUE;
}

void CFixResultsPage::Layout() {
    if (!m_pList) return;
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    const int width = client.right, height = client.bottom;
    RECT done;
    ::GetWindowRect(GetDlgItem(IDC_FIXED_DONE), &done);
    const int doneWidth = done.right - done.left, doneHeight = done.bottom - done.top;
    // Falls back to 170 × 40 when download.png did not load.
    const int findWidth = m_buttonImage ? m_buttonImage.Width() : 170;
    const int findHeight = m_buttonImage ? m_buttonImage.Height() : 40;
    // The Find Software button sits 6 px above the bottom, and Done is centred on it: a height of
    // 40 and a Done height of 24 put Done 8 px lower.
    const int findTop = height - findHeight - 6;
    ::MoveWindow(GetDlgItem(IDC_FIXED_FIND_SOFTWARE), width - findWidth - 10, findTop, findWidth, findHeight, TRUE);
    ::MoveWindow(GetDlgItem(IDC_FIXED_DONE), 10, findTop + (findHeight - doneHeight) / 2, doneWidth, doneHeight, TRUE);
    // Try Again sits 8 px right of Done, keeps its own width and takes Done's height.
    RECT tryAgain;
    ::GetWindowRect(GetDlgItem(IDC_FIXED_TRY_AGAIN), &tryAgain);
    ::MoveWindow(GetDlgItem(IDC_FIXED_TRY_AGAIN), 10 + doneWidth + 8, findTop + (findHeight - doneHeight) / 2,
                 tryAgain.right - tryAgain.left, doneHeight, TRUE);
    ::MoveWindow(m_pList->m_hWnd, 0, ListTop(), width, std::max(0, findTop - 10 - ListTop()), TRUE);
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CFixResultsPage::Fill(ExtensionList* results, const KVRepairOutcome* outcome) {
    if (!m_pList) return;
    ::ShowWindow(m_pList->m_hWnd, SW_HIDE);
    // Both flags are reset on every fill, so no earlier result's heading carries over.
    m_bSingleHealthy = 0;
    // "Not made" needs the outcome's flag and non-null results, so a failed scan never shows the
    // not-made heading.
    m_bNotMade = outcome && outcome->bNotMade && results ? 1 : 0;
    m_strNotMadeFolder.clear();
    m_strNotMadeReason.clear();
    if (m_bNotMade) {
        m_strNotMadeFolder = outcome->strBackupFolder;
        // A nonzero backup error code is turned into system text, and a zero code uses the
        // unreadable-backup string.
        m_strNotMadeReason = outcome->dwBackupError ? win::SystemErrorText(outcome->dwBackupError)
                                                    : fw::LoadResString(IDS_BACKUP_UNREADABLE);
    }
    // A null result means the scan failed: the list is emptied and an error box is shown over the
    // host window.
    if (!results) {
        m_pList->FillFrom({});
        Message(m_pHost ? m_pHost->HostWindow() : m_hWnd, IDS_FIX_SCAN_ERROR, MB_OK | MB_ICONERROR);
    } else {
        m_pList->FillFrom(*results, outcome);
        // "Single healthy" means exactly one non-null extension with no problem bits, from a
        // repair that was made.
        if (!m_bNotMade && results->size() == 1 && (*results)[0] && (*results)[0]->GetProblems() == 0)
            m_bSingleHealthy = 1;
    }
    ::ShowWindow(GetDlgItem(IDC_FIXED_TRY_AGAIN), m_bNotMade || m_pList->NotRepairedCount() > 0 ? SW_SHOW : SW_HIDE);
    ::ShowWindow(m_pList->m_hWnd, SW_SHOW);
    // The heading is the page's name for screen readers as well.
    ::SetWindowTextW(m_hWnd, HeadingText().c_str());
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

std::wstring CFixResultsPage::HeadingText() const {
    if (m_bSingleHealthy) return fw::LoadResString(IDS_SINGLE_EXTENSION_HEALTHY);
    // The single-healthy and not-made headings take precedence over the count-based ones below.
    if (m_bNotMade)
        return win::Format(fw::LoadResString(IDS_REPAIR_NOT_MADE).c_str(), m_strNotMadeFolder.c_str(),
                           m_strNotMadeReason.c_str());
    const int fixed = m_pList ? m_pList->FixedCount() : 0;
    const int notRepaired = m_pList ? m_pList->NotRepairedCount() : 0;
    // Any not-repaired row wins over the fixed and needed headings.
    if (notRepaired > 0) return win::Format(fw::LoadResString(IDS_REPAIR_PARTIAL).c_str(), fixed, notRepaired);
    const int needed = m_pList ? m_pList->NeededCount() : 0;
    // With 3 fixed and 2 needed rows, the string is formatted with 3 and then 2.
    if (fixed > 0 && needed > 0) return win::Format(fw::LoadResString(IDS_FIXED_AND_NEEDED).c_str(), fixed, needed);
    if (fixed > 0) return win::Format(fw::LoadResString(IDS_FIXED_ONLY).c_str(), fixed);
    if (needed > 0) return win::Format(fw::LoadResString(IDS_NEEDED_ONLY).c_str(), needed);
    return fw::LoadResString(IDS_NOTHING_FIXED_OR_NEEDED);
}

void CFixResultsPage::Paint(HDC dc, const RECT& client) {
    Gdiplus::Graphics graphics(dc);
    // The heading box spans the client width less 10 px on each side, from the top down to where
    // the list begins.
    const Gdiplus::RectF box(10.0f, 0.0f, static_cast<Gdiplus::REAL>(client.right - 20),
                             static_cast<Gdiplus::REAL>(ListTop()));
    DrawTextInRect(&graphics, box, HeadingText(), m_pHeadingFont.get(), Gdiplus::Color(0xFF000000), 0, 1);
}

CExtPage* CFixResultsPage::ExtensionPage() {
    // A page set by SetExtensionPage is returned first. Otherwise the sibling windows are searched
    // on every call, and the first CExtPage found is returned.
    if (m_pExtPage) return m_pExtPage;
    // The frame owns the pages as its children; the details page is the one of template 296.
    HWND frame = ::GetParent(m_hWnd);
    for (HWND child = frame ? ::GetWindow(frame, GW_CHILD) : nullptr; child; child = ::GetWindow(child, GW_HWNDNEXT))
        if (auto* page = dynamic_cast<CExtPage*>(fw::CDialogBase::FromHandle(child))) return page;
    return nullptr;
}

void CFixResultsPage::FindSoftware() {
    // Each checked row's data is the extension pointer that CFixListItem stored.
    std::vector<void*> checked;
    if (m_pList) m_pList->GetCheckedItems(checked);
    // With nothing checked, a box asks for a selection and the page stays.
    if (checked.empty()) {
        Message(m_pHost ? m_pHost->HostWindow() : m_hWnd, IDS_SELECT_ITEM_TO_DOWNLOAD, MB_OK | MB_ICONHAND);
        return;
    }
    std::vector<IFileExtension*> extensions;
    for (void* data : checked) extensions.push_back(static_cast<IFileExtension*>(data));
    // The details page is loaded before the host shows it.
    if (CExtPage* page = ExtensionPage()) page->Load(extensions);
    if (m_pHost) m_pHost->ShowExtensionPage();
}

void CFixResultsPage::Done() {
    // The 20 ms one-shot timer runs the leave after the click's handling has returned.
    SetOneShotTimer(kDoneTimer, 20, [this] {
        // A scan that still runs is asked to stop; the engine resumes the monitor when a worker
        // reports completion, so the page leaves the suspend counter alone.
        if (g_pScanEngine && g_pScanEngine->m_scanner.m_bScanRunning) g_pScanEngine->m_scanner.m_bScanCancel = 1;
        if (m_pHost) m_pHost->ShowHomePage();
    });
}

void CFixResultsPage::TryAgain() {
    // The frame asks the engine first and says so when it refuses; this page then stays.
    if (m_pHost) m_pHost->StartFix();
}

bool CFixResultsPage::OnCommand(int id, int notifyCode, HWND control) {
    // Only button clicks are taken; other notifications of these controls go to the base page.
    if (notifyCode == BN_CLICKED && id == IDC_FIXED_TRY_AGAIN) {
        TryAgain();
        return true;
    }
    if (notifyCode == BN_CLICKED && id == IDC_FIXED_FIND_SOFTWARE) {
        FindSoftware();
        return true;
    }
    if (notifyCode == BN_CLICKED && id == IDC_FIXED_DONE) {
        Done();
        return true;
    }
    return CKVPage::OnCommand(id, notifyCode, control);
}

bool CFixResultsPage::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    switch (message) {
    case WM_FIXLIST_COLUMN_CLICK:
        // wParam is the RowKind posted by HitTestHook, and any value other than Fixed or
        // NotRepaired shows the application-needed text.
        Message(m_pHost ? m_pHost->HostWindow() : m_hWnd,
                wParam == static_cast<WPARAM>(RowKind::Fixed)         ? IDS_ROW_FIXED_INFO
                : wParam == static_cast<WPARAM>(RowKind::NotRepaired) ? IDS_ROW_NOT_REPAIRED_INFO
                                                                      : IDS_ROW_APP_NEEDED_INFO,
                MB_OK);
        result = TRUE;
        return true;
    default:
        return CKVPage::OnMessage(message, wParam, lParam, result);
    }
}
