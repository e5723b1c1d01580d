/*
 * Lists the undo files in a three-column list view (saved time, kind, extensions) and lets the
 * user pick one to restore. Rows are inserted in the order of m_files and carry their file index
 * as item data, so a row index is also a file index. The Restore button follows the selection
 * through LVN_ITEMCHANGED and is enabled only for a file whose CanRestore holds. OnOK checks the
 * same rule again before it records the choice that GetChosen later reads.
 */
#include "ui/RestoreDlg.h"

#include <commctrl.h>

#include "framework/ResourceString.h"
#include "ui/res/ToolStringIds.h"
#include "uikit/ThemeResources.h"
#include "win/Strings.h"

namespace {

// Known kinds get their translated text; any other kind string is shown as stored.
std::wstring KindText(const std::wstring& kind) {
    if (kind == L"repair") return fw::LoadResString(IDS_RESTORE_KIND_REPAIR);
    if (kind == L"change") return fw::LoadResString(IDS_RESTORE_KIND_CHANGE);
    return kind;
}

// The checks run in order. A file not made by the program says so first, naming the refused key
// when one is known. Only then are an unreadable file and an empty extension list considered. A
// readable file of the program lists its extensions joined by ", ", so the extensions a, b and c
// read "a, b, c".
std::wstring ExtensionsText(const KVUndoFile& file) {
    if (!file.bMadeByKavendor && !file.strRefusedKey.empty())
        return win::Format(fw::LoadResString(IDS_RESTORE_NOT_OURS_KEY).c_str(), file.strRefusedKey.c_str());
    if (!file.bMadeByKavendor) return fw::LoadResString(IDS_RESTORE_NOT_OURS);
    if (!file.bReadable) return fw::LoadResString(IDS_RESTORE_UNREADABLE);
    if (file.extensions.empty()) return fw::LoadResString(IDS_RESTORE_NO_EXTENSIONS);
    std::wstring text;
    for (const auto& ext : file.extensions) {
        if (!text.empty()) text += L", ";
        text += ext;
    }
    return text;
}

// The column text lives in the local string, which outlives the synchronous LVM_INSERTCOLUMNW
// send.
void AddColumn(HWND list, int index, UINT textId, int width) {
    std::wstring text = fw::LoadResString(textId);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.pszText = text.data();
    column.cx = width;
    column.iSubItem = index;
    ::SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
}

// Sets the text of one subitem of an existing row. The const_cast is there only because LVITEMW
// takes a non-const pointer.
void SetCell(HWND list, int row, int column, const std::wstring& text) {
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = const_cast<wchar_t*>(text.c_str());
    ::SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

}  // namespace

CRestoreDlg::CRestoreDlg(HWND parent, std::vector<KVUndoFile> files)
    : CVMDialogBase(IDD_RESTORE, parent), m_files(std::move(files)) {
    // The template's list view needs its window class before the dialog is created.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
    ::InitCommonControlsEx(&controls);
}

BOOL CRestoreDlg::OnInitDialog() {
    SetTitle(fw::LoadResString(IDS_RESTORE_TITLE));
    SetClientBackground(Theme().m_clrPageBackground.ToCOLORREF());
    CVMDialogBase::OnInitDialog();
    const COLORREF accent = Theme().m_clrAccent.ToCOLORREF();
    if (m_btnRestore.SubclassDlgItem(IDOK, m_hWnd)) m_btnRestore.SetColor(accent);
    if (m_btnCancel.SubclassDlgItem(IDCANCEL, m_hWnd)) m_btnCancel.SetColor(accent);

    HWND list = GetDlgItem(IDC_RESTORE_LIST);
    ::SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    RECT box{};
    ::GetClientRect(list, &box);
    // The width leaves room for a vertical scroll bar. For example, a 500-pixel client with a
    // 17-pixel scroll bar gives 483, split into columns of 144, 106 and 233 pixels.
    const int width = box.right - ::GetSystemMetrics(SM_CXVSCROLL);
    const int saved = width * 30 / 100, kind = width * 22 / 100;
    AddColumn(list, 0, IDS_RESTORE_COL_SAVED, saved);
    AddColumn(list, 1, IDS_RESTORE_COL_KIND, kind);
    AddColumn(list, 2, IDS_RESTORE_COL_EXTS, width - saved - kind);
    for (size_t i = 0; i < m_files.size(); ++i) {
        const KVUndoFile& file = m_files[i];
        std::wstring saved = CUndoFiles::FormatSavedAt(file.savedAt);
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = static_cast<int>(i);
        item.pszText = saved.data();
        // lParam keeps the file's index in m_files.
        item.lParam = static_cast<LPARAM>(i);
        // LVM_INSERTITEMW returns the index the row actually got, and the subitems are set on that
        // index.
        const int row = static_cast<int>(::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        SetCell(list, row, 1, KindText(file.strKind));
        SetCell(list, row, 2, ExtensionsText(file));
    }
    // The newest one that can be restored is the likely choice.
    for (size_t i = 0; i < m_files.size(); ++i) {
        // Files that cannot be restored are skipped. When no file can be restored, nothing is
        // selected and Restore stays disabled.
        if (!m_files[i].CanRestore()) continue;
        ListView_SetItemState(list, static_cast<int>(i), LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        break;
    }
    UpdateRestoreButton();
    ::SetFocus(list);
    // FALSE because focus has already been put on the list; returning TRUE would let the dialog
    // move focus to its default control.
    return FALSE;
}

// Returns the first selected row, or -1 when nothing is selected or the row lies outside m_files.
int CRestoreDlg::SelectedRow() const {
    const int row = static_cast<int>(::SendMessageW(GetDlgItem(IDC_RESTORE_LIST), LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                                                    LVNI_SELECTED));
    return row >= 0 && row < static_cast<int>(m_files.size()) ? row : -1;
}

void CRestoreDlg::UpdateRestoreButton() {
    const int row = SelectedRow();
    ::EnableWindow(GetDlgItem(IDOK), row >= 0 && m_files[static_cast<size_t>(row)].CanRestore());
}

void CRestoreDlg::OnOK() {
    const int row = SelectedRow();
    // A double-click on a row that cannot be restored also arrives here, so the rule is checked
    // again rather than relying on the button's state.
    if (row < 0 || !m_files[static_cast<size_t>(row)].CanRestore()) return;
    m_nChosen = row;
    EndDialog(IDOK);
}

bool CRestoreDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header && header->idFrom == static_cast<UINT_PTR>(IDC_RESTORE_LIST)) {
            // Every item change, including a selection moved with the keyboard, updates the
            // button.
            if (header->code == LVN_ITEMCHANGED) UpdateRestoreButton();
            // A double-click acts as Restore, subject to the same checks in OnOK.
            if (header->code == NM_DBLCLK) OnOK();
        }
    }
    // The notification is still passed to the base class after this handling.
    return CVMDialogBase::OnMessage(message, wParam, lParam, result);
}
