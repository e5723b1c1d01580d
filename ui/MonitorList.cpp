/*
 * Turns clicks in the Monitor list into one pending "apply this program" request that the parent
 * page collects. A row sends its extension and its index in that extension's change list to the
 * list. It does this on a click inside the link column or on activation. The list stores the
 * request and posts WM_MONITORLIST_LINK_CLICKED to its parent window, and the parent takes the
 * request with TakePendingApply. Only one request is held, so a second click before it is taken
 * replaces the first. FindRow finds a row again by the same extension and index pair.
 */
#include "ui/MonitorList.h"

#include "framework/ResourceString.h"
#include "ui/PageHost.h"
#include "ui/res/FrameStringIds.h"

namespace {
constexpr UINT kCellText = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
constexpr COLORREF kLinkBlue = 0xFF0000;  // COLORREF order: blue
}  // namespace

CMonitorListItem::CMonitorListItem(std::wstring extension, size_t index, const std::wstring& display,
                                   const std::wstring& link, void* data)
    : m_strExtension(std::move(extension)), m_nIndex(index) {
    m_strCaption = RowText(display);
    m_arrColumns = {link};
    m_pData = data;
}

std::wstring CMonitorListItem::RowText(const std::wstring& display) {
    if (display.empty()) return fw::LoadResString(IDS_MONITOR_NO_APP);
    // A name with a blank at either end is quoted so the blank can be seen, for example " Notepad"
    // becomes "' Notepad'".
    if (display.front() == L' ' || display.back() == L' ') return L"'" + display + L"'";
    return display;
}

bool CMonitorListItem::DrawCell(int columnIndex, int left, int top, int right, int bottom, HDC dc) {
    // Only the text in m_arrColumns[0] is drawn here, in the link colour and font; any other
    // column index returns at once.
    if (columnIndex != 0) return true;
    const COLORREF previousColor = ::SetTextColor(dc, kLinkBlue);
    HFONT linkFont = m_pList ? static_cast<CMonitorList*>(m_pList)->LinkFont() : nullptr;
    // With no underlined font (none was created, or the item is not in a list) the text keeps the
    // DC's current font and nothing is restored.
    HGDIOBJ previousFont = linkFont ? ::SelectObject(dc, linkFont) : nullptr;
    RECT text{left, top, right, bottom};
    ::DrawTextW(dc, m_arrColumns[0].c_str(), static_cast<int>(m_arrColumns[0].size()), &text,
                kCellText | DT_CENTER | DT_END_ELLIPSIS);
    if (previousFont) ::SelectObject(dc, previousFont);
    ::SetTextColor(dc, previousColor);
    return false;
}

int CMonitorListItem::HitTestHook(int left, int, int, int, int x, int) {
    if (!m_pList || m_pList->GetColumnCount() <= CMonitorList::kLinkColumn) return -1;
    // The link spans the link column's width, starting right after column 0; with the
    // constructor's widths and left = 0 that is x from 350 up to 504.
    const int linkLeft = left + m_pList->GetColumnWidth(0);
    const int linkRight = linkLeft + m_pList->GetColumnWidth(CMonitorList::kLinkColumn);
    if (x < linkLeft || x >= linkRight) return -1;
    static_cast<CMonitorList*>(m_pList)->RequestApply(*this);
    return kHitStop;
}

bool CMonitorListItem::Activate() {
    if (!m_pList) return false;
    static_cast<CMonitorList*>(m_pList)->RequestApply(*this);
    return true;
}

// Column 0 holds the program's row text and column 1 the link, at widths 350 and 155.
CMonitorList::CMonitorList() {
    AddColumn(false, 350);
    AddColumn(true, 155);
}

bool CMonitorList::CreateList(HWND parent) {
    if (!CResultList::CreateList(parent)) return false;
    m_groupImage = LoadSkinImage(nullptr, L"Images\\monitoritem.png");
    LOGFONTW font{};
    // The link font is the list font with underline added; if the list font is missing or cannot
    // be read, no link font is made.
    if (ListFont() && ::GetObjectW(ListFont(), sizeof font, &font)) {
        font.lfUnderline = TRUE;
        m_fontLink.reset(::CreateFontIndirectW(&font));
    }
    return true;
}

const CSkinImage* CMonitorList::GetSubHeaderImage(const std::wstring& name) {
    return m_pHost ? m_pHost->GetCategoryImage(name) : nullptr;
}

void CMonitorList::RequestApply(const CMonitorListItem& item) {
    m_strPendingExtension = item.Extension();
    m_nPendingIndex = item.Index();
    m_bApplyPending = true;
    // The apply request is posted rather than handled here, so the parent handles it later from
    // its own message loop; without a window or parent the request stays pending and nothing is
    // posted.
    if (HWND parent = m_hWnd ? ::GetParent(m_hWnd) : nullptr) ::PostMessageW(parent, WM_MONITORLIST_LINK_CLICKED, 0, 0);
}

bool CMonitorList::TakePendingApply(std::wstring& extension, size_t& index) {
    if (!m_bApplyPending) return false;
    m_bApplyPending = false;
    // Clearing the flag and moving the text out means each request is taken only once.
    extension = std::move(m_strPendingExtension);
    index = m_nPendingIndex;
    return true;
}

// Searches every sub-header of every group in order and returns the first row matching both
// extension and index, or null.
CMonitorListItem* CMonitorList::FindRow(const std::wstring& extension, size_t index) const {
    for (const CRLIGroup* group : Groups())
        for (const CRLIRoot* root : group->m_arrSubHeaders)
            for (CRLItem* item : root->m_arrItems) {
                auto* row = static_cast<CMonitorListItem*>(item);
                if (row->Extension() == extension && row->Index() == index) return row;
            }
    return nullptr;
}
