/*
 * Runs the page that lists ignored extensions so they can be brought back. Reload reads the
 * ignored records from the scan engine's database into m_items, sorts their distinct categories
 * into sub-headers of one group, and inserts a checkable row per record that points at it. The two
 * buttons remove the checked records or all of them from the database and the list. UpdateButtons
 * enables both buttons only while rows exist. OnPageShown reloads only when the page has been
 * marked stale, which the constructor does.
 */
#include "ui/IgnorePage.h"

#include <algorithm>

#include "engine/ScanEngine.h"
#include "framework/ResourceString.h"
#include "ui/res/FrameStringIds.h"
#include "ui/ToolPageParts.h"

const CSkinImage* CIgnoreList::GetSubHeaderImage(const std::wstring& name) {
    // Category images come from the page host; without a host, sub-headers get no image.
    return m_pHost ? m_pHost->GetCategoryImage(name) : nullptr;
}

BOOL CIgnorePage::OnInitDialog() {
    toolpage::BindButton(m_btnRemove, IDC_IGNORE_REMOVE, m_hWnd);
    toolpage::BindButton(m_btnRemoveAll, IDC_IGNORE_REMOVE_ALL, m_hWnd);
    m_groupImage = LoadSkinImage(nullptr, L"images\\ignoreitem.png");
    m_list.SetHost(m_pHost);
    // The single column is added only when the list window was created.
    if (m_list.CreateList(m_hWnd)) m_list.AddColumn(false, 350);
    Layout();
    UpdateButtons();
    return FALSE;
}

void CIgnorePage::Layout() {
    using toolpage::Px;
    const int margin = Px(toolpage::kMargin);
    const int buttonWidth = Px(toolpage::kButtonWidth), buttonHeight = Px(toolpage::kButtonHeight);
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    const int width = client.right;
    const int introBottom = toolpage::PlaceIntro(m_hWnd, fw::LoadResString(IDS_IGNORE_INTRO), width);
    const int buttonTop = client.bottom - margin - buttonHeight;
    toolpage::Place(m_hWnd, IDC_IGNORE_REMOVE, margin, buttonTop, buttonWidth, buttonHeight);
    toolpage::Place(m_hWnd, IDC_IGNORE_REMOVE_ALL, width - margin - buttonWidth, buttonTop, buttonWidth, buttonHeight);
    // The list fills the space between the intro text and the buttons.
    const int listTop = introBottom + Px(5);
    // The height is clamped at zero: with listTop 320 and buttonTop - Px(10) at 300, the list gets
    // 0 rather than -20.
    if (m_list.m_hWnd)
        ::MoveWindow(m_list.m_hWnd, margin, listTop, width - 2 * margin, std::max(0, buttonTop - Px(10) - listTop),
                     TRUE);
}

void CIgnorePage::OnPageShown() {
    if (TakeReloadNeeded()) Reload();
}

void CIgnorePage::Reload() {
    // Rows hold raw pointers into m_items, so the list is emptied before the records they point to
    // are freed.
    m_list.Clear(false);
    m_items.clear();
    if (g_pScanEngine) g_pScanEngine->m_db.GetIgnoredItems(&m_items);
    std::vector<std::wstring> categories;
    for (const auto& item : m_items) categories.push_back(item->m_strCategory);
    // Sorted and deduplicated so lower_bound yields each category's sub-header index:
    // {"video","audio","video"} becomes {"audio","video"}, and a video item gets index 1.
    std::sort(categories.begin(), categories.end());
    categories.erase(std::unique(categories.begin(), categories.end()), categories.end());
    // Sub-headers go to this group only: the list's own name table would grow with every reload.
    CRLIGroup* group = m_list.GetOrCreateGroup(CIgnoreList::kGroupKey, true, &m_groupImage);
    for (const auto& category : categories) group->AddSubHeader(category);
    for (const auto& item : m_items) {
        const int index = static_cast<int>(std::lower_bound(categories.begin(), categories.end(), item->m_strCategory) -
                                           categories.begin());
        auto* row = new CRLItem;
        row->m_strCaption = item->m_strExtension;
        // The row's data is the record owned by m_items, alive until the next Reload.
        row->m_pData = item.get();
        m_list.InsertItem(row, group, index);
    }
    m_list.FitColumns(false);
    UpdateButtons();
}

void CIgnorePage::UpdateButtons() {
    const bool any = m_list.GetRowCount() > 0;
    ::EnableWindow(GetDlgItem(IDC_IGNORE_REMOVE), any);
    ::EnableWindow(GetDlgItem(IDC_IGNORE_REMOVE_ALL), any);
}

bool CIgnorePage::OnCommand(int id, int notifyCode, HWND control) {
    switch (id) {
    case IDC_IGNORE_REMOVE:
        OnRemove();
        return true;
    case IDC_IGNORE_REMOVE_ALL:
        OnRemoveAll();
        return true;
    default:
        return CKVPage::OnCommand(id, notifyCode, control);
    }
}

void CIgnorePage::OnRemove() {
    std::vector<void*> checked;
    m_list.GetCheckedItems(checked);
    // Only checked rows are removed; none checked shows a hint and changes nothing.
    if (checked.empty()) {
        toolpage::Message(m_hWnd, IDS_SELECT_ITEM_TO_REMOVE, MB_OK | MB_ICONINFORMATION);
        return;
    }
    if (toolpage::Message(m_hWnd, IDS_CONFIRM_REMOVE_ITEMS, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    for (void* data : checked) {
        auto* item = static_cast<CIgnoredItem*>(data);
        if (g_pScanEngine) g_pScanEngine->m_db.RemoveIgnored(item);
        m_list.RemoveItem(data);
    }
    UpdateButtons();
}

void CIgnorePage::OnRemoveAll() {
    if (m_list.GetRowCount() <= 0) {
        toolpage::Message(m_hWnd, IDS_NO_IGNORED_TO_REMOVE, MB_OK | MB_ICONINFORMATION);
        return;
    }
    if (toolpage::Message(m_hWnd, IDS_CONFIRM_REMOVE_ALL, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    if (g_pScanEngine) g_pScanEngine->m_db.ClearIgnored();
    m_list.Clear(true);
    // Reads the database again, so the list and m_items show whatever ClearIgnored left.
    Reload();
}
