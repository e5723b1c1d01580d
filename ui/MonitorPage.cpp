/*
 * Shows the changes the monitor detected and lets the user apply one of the programs for an
 * extension. Rebuild copies the monitor's map into per-extension ChangeEntry lists. Fill turns
 * those lists into sub-headers and rows. While the page is hidden, filling is postponed with the
 * reload-needed mark until OnPageShown. A link click comes back as a posted message. OnLinkClicked
 * then applies that entry through the scan engine and rebuilds from the monitor's map.
 */
#include "ui/MonitorPage.h"

#include <cmath>

#include "assoc/FileExtension.h"
#include "engine/ScanEngine.h"
#include "framework/Dpi.h"
#include "framework/Gdi.h"
#include "framework/ResourceString.h"
#include "ui/res/FrameStringIds.h"
#include "ui/res/ManageStringIds.h"
#include "ui/ToolPageParts.h"
#include "uikit/Drawing.h"
#include "uikit/MemDC.h"
#include "uikit/ThemeResources.h"
#include "uikit/XMessageBox.h"
#include "win/Strings.h"

BOOL CMonitorPage::OnInitDialog() {
    m_strIntro = fw::LoadResString(IDS_MONITOR_INTRO);
    m_list.SetHost(m_pHost);
    m_list.CreateList(m_hWnd);
    // Marking a reload here makes the first OnPageShown fill the list.
    MarkReloadNeeded();
    Layout();
    return FALSE;
}

void CMonitorPage::Rebuild() {
    m_mapChanges.clear();
    if (!m_pMonitorChanges) return;
    for (const auto& [extension, list] : *m_pMonitorChanges) {
        auto& entries = m_mapChanges[extension];
        for (const IFileTypeInfo* type : list) {
            // A null type is skipped; the display name falls back to the ProgID when the program
            // has no name.
            if (!type) continue;
            ChangeEntry entry;
            entry.extension = extension;
            entry.fileType = type->GetProgID();
            entry.display = type->GetProgramName();
            if (entry.display.empty()) entry.display = entry.fileType;
            entry.pFileTypeInfo = type;
            entries.push_back(std::move(entry));
        }
        // An extension whose list had only null types gets no sub-header at all.
        if (entries.empty()) m_mapChanges.erase(extension);
    }
}

void CMonitorPage::Fill() {
    ::SendMessageW(m_list.m_hWnd, WM_SETREDRAW, FALSE, 0);
    m_list.Clear(false);
    m_list.ClearSubHeaderNames();
    std::map<std::wstring, int> index;
    for (const auto& [extension, entries] : m_mapChanges) {
        // Each extension gets its sub-header's position in iteration order, so the first extension
        // is 0 and the second is 1; rows are inserted under that position.
        index.emplace(extension, static_cast<int>(index.size()));
        m_list.AddSubHeader(extension, false);
    }
    // The group is there with or without changes; without any, the list says it has no items.
    CRLIGroup* group =
        m_list.GetOrCreateGroup(fw::LoadResString(IDS_GROUP_DETECTED_CHANGES), false, m_list.GroupImage());
    if (!m_mapChanges.empty()) {
        const std::wstring revert = fw::LoadResString(IDS_MONITOR_REVERT);
        const std::wstring accept = fw::LoadResString(IDS_MONITOR_ACCEPT);
        m_list.BeginBulkInsert();
        for (auto& [extension, entries] : m_mapChanges) {
            for (size_t i = 0; i < entries.size(); ++i) {
                // Only the last entry of an extension gets the accept link and the earlier ones
                // get revert. For example, with three entries, indices 0 and 1 read revert and 2
                // reads accept.
                auto* row = new CMonitorListItem(extension, i, entries[i].display,
                                                 i + 1 == entries.size() ? accept : revert, &entries[i]);
                m_list.InsertItem(row, group, index[extension]);
            }
        }
        m_list.EndBulkInsert();
    }
    ::SendMessageW(m_list.m_hWnd, WM_SETREDRAW, TRUE, 0);
    ::RedrawWindow(m_list.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME);
}

void CMonitorPage::SetChanges(ExtensionChangeMap* changes) {
    m_pMonitorChanges = changes;
    Rebuild();
    // Filling right away happens only when the page is visible; otherwise the mark defers it to
    // the next OnPageShown.
    if (m_hWnd && ::IsWindowVisible(m_hWnd)) {
        Fill();
        TakeReloadNeeded();
    } else {
        MarkReloadNeeded();
    }
}

void CMonitorPage::Refresh() {
    Rebuild();
    if (m_hWnd) Fill();
}

void CMonitorPage::OnPageShown() {
    Layout();
    if (TakeReloadNeeded()) Fill();
}

void CMonitorPage::OnLinkClicked() {
    std::wstring extension;
    size_t index = 0;
    if (!m_list.TakePendingApply(extension, index)) return;
    auto found = m_mapChanges.find(extension);
    // The row may name an extension or index no longer in the rebuilt map; such a click does
    // nothing.
    if (found == m_mapChanges.end() || index >= found->second.size()) return;
    const auto* type = dynamic_cast<const CFileTypeInfo*>(found->second[index].pFileTypeInfo);
    // Only a CFileTypeInfo can be applied. Any other type, or no scan engine, counts as a failure
    // and shows the warning.
    const BOOL applied = type && g_pScanEngine ? g_pScanEngine->ApplyChange(*type, extension) : FALSE;
    if (!applied) {
        // The monitor still holds the change: the rows stay as they are.
        HWND owner = m_pHost ? m_pHost->HostWindow() : m_hWnd;
        XMessageBox(owner, win::Format(fw::LoadResString(IDS_MONITOR_APPLY_FAILED).c_str(), extension.c_str()).c_str(),
                    fw::LoadResString(IDS_APP_NAME).c_str(), MB_OK | MB_ICONWARNING);
        return;
    }
    Refresh();
}

void CMonitorPage::Layout() {
    if (!m_hWnd) return;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    const int width = client.right;
    // The introduction across the whole width.
    const int introHeight = toolpage::PlaceIntro(m_hWnd, m_strIntro, width, 0);
    // The list starts 5 DPI-scaled pixels below the introduction, and its height never goes below
    // zero.
    const int listTop = introHeight + fw::ScaleDpi(5);
    if (m_list.m_hWnd)
        ::MoveWindow(m_list.m_hWnd, 0, listTop, width, std::max(0, static_cast<int>(client.bottom) - listTop), TRUE);
    // Refit runs only when the width changed since the last layout, not on every resize.
    if (width != m_nLastWidth) {
        m_nLastWidth = width;
        m_list.Refit();
    }
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

bool CMonitorPage::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    switch (message) {
    // Posted by CMonitorList::RequestApply when a row's link is clicked or the row is activated.
    case WM_MONITORLIST_LINK_CLICKED:
        OnLinkClicked();
        result = TRUE;
        return true;
    default:
        return CKVPage::OnMessage(message, wParam, lParam, result);
    }
}
