/*
 * Shows the engine database's history log with the newest entry first, with Clear All and Restore
 * buttons. Refill runs at initialisation, when the page is shown and on WM_SHOWWINDOW, and it
 * stores the event count that enables Clear All and guards OnClearAll. Restore asks the engine for
 * its undo files, lets the user choose one in CRestoreDlg and confirm it, then has the engine
 * restore it. ReportRestore turns the result into a message, and only a successful restore marks
 * the manage page stale and refills the list.
 */
#include "ui/HistoryPage.h"

#include <algorithm>
#include <vector>

#include "engine/ScanEngine.h"
#include "framework/ResourceString.h"
#include "framework/WindowText.h"
#include "ui/res/FrameStringIds.h"
#include "ui/res/ToolStringIds.h"
#include "ui/RestoreDlg.h"
#include "ui/ToolPageParts.h"
#include "win/Strings.h"

BOOL CHistoryPage::OnInitDialog() {
    toolpage::BindButton(m_btnClearAll, IDC_HISTORY_CLEAR_ALL, m_hWnd);
    toolpage::BindButton(m_btnRestore, IDC_HISTORY_RESTORE, m_hWnd);
    Layout();
    Refill();
    return FALSE;
}

void CHistoryPage::Layout() {
    using toolpage::Px;
    const int margin = Px(toolpage::kMargin), gap = Px(toolpage::kGap);
    const int buttonWidth = Px(toolpage::kButtonWidth), buttonHeight = Px(toolpage::kButtonHeight);
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    const int width = client.right;
    // The intro's bottom edge decides where the list begins.
    const int introBottom = toolpage::PlaceIntro(m_hWnd, fw::LoadResString(IDS_HISTORY_INTRO), width);
    const int buttonTop = client.bottom - margin - buttonHeight;
    const int clearLeft = width - margin - buttonWidth;
    toolpage::Place(m_hWnd, IDC_HISTORY_CLEAR_ALL, clearLeft, buttonTop, buttonWidth, buttonHeight);
    // Restore sits left of Clear All, one gap apart, and both are anchored to the bottom-right.
    toolpage::Place(m_hWnd, IDC_HISTORY_RESTORE, clearLeft - gap - buttonWidth, buttonTop, buttonWidth, buttonHeight);
    const int listTop = introBottom + Px(5);
    // The list takes the space between the intro and 10 scaled pixels above the buttons, never
    // less than 0 high.
    toolpage::Place(m_hWnd, IDC_HISTORY_LIST, margin, listTop, width - 2 * margin, std::max(0, buttonTop - Px(10) - listTop));
}

void CHistoryPage::OnPageShown() { Refill(); }

void CHistoryPage::Refill() {
    HWND list = GetDlgItem(IDC_HISTORY_LIST);
    if (!list) return;
    ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
    // Redraw is off while the list is rebuilt and is turned back on, with a repaint, at the end.
    std::vector<std::wstring> events;
    if (g_pScanEngine) g_pScanEngine->m_db.GetHistory(&events);
    m_nEvents = static_cast<int>(events.size());
    // When there are no events the list shows one placeholder line, but m_nEvents stays 0, so
    // Clear All is disabled.
    if (events.empty()) {
        const std::wstring none = fw::LoadResString(IDS_HISTORY_EMPTY);
        ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(none.c_str()));
    } else {
        // Added in reverse, so the last entry GetHistory returned is shown first.
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(it->c_str()));
    }
    ::EnableWindow(m_btnClearAll.m_hWnd ? m_btnClearAll.m_hWnd : GetDlgItem(IDC_HISTORY_CLEAR_ALL), m_nEvents > 0);

    // The horizontal scroll bar reaches the end of the widest line.
    const fw::CWindowFontDC dc(list);
    // The average character width from these metrics is added to the widest line as slack for the
    // horizontal extent.
    const TEXTMETRICW metrics = dc.Metrics();
    LONG widest = 0;
    const int count = static_cast<int>(::SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        const int length = static_cast<int>(::SendMessageW(list, LB_GETTEXTLEN, i, 0));
        if (length <= 0) continue;
        // One extra character holds LB_GETTEXT's terminator, and the resize then cuts it off
        // before measuring.
        std::wstring line(static_cast<size_t>(length) + 1, L'\0');
        ::SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(line.data()));
        line.resize(static_cast<size_t>(length));
        widest = std::max(widest, dc.LineExtent(line).cx);
    }
    ::SendMessageW(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest + metrics.tmAveCharWidth), 0);
    ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list, nullptr, TRUE);
}

bool CHistoryPage::OnCommand(int id, int notifyCode, HWND control) {
    switch (id) {
    case IDC_HISTORY_CLEAR_ALL:
        OnClearAll();
        return true;
    case IDC_HISTORY_RESTORE:
        OnRestore();
        return true;
    default:
        return CKVPage::OnCommand(id, notifyCode, control);
    }
}

bool CHistoryPage::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    switch (message) {
    case WM_SHOWWINDOW:
        Refill();
        // Returns false, so the message still counts as unhandled after the refill.
        return false;
    default:
        return CKVPage::OnMessage(message, wParam, lParam, result);
    }
}

void CHistoryPage::OnClearAll() {
    // Does nothing without events or an engine, so no confirmation box appears.
    if (m_nEvents <= 0 || !g_pScanEngine) return;
    if (toolpage::Message(m_hWnd, IDS_CONFIRM_CLEAR_HISTORY, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    // Only the log: the saved associations stay restorable.
    g_pScanEngine->m_db.ClearHistory();
    Refill();
}

void CHistoryPage::OnRestore() {
    if (!g_pScanEngine) {
        toolpage::Message(m_hWnd, IDS_RESTORE_ENGINE_MISSING, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // With no undo files, the user is told so and no dialog opens.
    std::vector<KVUndoFile> files = g_pScanEngine->ListUndoFiles();
    if (files.empty()) {
        toolpage::Message(m_hWnd, IDS_RESTORE_NONE, MB_OK | MB_ICONINFORMATION);
        return;
    }
    CRestoreDlg dialog(m_hWnd, std::move(files));
    // Cancelling the dialog or choosing nothing ends the restore silently.
    if (dialog.DoModal() != IDOK || !dialog.GetChosen()) return;
    const KVUndoFile chosen = *dialog.GetChosen();
    const std::wstring savedOn = CUndoFiles::FormatSavedAt(chosen.savedAt);
    if (toolpage::Message(m_hWnd, win::Format(fw::LoadResString(IDS_RESTORE_CONFIRM).c_str(), savedOn.c_str()),
                          MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    std::wstring refusedKey;
    // The engine fills refusedKey, which is used only for the KeyRefused message.
    const KVRestoreResult outcome = g_pScanEngine->RestoreUndoFile(chosen, &refusedKey);
    ReportRestore(chosen, static_cast<int>(outcome), refusedKey);
}

void CHistoryPage::ReportRestore(const KVUndoFile& file, int outcome, const std::wstring& refusedKey) {
    const std::wstring savedOn = CUndoFiles::FormatSavedAt(file.savedAt);
    // These defaults apply to any result the switch does not list.
    UINT text = IDS_RESTORE_WRITE_FAILED;
    UINT icon = MB_ICONEXCLAMATION;
    switch (static_cast<KVRestoreResult>(outcome)) {
    case KVRestoreResult::Restored:
        text = IDS_RESTORE_DONE;
        icon = MB_ICONINFORMATION;
        // Only a successful restore refreshes the list and tells the host that the manage page is
        // stale.
        if (m_pHost) m_pHost->MarkManagePageStale();
        Refill();
        break;
    case KVRestoreResult::FileMissing:
        text = IDS_RESTORE_MISSING;
        break;
    case KVRestoreResult::FileDamaged:
        text = IDS_RESTORE_DAMAGED;
        break;
    case KVRestoreResult::WriteFailed:
        text = IDS_RESTORE_WRITE_FAILED;
        break;
    case KVRestoreResult::Busy:
        text = IDS_RESTORE_BUSY;
        break;
    case KVRestoreResult::NotMadeByKavendor:
        text = IDS_RESTORE_FOREIGN;
        break;
    case KVRestoreResult::KeyRefused:
        // This message takes the refused key as a second argument, so it is shown here and the
        // common message below is skipped.
        toolpage::Message(m_hWnd,
                          win::Format(fw::LoadResString(IDS_RESTORE_KEY_REFUSED).c_str(), savedOn.c_str(),
                                      refusedKey.c_str()),
                          MB_OK | icon);
        return;
    }
    toolpage::Message(m_hWnd, win::Format(fw::LoadResString(text).c_str(), savedOn.c_str()), MB_OK | icon);
}
