#pragma once
// Manage: the program of every action of every extension, and changing it.
//
// The page loads lazily (the first time it is shown, after association changes that arrived while
// it was hidden, and on Refresh) through timer 1234, which waits while the Change Association
// dialog is open so the rows the dialog refers to stay valid. Typing in the filter box narrows the
// loaded list at once; Refresh (or Enter) reads the registry again.
//
// The registry is read on a worker thread with an extension manager of its own; the finished map
// comes back through the page's task queue and only then becomes the page's, so the records are only ever
// touched by one thread. A reload asked for while one runs follows it; the page waits for a
// running load before its window goes. A change known to concern one extension re-reads just that
// extension.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/ExtScanner.h"
#include "ui/ManageList.h"
#include "ui/Page.h"
#include "ui/res/ManagePages_rc.h"
#include "uikit/GlassButton.h"
#include "uikit/SkinImage.h"
#include "win/AppMessages.h"
#include "win/UniqueHandle.h"
#include "win/Worker.h"

class CChangeAppDlg;

class CManagePage : public CKVPage {
public:
    static constexpr UINT_PTR kReloadTimer = 1234;
    static constexpr UINT_PTR kTypedFilterTimer = 1235;
    static constexpr UINT kReloadDelayMs = 100;

    CManagePage();
    ~CManagePage() override;
    // Associations changed (any thread): reloads soon when visible, else when next shown.
    void RequestReload();
    // The association of one extension changed (any thread): only that extension is read again
    // when the list is loaded; otherwise as RequestReload.
    void RequestReload(const std::wstring& extension);
    void OnPageShown() override;

    // What the page shows (tests and the benchmark).
    CManageList& List() { return m_list; }
    bool IsLoading() const { return m_bLoading; }
    size_t LoadedCount() const { return m_mapLoaded.size(); }
    size_t ListedCount() const { return m_arrListed.size(); }
    // Records and distinct programs read by the last full load, and single extensions re-read.
    size_t LastLoadRecords() const { return m_nLastLoadRecords; }
    size_t LastLoadPrograms() const { return m_nLastLoadPrograms; }
    size_t SingleRereads() const { return m_nSingleRereads; }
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
    static constexpr UINT_PTR kFinishedLoadTimer = 1236;
    struct LoadJob;

    void Layout() override;
    void Paint(HDC dc, const RECT& client) override;
    void StartReload();
    void OnReloadTimer();
    // Starts the worker (or, when no thread can start, loads here).
    void StartLoad();
    static void RunLoad(LoadJob& job);
    // The worker's load, on the page's thread.
    void OnLoadDone(std::shared_ptr<LoadJob> job);
    // Takes the finished map unless the Change Association dialog is open (then it waits).
    void ApplyFinishedLoad();
    // Asks a running load to stop, waits for it and drops what it handed back.
    void StopLoad();
    // Re-reads the extensions named since the last look (all of them when a full reload was asked for).
    void OnReloadRequest();
    void ReadNamedExtensions(const std::set<std::wstring>& names);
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

    // The worker that reads the registry, and what waits for it.
    win::CWorkerThread m_loadWorker;
    std::atomic<bool> m_bCancelLoad{false};
    bool m_bLoadRunning = false;
    bool m_bReloadQueued = false;
    unsigned m_nLoadNumber = 0;  // changes when a load starts and when one is stopped
    std::shared_ptr<LoadJob> m_pFinishedLoad;  // arrived while the dialog was open
    size_t m_nLastLoadRecords = 0;
    size_t m_nLastLoadPrograms = 0;
    size_t m_nSingleRereads = 0;
    // Extensions other threads asked to have read again, and whether everything was asked for.
    std::mutex m_pendingLock;
    std::set<std::wstring> m_setPendingNames;
    bool m_bPendingAll = false;
};
