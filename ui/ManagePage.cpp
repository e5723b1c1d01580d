#include "ui/ManagePage.h"

#include <objbase.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/ScanEngine.h"
#include "framework/Dpi.h"
#include "framework/Gdi.h"
#include "framework/ResourceString.h"
#include "ui/ChangeAppDlg.h"
#include "ui/res/FrameStringIds.h"
#include "ui/res/ManageStringIds.h"
#include "ui/ToolPageParts.h"
#include "uikit/Drawing.h"
#include "uikit/MemDC.h"
#include "uikit/ThemeResources.h"
#include "uikit/XMessageBox.h"
#include "win/ComPtr.h"
#include "win/Result.h"
#include "win/Strings.h"

namespace {

constexpr UINT kTypedFilterDelayMs = 30;
constexpr UINT_PTR kNamedReloadTimer = 1237;

std::wstring TrimBlanks(const std::wstring& text) {
    const size_t first = text.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos) return {};
    const size_t last = text.find_last_not_of(L" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Reads only: the monitor goes on recording what other programs change meanwhile.
void ReadAfresh(CFileExtension& record) {
    if (!g_pScanEngine) return;
    g_pScanEngine->m_manager.LoadOne(record);
}

}  // namespace

// One load of every extension: filled on the worker, then handed back to the page's thread
// through the page's task queue.
struct CManagePage::LoadJob {
    CEngineEnvironment env;
    bool bHaveEngine = false;
    unsigned nNumber = 0;  // the page's m_nLoadNumber when it started
    const std::atomic<bool>* pCancel = nullptr;
    ExtensionMap map;
    CExtensionManager::LoadFigures figures;
};

CManagePage::CManagePage() : CKVPage(IDD_MANAGE) {}
CManagePage::~CManagePage() { StopLoad(); }

BOOL CManagePage::OnInitDialog() {
    m_hPostTarget = m_hWnd;
    m_strIntro = fw::LoadResString(IDS_MANAGE_INTRO);
    m_groupImage = LoadSkinImage(nullptr, L"Images\\manageitem.png");
    if (m_btnRefresh.SubclassDlgItem(IDC_MANAGE_REFRESH, m_hWnd))
        m_btnRefresh.SetColor(Gdiplus::Color(Theme().m_clrAccent).ToCOLORREF());
    m_list.SetHost(m_pHost);
    m_list.CreateList(m_hWnd);
    ::ShowWindow(m_list.m_hWnd, SW_HIDE);
    // Nothing is loaded until the page is first shown.
    MarkReloadNeeded();
    Layout();
    return FALSE;
}

void CManagePage::RequestReload() {
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        m_bPendingAll = true;
    }
    // Any thread: only a post reaches the window; without one the page reloads when next shown.
    const HWND target = m_hPostTarget.load();
    if (!target || !::PostMessageW(target, WM_MANAGE_RELOAD_REQUEST, 0, 0)) MarkReloadNeeded();
}

void CManagePage::RequestReload(const std::wstring& extension) {
    try {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        m_setPendingNames.insert(win::ToLower(extension));
    } catch (...) {
        KV_LOG_CAUGHT();
        RequestReload();
        return;
    }
    const HWND target = m_hPostTarget.load();
    if (!target || !::PostMessageW(target, WM_MANAGE_RELOAD_REQUEST, 0, 0)) MarkReloadNeeded();
}

void CManagePage::OnPageShown() {
    Layout();
    if (TakeReloadNeeded()) {
        m_bLoading = true;
        ::ShowWindow(m_list.m_hWnd, SW_HIDE);
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
        StartReload();
    } else {
        // Extensions that changed while the page was hidden.
        OnReloadRequest();
    }
}

void CManagePage::StartReload() {
    SetOneShotTimer(kReloadTimer, kReloadDelayMs, [this] { OnReloadTimer(); });
}

void CManagePage::OnReloadTimer() {
    // The rows the open Change Association dialog refers to must stay: try again shortly.
    if (m_list.m_bBusy) {
        SetOneShotTimer(kReloadTimer, kReloadDelayMs, [this] { OnReloadTimer(); });
        return;
    }
    m_bLoading = true;
    ::ShowWindow(m_list.m_hWnd, SW_HIDE);
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    StartLoad();
}

void CManagePage::StartLoad() {
    if (m_bLoadRunning) {
        // What the running load reads may be older than the request: another follows it.
        m_bReloadQueued = true;
        return;
    }
    auto job = std::make_shared<LoadJob>();
    job->nNumber = ++m_nLoadNumber;
    job->pCancel = &m_bCancelLoad;
    if (g_pScanEngine) {
        job->env = g_pScanEngine->m_manager.Environment();
        // The load only reads, so the monitor goes on recording outside changes meanwhile.
        job->bHaveEngine = true;
    }
    m_bCancelLoad = false;
    m_bLoadRunning = true;
    // The page joins the worker before it goes, so the worker may use the page's cancel flag; it
    // reaches the page only through the queue, which drops what arrives after the window.
    m_loadWorker = win::StartWorker([this, job, poster = TaskPoster()]() mutable {
        RunLoad(*job);
        const std::atomic<bool>* cancel = job->pCancel;
        // A full message queue is tried again for a while.
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (poster.Post([this, job] { OnLoadDone(job); })) break;
            if (cancel->load()) break;
            ::Sleep(50);
        }
        job.reset();
    });
    if (m_loadWorker) return;
    // No thread could start: the list is read here rather than not at all.
    RunLoad(*job);
    OnLoadDone(std::move(job));
}

void CManagePage::RunLoad(LoadJob& job) {
    // The program cache asks the shell for names and icons on this thread.
    const win::ComInit com(COINIT_APARTMENTTHREADED);
    try {
        if (job.bHaveEngine) {
            CExtensionManager manager(job.env);
            manager.LoadAll(job.map, job.pCancel);
            job.figures = manager.LastLoadFigures();
        }
    } catch (...) {
        // Out of memory: the list shows what could not be read as nothing rather than half.
        KV_LOG_CAUGHT();
        job.map.clear();
        job.figures = {};
    }
}

void CManagePage::OnLoadDone(std::shared_ptr<LoadJob> job) {
    // Only the running load's result is taken: one stopped before its word arrived is dropped.
    if (!job || !m_bLoadRunning || job->nNumber != m_nLoadNumber) return;
    // The worker has posted its last word and is ending.
    m_loadWorker.Join();
    m_bLoadRunning = false;
    m_pFinishedLoad = std::move(job);
    ApplyFinishedLoad();
}

void CManagePage::ApplyFinishedLoad() {
    if (!m_pFinishedLoad) return;
    // The rows the open Change Association dialog refers to must stay: take the map afterwards.
    if (m_list.m_bBusy) {
        SetOneShotTimer(kFinishedLoadTimer, kReloadDelayMs, [this] { ApplyFinishedLoad(); });
        return;
    }
    std::shared_ptr<LoadJob> job = std::move(m_pFinishedLoad);
    const int scroll = m_list.GetScrollPos();
    // The rows point at the records: they go first.
    m_list.Clear(false);
    m_arrListed.clear();
    m_mapProgramText.clear();
    m_mapLoaded = std::move(job->map);
    m_nLastLoadRecords = job->figures.records;
    m_nLastLoadPrograms = job->figures.programs;
    job.reset();
    ApplyFilter(true);
    FillList();
    m_list.SetScrollPos(scroll);
    m_bLoading = false;
    ::ShowWindow(m_list.m_hWnd, SW_SHOW);
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
    if (m_bReloadQueued) {
        m_bReloadQueued = false;
        StartReload();
    } else {
        // Extensions that changed while the load ran.
        OnReloadRequest();
    }
}

void CManagePage::StopLoad() {
    m_bCancelLoad = true;
    // A finished load whose word is still queued is dropped, never applied: it no longer matches.
    ++m_nLoadNumber;
    m_loadWorker.Join();
    m_pFinishedLoad.reset();
    m_bLoadRunning = false;
    m_bReloadQueued = false;
}

void CManagePage::OnReloadRequest() {
    bool all = false;
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        std::swap(all, m_bPendingAll);
        if (all) m_setPendingNames.clear();
    }
    const bool visible = ::IsWindowVisible(m_hWnd) != FALSE;
    if (all) {
        if (visible)
            StartReload();
        else
            MarkReloadNeeded();
        return;
    }
    // Named extensions wait for a load that runs (it may have read them before they changed) and
    // for the page to be shown.
    if (!visible || m_bLoading || m_bLoadRunning) return;
    if (m_list.m_bBusy) {
        SetOneShotTimer(kNamedReloadTimer, kReloadDelayMs, [this] { OnReloadRequest(); });
        return;
    }
    std::set<std::wstring> names;
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        names.swap(m_setPendingNames);
    }
    if (!names.empty()) ReadNamedExtensions(names);
}

void CManagePage::ReadNamedExtensions(const std::set<std::wstring>& names) {
    if (!g_pScanEngine) return;
    const int scroll = m_list.GetScrollPos();
    // The rows point at the records, and a record may go: they go first.
    m_list.Clear(false);
    m_arrListed.clear();
    for (const std::wstring& name : names) {
        auto found = m_mapLoaded.find(name);
        if (found != m_mapLoaded.end()) m_mapProgramText.erase(found->second.get());
        if (g_pScanEngine->m_manager.ReloadNamed(name, m_mapLoaded)) ++m_nSingleRereads;
    }
    ApplyFilter(false);
    FillList();
    m_list.SetScrollPos(scroll);
}

void CManagePage::ApplyFilter(bool writeBack) {
    const std::wstring typed = GetDlgItemText(IDC_MANAGE_FILTER);
    const std::wstring trimmed = TrimBlanks(typed);
    if (writeBack && trimmed != typed) {
        m_bSettingFilterText = true;
        SetDlgItemText(IDC_MANAGE_FILTER, trimmed);
        m_bSettingFilterText = false;
    }
    m_strFilter = trimmed;
    m_arrListed.clear();
    if (trimmed.empty()) {
        for (auto& [name, record] : m_mapLoaded) m_arrListed.push_back(record.get());
        return;
    }
    // Extension names are matched with their dot ("txt" finds ".txt", not ".atxt"); program
    // names as typed ("notepad" finds Notepad).
    const std::wstring program = win::ToLower(trimmed);
    std::wstring filter = program;
    if (filter[0] != L'.') filter.insert(0, L".");
    for (auto& [name, record] : m_mapLoaded) {
        bool listed = win::ToLower(record->GetName()).find(filter) != std::wstring::npos;
        if (!listed) {
            // The lower-case program names, one a line, worked out once per loaded record.
            auto [text, added] = m_mapProgramText.try_emplace(record.get());
            if (added)
                for (const auto& [key, verb] : record->GetCurrentVerbs())
                    if (verb) text->second += win::ToLower(verb->GetProgramName()) + L"\n";
            listed = text->second.find(program) != std::wstring::npos;
        }
        if (listed) m_arrListed.push_back(record.get());
    }
}

void CManagePage::FillList() {
    // Each extension heads its rows as a sub-header of its category's group, names in ordinal
    // order. A group is given only the names of its own category's extensions: the others would
    // stay empty and undrawn, and with thousands of extensions in dozens of categories they would
    // cost a filter far more than the rows themselves.
    std::map<std::wstring, std::vector<std::wstring>> namesByCategory;
    std::map<std::wstring, std::wstring> categories;
    for (CFileExtension* record : m_arrListed) {
        namesByCategory[record->GetDescription()].push_back(record->GetName());
        categories.emplace(record->GetName(), record->GetDescription());
    }
    for (auto& [category, names] : namesByCategory) {
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end(),
                                [](const std::wstring& a, const std::wstring& b) { return win::EqualsNoCase(a, b); }),
                    names.end());
    }
    ::SendMessageW(m_list.m_hWnd, WM_SETREDRAW, FALSE, 0);
    m_list.Clear(false);
    m_list.ClearSubHeaderNames();
    m_list.SetSubHeaderCategories(std::move(categories));

    struct GroupSlot {
        CRLIGroup* group = nullptr;
        std::map<std::wstring, int> index;  // lower-case name -> sub-header
    };
    std::map<std::wstring, GroupSlot> groups;
    const std::wstring change = fw::LoadResString(IDS_MANAGE_CHANGE);
    const CSkinImage* ok = m_list.OkImage();
    const CSkinImage* groupImage = m_groupImage ? &m_groupImage : nullptr;
    m_list.BeginBulkInsert();
    for (CFileExtension* record : m_arrListed) {
        GroupSlot* slot = nullptr;
        int subHeader = -1;
        const std::wstring& defaultVerb = record->GetDefaultVerb();
        for (const auto& [key, verb] : record->GetCurrentVerbs()) {
            if (!verb) continue;
            std::wstring program = verb->GetProgramName();
            if (program.empty()) continue;
            if (!slot) {
                // The group of the category, made when its first row comes.
                const std::wstring& category = record->GetDescription();
                slot = &groups[category];
                if (!slot->group) {
                    m_list.ClearSubHeaderNames();
                    for (const std::wstring& name : namesByCategory[category]) {
                        slot->index.emplace(win::ToLower(name), static_cast<int>(slot->index.size()));
                        m_list.AddSubHeader(name, false);
                    }
                    slot->group = m_list.GetOrCreateGroup(category, false, groupImage);
                }
                auto at = slot->index.find(win::ToLower(record->GetName()));
                if (at == slot->index.end()) break;
                subHeader = at->second;
            }
            auto* row = new CManageListItem(record, key, verb->GetLabel(), std::move(program), verb->GetProgramIcon(),
                                            change);
            if (win::EqualsNoCase(key, defaultVerb)) row->m_pLeadImage = ok;
            m_list.InsertItem(row, slot->group, subHeader);
        }
    }
    m_list.EndBulkInsert();
    ::SendMessageW(m_list.m_hWnd, WM_SETREDRAW, TRUE, 0);
    ::RedrawWindow(m_list.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME);
}

void CManagePage::ApplyTypedFilter() {
    if (m_bLoading || m_list.m_bBusy) return;
    ApplyFilter(false);
    FillList();
}

void CManagePage::OnOK() {
    if (::GetFocus() == GetDlgItem(IDC_MANAGE_FILTER)) OnCommand(IDC_MANAGE_REFRESH, BN_CLICKED, GetDlgItem(IDC_MANAGE_REFRESH));
}

bool CManagePage::OnCommand(int id, int notifyCode, HWND control) {
    if (id == IDC_MANAGE_REFRESH && notifyCode == BN_CLICKED) {
        m_strFilter = GetDlgItemText(IDC_MANAGE_FILTER);
        StartReload();
        return true;
    }
    if (id == IDC_MANAGE_FILTER && notifyCode == EN_CHANGE) {
        if (!m_bSettingFilterText && !m_bLoading)
            SetOneShotTimer(kTypedFilterTimer, kTypedFilterDelayMs, [this] { ApplyTypedFilter(); });
        return true;
    }
    return CKVPage::OnCommand(id, notifyCode, control);
}

void CManagePage::ShowMessage(const std::wstring& text, UINT style) {
    HWND owner = m_pHost ? m_pHost->HostWindow() : m_hWnd;
    XMessageBox(owner, text.c_str(), fw::LoadResString(IDS_APP_NAME).c_str(), style);
}

void CManagePage::OnChangeClicked() {
    std::wstring extension, verb;
    if (!m_list.TakePendingChange(extension, verb) || m_list.m_bBusy || m_bLoading) return;
    auto found = m_mapLoaded.find(extension);
    if (found == m_mapLoaded.end() || !found->second) return;
    ChangeAction(*found->second, verb);
}

void CManagePage::ChangeAction(CFileExtension& record, const std::wstring& verb) {
    // The record is read again (before and after the dialog): its program names may change.
    m_mapProgramText.erase(&record);
    ReadAfresh(record);
    m_list.m_bBusy = true;
    const bool scanCycle = m_pHost && m_pHost->IsScanCycleActive();
    CChangeAppDlg dialog(m_pHost ? m_pHost->HostWindow() : ::GetAncestor(m_hWnd, GA_ROOT), record, verb, scanCycle);
    if (m_fnPrepareDialog) m_fnPrepareDialog(dialog);
    const INT_PTR answer = dialog.DoModal();
    if (answer == IDOK && !dialog.GetCommand().empty()) {
        ReadAfresh(record);
        m_mapProgramText.erase(&record);
        KVChangeResult result = KVChangeResult::WriteFailed;
        std::wstring backup;
        const BOOL changed = g_pScanEngine ? g_pScanEngine->ChangeAction(record, verb, dialog.GetCommand(), &result,
                                                                          &backup)
                                           : FALSE;
        if (changed) {
            const auto& verbs = record.GetCurrentVerbs();
            auto now = verbs.find(verb);
            if (CManageListItem* row = m_list.FindRow(record.GetName(), verb); row && now != verbs.end() && now->second) {
                row->SetProgram(now->second->GetProgramName(), now->second->GetProgramIcon());
                ::InvalidateRect(m_list.m_hWnd, nullptr, FALSE);
            }
        } else {
            const wchar_t* name = record.GetName().c_str();
            UINT id = IDS_CHANGE_WRITE_FAILED;
            switch (result) {
            case KVChangeResult::InvalidRequest: id = IDS_CHANGE_INVALID_REQUEST; break;
            case KVChangeResult::ProgramMissing: id = IDS_CHANGE_PROGRAM_MISSING; break;
            case KVChangeResult::BackupFailed: id = IDS_CHANGE_BACKUP_FAILED; break;
            case KVChangeResult::RepairRunning: id = IDS_CHANGE_REPAIR_RUNNING; break;
            default: break;
            }
            ShowMessage(win::Format(fw::LoadResString(id).c_str(), verb.c_str(), name, backup.c_str()),
                        MB_OK | MB_ICONWARNING);
        }
    } else if (answer == IDOK) {
        // Find New Application: a scan of this extension takes over.
        if (m_pHost) {
            const std::wstring name = record.GetName();
            if (m_pHost->IsScanCycleActive()) m_pHost->CancelScan();
            m_pHost->StartScan(name);
        }
    }
    m_list.m_bBusy = false;
}

void CManagePage::Layout() {
    if (!m_hWnd) return;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    const int width = client.right;
    // The introduction across the whole width.
    const int introHeight = toolpage::PlaceIntro(m_hWnd, m_strIntro, width, 0);

    HWND caption = GetDlgItem(IDC_MANAGE_FILTER_CAPTION), edit = GetDlgItem(IDC_MANAGE_FILTER), refresh = GetDlgItem(IDC_MANAGE_REFRESH);
    const int lineTop = introHeight + fw::ScaleDpi(10);
    const int editHeight = fw::ScaleDpi(22);
    int captionWidth = fw::ScaleDpi(36);
    if (caption) {
        fw::CClientDC dc(caption);
        HGDIOBJ previous = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(caption, WM_GETFONT, 0, 0)));
        SIZE size{};
        ::GetTextExtentPoint32W(dc, L"Filter:", 7, &size);
        ::SelectObject(dc, previous);
        if (size.cx > 0) captionWidth = size.cx + fw::ScaleDpi(2);
        ::MoveWindow(caption, 0, lineTop + fw::ScaleDpi(4), captionWidth, editHeight - fw::ScaleDpi(4), TRUE);
    }
    const int editLeft = captionWidth + fw::ScaleDpi(5);
    const int editWidth = fw::ScaleDpi(220);
    if (edit) ::MoveWindow(edit, editLeft, lineTop, editWidth, editHeight, TRUE);
    const int buttonHeight = editHeight + fw::ScaleDpi(12);
    if (refresh)
        ::MoveWindow(refresh, editLeft + editWidth + fw::ScaleDpi(5), lineTop - fw::ScaleDpi(6), fw::ScaleDpi(90),
                     buttonHeight, TRUE);
    m_nListTop = lineTop - fw::ScaleDpi(6) + buttonHeight + fw::ScaleDpi(10);
    if (m_list.m_hWnd)
        ::MoveWindow(m_list.m_hWnd, 0, m_nListTop, width, std::max(0, static_cast<int>(client.bottom) - m_nListTop),
                     TRUE);
    if (width != m_nLastWidth) {
        m_nLastWidth = width;
        m_list.Refit();
    }
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CManagePage::Paint(HDC dc, const RECT& client) {
    if (m_bLoading) {
        Gdiplus::Graphics graphics(dc);
        graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
        const Gdiplus::RectF band(0, static_cast<Gdiplus::REAL>(m_nListTop + fw::ScaleDpi(30)),
                                  static_cast<Gdiplus::REAL>(client.right), static_cast<Gdiplus::REAL>(fw::ScaleDpi(30)));
        DrawTextInRect(&graphics, band, fw::LoadResString(IDS_MANAGE_LOADING), Theme().m_pFontNormal.get(),
                       Theme().m_pListTextBrush.get(), 1, 1);
    }
}

bool CManagePage::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    switch (message) {
    case WM_MANAGE_RELOAD_REQUEST:
        OnReloadRequest();
        result = TRUE;
        return true;
    case WM_MANAGELIST_CHANGE_CLICKED:
        OnChangeClicked();
        result = TRUE;
        return true;
    case WM_DESTROY:
        m_hPostTarget = nullptr;
        StopLoad();
        return false;
    default:
        return CKVPage::OnMessage(message, wParam, lParam, result);
    }
}
