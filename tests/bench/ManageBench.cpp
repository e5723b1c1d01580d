// Manage page benchmark: a generated registry of N extensions (default 2,000) in a sandbox, with
// categories in the extension database; the page is shown in a stand-in frame and timed until
// its list is on screen, then filtered by typed texts. Printed beside the same figures for 100
// extensions (the baseline: what does not grow with the registry costs the same there) and beside
// the extension manager's load alone, without the page. The shell is asked for program names and
// icons through the program cache; the count of its requests is printed against the number of
// distinct programs.
//   wine-run tests/bench/kv_manage_bench.exe [N] [seed]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <vector>
#include <string>

#include "engine/CategoryCache.h"
#include "engine/ScanEngine.h"
#include "store/CppSQLite3.h"
#include "store/DBManager.h"
#include "tests/fixtures/AssocFixture.h"
#include "tests/support/RegistrySandbox.h"
#include "tests/support/TempFolder.h"
#include "tests/ui/manage/PageTestHost.h"
#include "ui/ManagePage.h"
#include "uikit/ThemeResources.h"
#include "win/Paths.h"
#include "win/Strings.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

void Pump() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

struct Figures {
    unsigned extensions = 0;
    unsigned rows = 0;
    double shownMs = 0;         // OnPageShown until the filled list is painted
    double longestStallMs = 0;  // longest time the UI thread did not answer messages meanwhile
    unsigned recordsRead = 0, programsRead = 0;  // by the page's load
    double oneExtensionMs = 0;  // one extension's change until its rows are painted again
    double managerLoadMs = 0;   // the extension manager's LoadAll alone, program cache warm
    double refreshMs = 0;       // Refresh: registry read again, list refilled and painted
    double filterMs[4] = {};    // typed filters, each until painted
    unsigned filterListed[4] = {};
    unsigned long shellRequests = 0;
    unsigned distinctPrograms = 0;
    // The parts of the manager's load, over the same extensions, with what extensions share
    // worked out once (as LoadAll reads) and, in brackets, each extension read on its own.
    double readMs = 0, openWithMs = 0, categoryMs = 0;
    double readAloneMs = 0, openWithAloneMs = 0, categoryAloneMs = 0;
};

const wchar_t* const kFilters[4] = {L"kvx1", L"exe", L"no-such-text", L""};

// 30 categories, the extensions spread over them.
void FillCategories(const std::wstring& databaseFolder, const kvfixture::CAssocFixture& fixture) {
    CDBManager db;
    db.Open(databaseFolder);
    db.Close();
    CppSQLite3DB sql;
    sql.Open(win::JoinPath(databaseFolder, L"kv_db.db"));
    sql.ExecuteStatement(L"BEGIN");
    for (int i = 0; i < 30; ++i)
        sql.ExecuteStatement(win::Format(L"INSERT INTO type (id, name) VALUES (%d, 'Category %d')", i + 1, i + 1));
    int n = 0;
    for (const auto& plan : fixture.Extensions()) {
        const std::wstring name = plan.name.substr(1);
        sql.ExecuteStatement(win::Format(L"INSERT OR IGNORE INTO extension (ext, type_id, default_filetype, must_scan) "
                                         L"VALUES ('%s', %d, '', 0)",
                                         name.c_str(), (n++ % 30) + 1));
    }
    sql.ExecuteStatement(L"COMMIT");
}

Figures Measure(size_t count, uint32_t seed) {
    Figures figures;
    kvtest::TempFolder folder;
    kvtest::RegistrySandbox sandbox;
    kvfixture::CAssocFixture fixture({folder.Path()});
    fixture.GenerateRandom({seed, count, 0.2, 3});
    if (!fixture.CreateProgramFiles() || !fixture.WriteRegistry(sandbox.Roots())) {
        std::fprintf(stderr, "fixture could not be written\n");
        return figures;
    }
    kvfixture::ScopedFixtureEnvironment environment(fixture);
    CEngineEnvironment env;
    env.m_roots = sandbox.Roots();
    env.m_platform = AssocPlatform{};
    env.m_strDatabaseFolder = folder.File(L"db");
    env.m_strDumpFolder = folder.Path();
    env.m_bNotifyShell = false;
    FillCategories(env.m_strDatabaseFolder, fixture);

    kvtest::CRecordingPageHost host;
    CKVScanEngine engine(&host, env);
    g_pScanEngine = &engine;
    {
        CManagePage page;
        page.CreatePage(host.HostWindow(), &host);
        host.m_pManagePage = &page;
        host.ShowPage(page.m_hWnd);
        Pump();
        const unsigned long requestsBefore = CProgramCache::ShellRequests();
        auto start = Clock::now();
        page.OnPageShown();
        auto lastAnswer = Clock::now();
        while (page.IsLoading() || page.HasTimer(CManagePage::kReloadTimer)) {
            Pump();
            figures.longestStallMs = std::max(figures.longestStallMs, Ms(lastAnswer));
            lastAnswer = Clock::now();
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
        Pump();
        ::UpdateWindow(page.List().m_hWnd);
        ::GdiFlush();
        figures.shownMs = Ms(start);
        figures.recordsRead = static_cast<unsigned>(page.LastLoadRecords());
        figures.programsRead = static_cast<unsigned>(page.LastLoadPrograms());
        figures.shellRequests = CProgramCache::ShellRequests() - requestsBefore;
        figures.extensions = static_cast<unsigned>(page.LoadedCount());
        figures.rows = static_cast<unsigned>(page.List().GetRowCount());

        for (int i = 0; i < 4; ++i) {
            ::SetDlgItemTextW(page.m_hWnd, IDC_MANAGE_FILTER, kFilters[i]);
            start = Clock::now();
            page.ApplyTypedFilter();
            Pump();
            ::UpdateWindow(page.List().m_hWnd);
            ::GdiFlush();
            figures.filterMs[i] = Ms(start);
            figures.filterListed[i] = static_cast<unsigned>(page.ListedCount());
        }

        // Refresh: the timer's delay is part of what the user waits for.
        start = Clock::now();
        ::SendMessageW(page.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_MANAGE_REFRESH, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(page.m_hWnd, IDC_MANAGE_REFRESH)));
        while (page.IsLoading() || page.HasTimer(CManagePage::kReloadTimer)) {
            Pump();
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
        Pump();
        ::UpdateWindow(page.List().m_hWnd);
        figures.refreshMs = Ms(start);

        // A change of one known extension (as after Revert on the Monitor page): only it is read.
        const std::wstring changed = fixture.Extensions().front().name;
        const size_t rereadsBefore = page.SingleRereads();
        start = Clock::now();
        page.RequestReload(changed);
        while (page.SingleRereads() == rereadsBefore) {
            Pump();
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
        ::UpdateWindow(page.List().m_hWnd);
        figures.oneExtensionMs = Ms(start);
        host.m_pManagePage = nullptr;
    }
    // The manager alone, over the same registry (program cache warm).
    ExtensionMap map;
    auto start = Clock::now();
    engine.m_manager.LoadAll(map);
    figures.managerLoadMs = Ms(start);
    std::set<std::wstring> programs;
    for (const auto& [name, record] : map)
        for (const auto& [key, verb] : record->GetCurrentVerbs())
            if (verb && !verb->GetProgramPath().empty()) programs.insert(verb->GetProgramPath());
    figures.distinctPrograms = static_cast<unsigned>(programs.size());
    for (const bool shared : {true, false}) {
        CFileExtRegUtil util(env.m_roots, env.m_platform);
        if (shared) {
            // As LoadAll: shared results, the enumeration first (it tells which FileExts keys exist).
            util.EnableSharedResults(true);
            std::vector<std::wstring> names;
            util.EnumExtensionKeys(util.CurrentUser(), names);
            util.EnumExtensionKeys(util.ClassesRoot(), names);
        }
        CDBManager db;
        db.Open(env.m_strDatabaseFolder);
        std::vector<std::unique_ptr<CFileExtension>> records;
        for (const auto& [name, record] : map) records.push_back(std::make_unique<CFileExtension>(name));
        start = Clock::now();
        for (auto& record : records) util.ReadExtension(*record);
        (shared ? figures.readMs : figures.readAloneMs) = Ms(start);
        start = Clock::now();
        for (auto& record : records) util.CollectOpenWithApps(*record);
        (shared ? figures.openWithMs : figures.openWithAloneMs) = Ms(start);
        start = Clock::now();
        std::wstring category;
        if (shared) {
            CCategoryCache categories(db, env.m_strDatabaseFolder);
            for (auto& record : records) category = categories.Lookup(record->m_strName);
        } else {
            for (auto& record : records) db.GetTypeName(record->m_strName, category);
        }
        (shared ? figures.categoryMs : figures.categoryAloneMs) = Ms(start);
    }

    g_pScanEngine = nullptr;
    return figures;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const size_t count = argc > 1 ? static_cast<size_t>(_wtoi(argv[1])) : 2000;
    const uint32_t seed = argc > 2 ? static_cast<uint32_t>(_wtoi(argv[2])) : 1;
    CThemeResources theme;
    Measure(20, seed + 1);  // warms up window classes, fonts, GDI+ and the shell
    const Figures base = Measure(100, seed);
    const Figures full = Measure(count, seed);
    std::printf("Manage page, 800 x 580 pixels, 30 categories (times in ms)\n");
    std::printf("%-44s %12s %12s\n", "", "baseline", "measured");
    std::printf("%-44s %12u %12u\n", "extensions loaded", base.extensions, full.extensions);
    std::printf("%-44s %12u %12u\n", "rows (actions with a program)", base.rows, full.rows);
    std::printf("%-44s %12.1f %12.1f\n", "page shown -> list on screen (incl. 100 ms)", base.shownMs, full.shownMs);
    std::printf("%-44s %12.1f %12.1f\n", "  longest UI-thread stall meanwhile", base.longestStallMs,
                full.longestStallMs);
    std::printf("%-44s %12u %12u\n", "  records read by the page's load", base.recordsRead, full.recordsRead);
    std::printf("%-44s %12u %12u\n", "  distinct programs of their actions", base.programsRead, full.programsRead);
    std::printf("%-44s %12.1f %12.1f\n", "extension manager LoadAll alone (no page)", base.managerLoadMs,
                full.managerLoadMs);
    std::printf("%-44s %12.1f %12.1f   (each alone: %.1f / %.1f)\n", "  of which: reading the associations",
                base.readMs, full.readMs, base.readAloneMs, full.readAloneMs);
    std::printf("%-44s %12.1f %12.1f   (each alone: %.1f / %.1f)\n", "  of which: collecting Open With programs",
                base.openWithMs, full.openWithMs, base.openWithAloneMs, full.openWithAloneMs);
    std::printf("%-44s %12.1f %12.1f   (each alone: %.1f / %.1f)\n", "  of which: categories from the database",
                base.categoryMs, full.categoryMs, base.categoryAloneMs, full.categoryAloneMs);
    std::printf("%-44s %12.1f %12.1f\n", "Refresh -> list on screen (incl. 100 ms)", base.refreshMs, full.refreshMs);
    std::printf("%-44s %12.1f %12.1f\n", "one extension changed -> its rows repainted", base.oneExtensionMs,
                full.oneExtensionMs);
    for (int i = 0; i < 4; ++i) {
        const std::string label = "typed filter \"" + win::WideToUtf8(kFilters[i]) + "\" -> painted";
        std::printf("%-44s %12.1f %12.1f   (%u / %u listed)\n", label.c_str(), base.filterMs[i], full.filterMs[i],
                    base.filterListed[i], full.filterListed[i]);
    }
    std::printf("%-44s %12lu %12lu\n", "shell requests for names and icons", base.shellRequests, full.shellRequests);
    std::printf("%-44s %12u %12u\n", "distinct programs", base.distinctPrograms, full.distinctPrograms);
    return 0;
}
