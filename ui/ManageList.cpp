/*
 * Draws and hit-tests the Manage list's rows and turns a click on a row's link into a request for
 * the page. A click in the link column, or activating a row, stores that row's extension and
 * action names in the list and posts a message to the parent window. The page then collects the
 * names with TakePendingChange, and FindRow finds the row again by those names.
 */
#include "ui/ManageList.h"

#include "assoc/FileExtension.h"
#include "ui/PageHost.h"
#include "win/Strings.h"

namespace {

constexpr UINT kCellText = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
constexpr COLORREF kLinkBlue = 0xFF0000;  // COLORREF order: blue
constexpr int kIconSize = 30;
constexpr int kNameIndent = 35;

}  // namespace

CManageListItem::CManageListItem(IFileExtension* extension, std::wstring verbName, std::wstring caption,
                                 std::wstring programName, HICON programIcon, const std::wstring& changeText)
    : m_strVerb(std::move(verbName)), m_hProgramIcon(programIcon) {
    m_strCaption = std::move(caption);
    m_arrColumns = {std::move(programName), changeText};
    m_pData = extension;
}

void CManageListItem::SetProgram(std::wstring name, HICON icon) {
    m_arrColumns[0] = std::move(name);
    m_hProgramIcon = icon;
}

// Draws columns 0 and 1 itself and returns false for them; returns true for any other column.
bool CManageListItem::DrawCell(int columnIndex, int left, int top, int right, int bottom, HDC dc) {
    if (columnIndex == 0) {
        if (m_hProgramIcon)
            ::DrawIconEx(dc, left, top - 1, m_hProgramIcon, kIconSize, kIconSize, 0, nullptr, DI_NORMAL);
        RECT text{left + kNameIndent, top, right, bottom};
        // When the column is narrower than the indent, no text is drawn.
        if (text.right > text.left)
            ::DrawTextW(dc, m_arrColumns[0].c_str(), static_cast<int>(m_arrColumns[0].size()), &text,
                        kCellText | DT_LEFT | DT_END_ELLIPSIS);
        return false;
    }
    if (columnIndex == 1) {
        const COLORREF previousColor = ::SetTextColor(dc, kLinkBlue);
        // Without a link font (no list, or no font made in CreateList), the link uses the font
        // already selected in the device context.
        HFONT linkFont = m_pList ? static_cast<CManageList*>(m_pList)->LinkFont() : nullptr;
        HGDIOBJ previousFont = linkFont ? ::SelectObject(dc, linkFont) : nullptr;
        RECT text{left, top, right, bottom};
        ::DrawTextW(dc, m_arrColumns[1].c_str(), static_cast<int>(m_arrColumns[1].size()), &text,
                    kCellText | DT_CENTER | DT_END_ELLIPSIS);
        // The previous font and colour are put back so later cells draw unchanged.
        if (previousFont) ::SelectObject(dc, previousFont);
        ::SetTextColor(dc, previousColor);
        return false;
    }
    return true;
}

int CManageListItem::HitTestHook(int left, int, int, int, int x, int) {
    if (!m_pList || m_pList->GetColumnCount() <= CManageList::kLinkColumn) return -1;
    // The link column's left edge is the sum of the two columns before it. With the constructor's
    // widths (120 and 325), the link spans from left+445 to left+520.
    const int linkLeft = left + m_pList->GetColumnWidth(0) + m_pList->GetColumnWidth(1);
    const int linkRight = linkLeft + m_pList->GetColumnWidth(CManageList::kLinkColumn);
    if (x < linkLeft || x >= linkRight) return -1;
    // A hit in the link column both requests the change and returns kHitStop; any other x returns
    // -1.
    static_cast<CManageList*>(m_pList)->RequestChange(*this);
    return kHitStop;
}

bool CManageListItem::Activate() {
    if (!m_pList) return false;
    static_cast<CManageList*>(m_pList)->RequestChange(*this);
    return true;
}

CManageList::CManageList() {
    AddColumn(false, 120);
    AddColumn(false, 325);
    AddColumn(true, 75);
}

bool CManageList::CreateList(HWND parent) {
    if (!CResultList::CreateList(parent)) return false;
    m_okImage = LoadSkinImage(nullptr, L"Images\\ok.png");
    LOGFONTW font{};
    // The link font is the list font with underline added. If the list has no font, m_fontLink
    // stays empty.
    if (ListFont() && ::GetObjectW(ListFont(), sizeof font, &font)) {
        font.lfUnderline = TRUE;
        m_fontLink.reset(::CreateFontIndirectW(&font));
    }
    return true;
}

const CSkinImage* CManageList::GetSubHeaderImage(const std::wstring& name) {
    if (!m_pHost) return nullptr;
    auto found = m_mapSubHeaderCategory.find(name);
    // A name with no mapped category is passed to the host unchanged.
    return m_pHost->GetCategoryImage(found != m_mapSubHeaderCategory.end() ? found->second : name);
}

void CManageList::RequestChange(const CManageListItem& item) {
    if (!item.Extension()) return;
    // Only one request is held, so a second click before the page takes it replaces the first.
    m_strPendingExtension = item.Extension()->GetName();
    m_strPendingVerb = item.VerbName();
    m_bChangePending = true;
    if (HWND parent = m_hWnd ? ::GetParent(m_hWnd) : nullptr) ::PostMessageW(parent, WM_MANAGELIST_CHANGE_CLICKED, 0, 0);
}

bool CManageList::TakePendingChange(std::wstring& extension, std::wstring& verb) {
    if (!m_bChangePending) return false;
    // Clearing the flag means each request is taken only once.
    m_bChangePending = false;
    extension = std::move(m_strPendingExtension);
    verb = std::move(m_strPendingVerb);
    return true;
}

CManageListItem* CManageList::FindRow(const std::wstring& extension, const std::wstring& verb) const {
    // Searches every group, sub-header and row in order and returns the first match, or nullptr if
    // none matches.
    for (const CRLIGroup* group : Groups())
        for (const CRLIRoot* root : group->m_arrSubHeaders)
            for (CRLItem* item : root->m_arrItems) {
                auto* row = static_cast<CManageListItem*>(item);
                if (row->Extension() && win::EqualsNoCase(row->Extension()->GetName(), extension) &&
                    win::EqualsNoCase(row->VerbName(), verb))
                    return row;
            }
    return nullptr;
}
