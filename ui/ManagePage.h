#pragma once
// Manage: the program of every action of every extension, and changing it.
//
// The page loads lazily (the first time it is shown, after association changes that arrived while
// it was hidden, and on Refresh) through timer 1234, which waits while the Change Association
// dialog is open so the rows the dialog refers to stay valid. Typing in the filter box narrows the
// loaded list at once; Refresh (or Enter) reads the registry again.
#include <atomic>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/ExtScanner.h"
#include "ui/ManageList.h"
#include "ui/Page.h"
#include "uikit/GlassButton.h"
#include "uikit/SkinImage.h"

class CChangeAppDlg;

class CManagePage : public CKVPage {
public:
    static constexpr UINT_PTR kReloadTimer = 1234;
    static constexpr UINT_PTR kTypedFilterTimer = 1235;
    static constexpr UINT kReloadDelayMs = 100;
    static constexpr int kIdFilter = 1004;
    static constexpr int kIdRefresh = 1005;
    static constexpr int kIdFilterCaption = 1003;

    CManagePage() : CKVPage(292) {}
    // Associations changed (any thread): reloads soon when visible, else when next shown.
    void RequestReload();
    void OnPageShown() override;

    // What the page shows (tests and the benchmark).
    CManageList& List() { return m_list; }
    bool IsLoading() const { return m_bLoading; }
    size_t LoadedCount() const { return m_mapLoaded.size(); }
    size_t ListedCount() const { return m_arrListed.size(); }
    const std::wstring& Filter() const { return m_strFilter; }
    // Narrows the loaded list to the filter box's text now, without reading the registry.
    void ApplyTypedFilter();
    // Called with every Change Association dialog before it opens (tests replace its file chooser).
    std::function<void(CChangeAppDlg&)> m_fnPrepareDialog;

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(int id, int notifyCode, HWND control) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;
    // Enter in the filter box refreshes.
    void OnOK() override;

private:
    static constexpr UINT kMsgReloadRequest = WM_APP + 0x51;

    void Layout() override;
    void Paint(HDC dc, const RECT& client) override;
    void StartReload();
    void OnReloadTimer();
    void Reload();
    // Trims the filter (and writes the trimmed text back to the box when asked) and picks the
    // extensions it lets through.
    void ApplyFilter(bool writeBack);
    void FillList();
    void OnChangeClicked();
    void ChangeAction(CFileExtension& record, const std::wstring& verb);
    void ShowMessage(const std::wstring& text, UINT style);

    CManageList m_list;
    CGlassButton m_btnRefresh;
    CSkinImage m_groupImage;
    std::wstring m_strIntro;
    std::wstring m_strFilter;
    int m_nListTop = 0;
    int m_nLastWidth = -1;
    bool m_bLoading = false;
    bool m_bSettingFilterText = false;
    ExtensionMap m_mapLoaded;                // owned; released before each reload
    std::vector<CFileExtension*> m_arrListed;  // the loaded ones the filter lets through, in map order
    std::unordered_map<const CFileExtension*, std::wstring> m_mapProgramText;  // filter's search text
    // The window other threads post reload requests to; cleared before the window goes.
    std::atomic<HWND> m_hPostTarget{nullptr};
};
