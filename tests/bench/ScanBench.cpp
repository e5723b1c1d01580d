// Prints how fast a full scan is against the system's own association lookup. It fills the
// classes root of the Wine prefix it runs in with N generated extensions, so run it only in a
// throwaway prefix (scripts/bench does):
//   wine-run tests/bench/kv_scan_bench.exe [extensions] [seed] [rounds]
//   wine-run tests/bench/kv_scan_bench.exe --fill <extensions> [seed]    (only fills the prefix)
//   wine-run tests/bench/kv_scan_bench.exe --resolve                     (AssocQueryStringW for all)
// Figures: the engine's full-scan time and time per extension, the time per extension of
// AssocQueryStringW(ASSOCSTR_EXECUTABLE) over the same extensions, their ratio, the same scan
// with one reader thread, and the peak working set; and, per extension, the registry calls and file probes of each (every one a round
// trip to the kernel, on Wine to the Wine server).
#include <windows.h>
#include <psapi.h>
#include <shlwapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "assoc/FileExtRegUtil.h"
#include "engine/ExtScanner.h"
#include "engine/ParallelReader.h"
#include "engine/Report.h"
#include "store/DBManager.h"
#include "tests/bench/CallCounter.h"
#include "tests/fixtures/AssocFixture.h"
#include "tests/support/TempFolder.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double WorkingSetMb() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.WorkingSetSize / (1024.0 * 1024.0);
}

double PeakWorkingSetMb() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.PeakWorkingSetSize / (1024.0 * 1024.0);
}

// Bytes a record's parts hold on the heap, summed over the scan's records; a verb map that several
// records share counts once. Heap block overheads are left out, so the working set is larger.
struct RecordBytes {
    double records = 0;      // the records themselves (extension object, embedded types)
    double recordText = 0;   // the record's own texts (name, description)
    double typeText = 0;     // texts of every type (ProgIDs, commands, program paths)
    double verbs = 0;        // verb maps: nodes, verb objects and their texts
    double openWith = 0;     // Open-With list slots and the types they point to (objects only)
    double apps = 0;         // application maps
    std::unordered_set<const void*> seenVerbMaps;

    std::unordered_set<const void*> seenTexts;

    static double Text(const std::wstring& text) {
        // Short texts live inside the string object.
        return text.capacity() > 7 ? (text.capacity() + 1) * sizeof(wchar_t) : 0;
    }
    // A shared text counts once, however many records hold it: its block and its characters.
    double Text(const SharedText& text) {
        if (text.empty() || !seenTexts.insert(&text.str()).second) return 0;
        return sizeof(std::atomic<long>) * 2 + sizeof(std::wstring) + Text(text.str());
    }
    void AddType(const CFileTypeInfo& type) {
        typeText += Text(type.m_strProgID) + Text(type.m_strEffectiveProgID) + Text(type.m_strCommand) +
                    Text(type.m_strProgramPath) + Text(type.m_strTarget) + Text(type.m_strDefaultVerb);
        const VerbMap& map = type.GetVerbs();
        if (map.empty() || !seenVerbMaps.insert(&map).second) return;
        // A map held apart from the type, with its shared-pointer control block.
        if (static_cast<const void*>(&map) != static_cast<const void*>(&type.m_mapVerbs))
            verbs += sizeof(VerbMap) + 2 * sizeof(void*) + 2 * sizeof(int);
        for (const auto& [name, verb] : map) {
            verbs += 4 * sizeof(void*) + sizeof(VerbMap::value_type) + Text(name);
            if (verb)
                verbs += sizeof(CVerb) + Text(verb->m_strName) + Text(verb->m_strCommand) +
                         Text(verb->m_strProgramPath) + Text(verb->m_strLabel);
        }
    }
    void Add(const CFileExtension& record) {
        records += sizeof(CFileExtension);
        recordText += Text(record.m_strName) + Text(record.m_strDescription);
        AddType(record.m_userChoice);
        AddType(record.m_classesDefault);
        for (const FileTypeList* list : {&record.m_userOpenWith, &record.m_classesOpenWith}) {
            openWith += list->capacity() * sizeof(void*);
            for (const auto& type : *list) {
                openWith += sizeof(CFileTypeInfo);
                AddType(*type);
            }
        }
        for (const auto& [name, app] : record.m_mapApps)
            apps += 4 * sizeof(void*) + sizeof(OpenAppMap::value_type) + Text(name) + sizeof(COpenApp) +
                    Text(app->m_strName) + Text(app->m_strCommand) + Text(app->m_strProgramPath);
    }
    void Print(size_t count) const {
        const double n = count ? static_cast<double>(count) : 1.0;
        const double total = records + recordText + typeText + verbs + openWith + apps;
        std::wprintf(L"bytes per record (heap blocks, overheads not counted): %.0f in all: record objects %.0f, "
                     L"record texts %.0f, type texts %.0f, verb maps %.0f, Open-With types %.0f, applications %.0f\n",
                     total / n, records / n, recordText / n, typeText / n, verbs / n, openWith / n, apps / n);
    }
};

// Where the scan's calls go: the collection of the extension names, the reading of every
// extension with the shared results of one scan, and the same reading once more with every shared
// file type already known, which is what each extension costs on its own.
void CountPhases(const CEngineEnvironment& env, const std::vector<std::wstring>& names, kvbench::CallCounts& collect,
                 kvbench::CallCounts& firstRead, kvbench::CallCounts& ownRead) {
    CFileExtRegUtil util(env.m_roots, env.m_platform);
    util.EnableSharedResults(true);
    kvbench::CallCounts before = kvbench::CCallCounter::Snapshot();
    std::vector<std::wstring> collected;
    util.EnumExtensionKeys(util.ClassesRoot(), collected);
    util.EnumExtensionKeys(util.CurrentUser(), collected);
    collect = kvbench::CCallCounter::Snapshot() - before;
    for (int pass = 0; pass < 2; ++pass) {
        before = kvbench::CCallCounter::Snapshot();
        for (const auto& name : names) {
            CFileExtension record(name);
            util.ReadExtension(record);
        }
        (pass == 0 ? firstRead : ownRead) = kvbench::CCallCounter::Snapshot() - before;
    }
}

}  // namespace

// For whole-process runs (scripts/bench-report): fills the prefix with N generated extensions
// whose program files live in a folder that stays, and nothing else.
int FillPrefix(size_t count, uint32_t seed, const std::wstring& programs) {
    kvfixture::CAssocFixture fixture({programs});
    fixture.GenerateRandom({seed, count, 0.2, 3});
    if (!fixture.CreateProgramFiles() || !fixture.WriteRegistry(win::RegistryRoots{})) {
        std::fwprintf(stderr, L"the generated registry could not be written\n");
        return 1;
    }
    std::wprintf(L"extensions generated: %zu, programs in %ls\n", count, programs.c_str());
    return 0;
}

// The resolver program a whole-process run compares with: AssocQueryStringW(ASSOCSTR_EXECUTABLE)
// for every extension key of the classes root.
int ResolveAll() {
    std::vector<std::wstring> names;
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
        DWORD length = ARRAYSIZE(name);
        LONG rc = ::RegEnumKeyExW(HKEY_CLASSES_ROOT, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc == ERROR_SUCCESS && length > 0 && name[0] == L'.') names.emplace_back(name, length);
    }
    size_t found = 0;
    for (const auto& extension : names) {
        wchar_t buffer[MAX_PATH * 2];
        DWORD length = ARRAYSIZE(buffer);
        if (SUCCEEDED(::AssocQueryStringW(ASSOCF_NONE, ASSOCSTR_EXECUTABLE, extension.c_str(), nullptr, buffer, &length)))
            ++found;
    }
    std::wprintf(L"resolved %zu of %zu extensions\n", found, names.size());
    return 0;
}

int wmain(int argc, wchar_t** argv) {
    if (argc > 2 && std::wcscmp(argv[1], L"--fill") == 0)
        return FillPrefix(static_cast<size_t>(_wtoi(argv[2])), argc > 3 ? static_cast<uint32_t>(_wtoi(argv[3])) : 1,
                          L"C:\\kvbench\\programs");
    if (argc > 1 && std::wcscmp(argv[1], L"--resolve") == 0) return ResolveAll();
    // "--filled": the prefix was filled by an earlier "--fill" run (scripts/bench does so), so the
    // peak working set is the scan's, not the generator's.
    const bool filled = argc > 1 && std::wcscmp(argv[1], L"--filled") == 0;
    const size_t count = argc > 1 && !filled ? static_cast<size_t>(_wtoi(argv[1])) : 2000;
    const uint32_t seed = argc > 2 && !filled ? static_cast<uint32_t>(_wtoi(argv[2])) : 1;
    const int rounds = argc > 3 ? std::max(1, _wtoi(argv[3])) : 3;
    kvtest::TempFolder folder;
    std::optional<kvfixture::ScopedFixtureEnvironment> environment;
    if (!filled) {
        kvfixture::CAssocFixture fixture({folder.File(L"programs")});
        fixture.GenerateRandom({seed, count, 0.2, 3});
        auto start = std::chrono::steady_clock::now();
        if (!fixture.CreateProgramFiles() || !fixture.WriteRegistry(win::RegistryRoots{})) {
            std::fwprintf(stderr, L"the generated registry could not be written\n");
            return 1;
        }
        std::wprintf(L"extensions generated: %zu (%zu ProgIDs), written in %.2f s\n", count, fixture.ProgIds().size(),
                     Seconds(start));
        environment.emplace(fixture);
    }
    auto start = std::chrono::steady_clock::now();
    const double workingSetBefore = WorkingSetMb();
    std::wprintf(L"working set before the scan: %.1f MB\n", workingSetBefore);
    {
        // The shell loads what the lookup needs on its first call; count from then on.
        wchar_t buffer[MAX_PATH * 2];
        DWORD length = ARRAYSIZE(buffer);
        ::AssocQueryStringW(ASSOCF_NONE, ASSOCSTR_EXECUTABLE, L".txt", nullptr, buffer, &length);
    }
    const bool counting = kvbench::CCallCounter::Install();
    kvbench::CallCounts scanCalls, baseCalls, readerCalls;

    // The production scan with its databases (empty tables) and dumps in a scratch folder.
    CEngineEnvironment env = CEngineEnvironment::Production();
    env.m_strDatabaseFolder = folder.File(L"db");
    env.m_strDumpFolder = folder.Path();
    {
        CDBManager db;
        db.Open(env.m_strDatabaseFolder);
    }
    // Rounds of the scan and of the baseline alternate, so a busy machine weighs on both alike;
    // the best round of each is compared.
    CExtScanner scanner(env);
    // The same scan with one reader, the engine before records were read on several threads.
    CEngineEnvironment oneReaderEnv = env;
    oneReaderEnv.m_nScanReaders = 1;
    CExtScanner oneReader(oneReaderEnv);
    std::vector<std::wstring> names;
    double bestScan = 1e30, bestBase = 1e30, bestOneReader = 1e30;
    size_t scanned = 0, problems = 0, found = 0;
    double peakAfterScan = 0;
    for (int round = 1; round <= rounds; ++round) {
        kvbench::CallCounts before = kvbench::CCallCounter::Snapshot();
        start = std::chrono::steady_clock::now();
        if (!scanner.StartScanThread(L"", nullptr)) {
            std::fwprintf(stderr, L"the scan could not start\n");
            return 1;
        }
        scanner.WaitForScan();
        const double scanSeconds = Seconds(start);
        if (round == 1) scanCalls = kvbench::CCallCounter::Snapshot() - before;
        scanned = scanner.m_pResultList->size();
        problems = 0;
        names.clear();
        for (const IFileExtension* record : *scanner.m_pResultList) {
            if (record->GetProblems()) ++problems;
            names.push_back(record->GetName());
        }
        if (round == 1) {
            peakAfterScan = PeakWorkingSetMb();
            RecordBytes bytes;
            for (const IFileExtension* record : *scanner.m_pResultList)
                bytes.Add(static_cast<const CFileExtension&>(*record));
            bytes.Print(scanned);
        }

        if (round > 1) {
            // Not in the first round, which gives the peak working set of the production scan.
            start = std::chrono::steady_clock::now();
            if (oneReader.StartScanThread(L"", nullptr)) oneReader.WaitForScan();
            bestOneReader = std::min(bestOneReader, Seconds(start));
        }

        // Baseline: the shell's own lookup of each extension's program, over the same extensions.
        before = kvbench::CCallCounter::Snapshot();
        start = std::chrono::steady_clock::now();
        found = 0;
        for (const auto& name : names) {
            wchar_t buffer[MAX_PATH * 2];
            DWORD length = ARRAYSIZE(buffer);
            if (SUCCEEDED(::AssocQueryStringW(ASSOCF_NONE, ASSOCSTR_EXECUTABLE, name.c_str(), nullptr, buffer, &length)))
                ++found;
        }
        const double baseSeconds = Seconds(start);
        if (round == 1) baseCalls = kvbench::CCallCounter::Snapshot() - before;
        std::wprintf(L"round %d: scan %.3f s, baseline %.3f s\n", round, scanSeconds, baseSeconds);
        bestScan = std::min(bestScan, scanSeconds);
        bestBase = std::min(bestBase, baseSeconds);
    }
    const double scanPerExt = bestScan * 1000 / scanned;
    const double basePerExt = bestBase * 1000 / scanned;
    std::wprintf(L"engine full scan: %.3f s for %zu extensions (%zu with problems), %.3f ms per extension\n", bestScan,
                 scanned, problems, scanPerExt);
    std::wprintf(L"baseline AssocQueryStringW(ASSOCSTR_EXECUTABLE): %.3f s, %.3f ms per extension (%zu resolved)\n",
                 bestBase, basePerExt, found);
    std::wprintf(L"ratio engine / baseline per extension: %.2f\n", basePerExt > 0 ? scanPerExt / basePerExt : 0.0);
    if (bestOneReader < 1e30)
        std::wprintf(L"the same scan with one reader (not in round 1): %.3f s, %.3f ms per extension, ratio %.2f; "
                     L"readers in the production scan: %u\n",
                     bestOneReader, bestOneReader * 1000 / scanned, basePerExt > 0 ? bestOneReader * 1000 / scanned / basePerExt : 0.0,
                     CParallelReader::DefaultReaders());

    // What a whole-process report pays beyond the scan: building the text report of the last
    // scan's records, writing it, and letting the records go.
    {
        start = std::chrono::steady_clock::now();
        const std::string report = BuildReport(*scanner.m_pResultList, KVReportFormat::Text, {});
        const double buildSeconds = Seconds(start);
        start = std::chrono::steady_clock::now();
        const std::wstring reportPath = folder.File(L"report.txt");
        HANDLE file = ::CreateFileW(reportPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            ::WriteFile(file, report.data(), static_cast<DWORD>(report.size()), &written, nullptr);
            ::CloseHandle(file);
        }
        const double writeSeconds = Seconds(start);
        std::wprintf(L"text report of the scan: %.1f MB built in %.3f s, written in %.3f s\n",
                     report.size() / (1024.0 * 1024.0), buildSeconds, writeSeconds);
    }

    // What the scan no longer pays: the reader without its per-scan resolve cache, and the two
    // database queries per extension that the scan replaced by one query each.
    {
        CFileExtRegUtil util(env.m_roots, env.m_platform);
        // The first 2,000 extensions are enough for a figure per extension.
        const size_t sample = std::min<size_t>(names.size(), 2000);
        kvbench::CallCounts before = kvbench::CCallCounter::Snapshot();
        start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < sample; ++i) {
            CFileExtension record(names[i]);
            util.ReadExtension(record);
        }
        const double readerSeconds = Seconds(start);
        readerCalls = kvbench::CCallCounter::Snapshot() - before;
        CDBManager db;
        db.Open(env.m_strDatabaseFolder);
        start = std::chrono::steady_clock::now();
        for (const auto& name : names) {
            std::wstring category;
            db.IsIgnored(name);
            db.GetTypeName(name, category);
        }
        std::wprintf(L"for comparison, per extension: reader without resolve cache %.3f ms; "
                     L"ignore and category queries %.3f ms\n",
                     readerSeconds * 1000 / std::max<size_t>(sample, 1), Seconds(start) * 1000 / scanned);
    }
    kvbench::CallCounts collectCalls, firstReadCalls, ownReadCalls;
    if (counting) CountPhases(env, names, collectCalls, firstReadCalls, ownReadCalls);
    if (counting) {
        const double units = static_cast<double>(scanned ? scanned : 1);
        std::wprintf(L"calls per extension, collecting the names: %ls\n", collectCalls.Describe(units).c_str());
        std::wprintf(L"calls per extension, reading with shared results: %ls\n", firstReadCalls.Describe(units).c_str());
        std::wprintf(L"calls per extension, reading with every shared type known: %ls\n",
                     ownReadCalls.Describe(units).c_str());
        std::wprintf(L"calls per extension, engine full scan: %ls\n", scanCalls.Describe(units).c_str());
        std::wprintf(L"calls per extension, reader without shared results: %ls\n",
                     readerCalls.Describe(static_cast<double>(std::min<size_t>(scanned, 2000))).c_str());
        std::wprintf(L"calls per extension, AssocQueryStringW: %ls\n", baseCalls.Describe(units).c_str());
    } else {
        std::wprintf(L"calls per extension: not counted in this build\n");
    }
    std::wprintf(L"peak working set: %.1f MB after the first scan (%.1f MB above the process before it), "
                 L"%.1f MB at the end\n",
                 peakAfterScan, peakAfterScan - workingSetBefore, PeakWorkingSetMb());
    return 0;
}
