#pragma once
// Monitor: association changes made by other programs, to revert or accept.
//
// The page mirrors the monitor's record: per changed extension, the file types it has had, oldest
// first, the last being the present one. Each row's link makes its file type the extension's
// program again; the monitor then forgets the extension and the page rebuilds.
#include <map>
#include <string>
#include <vector>

#include "engine/MonitorLink.h"
#include "ui/MonitorList.h"
#include "ui/Page.h"
#include "ui/res/ManagePages_rc.h"

class CMonitorPage : public CKVPage {
public:
    // One file type an extension has had.
    struct ChangeEntry {
        std::wstring extension;
        std::wstring fileType;  // its ProgID
        std::wstring display;   // its program's name, or the ProgID when it has none
        const IFileTypeInfo* pFileTypeInfo = nullptr;  // the monitor's element
    };

    CMonitorPage() : CKVPage(IDD_MONITOR) {}
    // The monitor's new change map (user-interface thread).
    void SetChanges(ExtensionChangeMap* changes);
    // Rebuilds the lists from the monitor's current record.
    void Refresh();
    void OnPageShown() override;

    CMonitorList& List() { return m_list; }
    const std::map<std::wstring, std::vector<ChangeEntry>>& Changes() const { return m_mapChanges; }

protected:
    BOOL OnInitDialog() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
    void Rebuild();
    void Fill();
    void Layout() override;
    void OnLinkClicked();

    CMonitorList m_list;
    std::wstring m_strIntro;
    int m_nLastWidth = -1;
    // The monitor's record (the monitor owns it and keeps it for its whole life).
    ExtensionChangeMap* m_pMonitorChanges = nullptr;
    std::map<std::wstring, std::vector<ChangeEntry>> m_mapChanges;
};
