#include "engine/ExtScanner.h"

#include <process.h>

#include <algorithm>
#include <functional>
#include <new>
#include <set>

#include "assoc/FileExtRegUtil.h"
#include "engine/AssocWriter.h"
#include "engine/CategoryCache.h"
#include "engine/ParallelReader.h"
#include "store/DBManager.h"
#include "win/Paths.h"
#include "win/Result.h"
#include "win/SafeFile.h"
#include "win/Strings.h"

namespace {

// Below this many keys the classes root is listed by one thread.
constexpr DWORD kKeysPerListingPart = 2048;

// A single-extension scan ends after a short pause, so its page is seen before the results.
constexpr DWORD kSingleScanPauseMs = 1500;

// Rewrites a dump file in the thread's ANSI code page, never through a link. Failures are not
// reported: the dumps are diagnostics and never stop a scan.
void WriteDumpFile(const std::wstring& path, const std::wstring& text) {
    win::WriteFileSafely(path, win::WideToCodePage(text, CP_THREAD_ACP));
}

// Writes a dump file as it is produced, in pieces of bounded size, so that the dump of a large
// scan is never held whole in memory beside the records. The bytes are those WriteDumpFile writes
// for the whole text: pieces end only between appended texts, never inside a character. They go
// into a fresh file that takes the dump's place at the end, as WriteDumpFile's do.
class CDumpFileWriter {
public:
    explicit CDumpFileWriter(const std::wstring& path) : m_bOpen(m_writer.Begin(path) == 0) {}
    ~CDumpFileWriter() {
        try {
            Flush();
        } catch (...) {
            // Out of memory at the end: the dump stays short.
            KV_LOG_CAUGHT();
        }
        if (m_bOpen) m_writer.Commit();
    }
    CDumpFileWriter(const CDumpFileWriter&) = delete;
    CDumpFileWriter& operator=(const CDumpFileWriter&) = delete;

    void Append(const std::wstring& text) {
        if (!m_bOpen) return;
        m_pending += text;
        if (m_pending.size() >= kPieceChars) Flush();
    }

private:
    static constexpr size_t kPieceChars = 64 * 1024;

    void Flush() {
        if (!m_bOpen || m_pending.empty()) return;
        std::string bytes = win::WideToCodePage(m_pending, CP_THREAD_ACP);
        m_pending.clear();
        // The dumps are diagnostics: a failed write ends this one quietly.
        if (m_writer.Write(bytes) != 0) {
            m_writer.Discard();
            m_bOpen = false;
        }
    }

    win::CSafeFileWriter m_writer;
    bool m_bOpen = false;
    std::wstring m_pending;
};

void WaitPumpingSentMessages(HANDLE thread) {
    if (!thread) return;
    for (;;) {
        DWORD rc = ::MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE);
        if (rc != WAIT_OBJECT_0 + 1) return;
        MSG msg;
        ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

bool IsUsableFilter(const std::wstring& filter) {
    return filter.size() > 1 && filter[0] == L'.' && IsSafeKeyName(filter);
}

// The ignore list, read once per scan instead of one query per extension. The list matches names
// exactly, as the database's own lookup does; when it cannot be read as a whole, every name is
// asked for one by one.
class CIgnoreSet {
public:
    explicit CIgnoreSet(CDBManager& db) : m_db(db) {
        std::vector<std::unique_ptr<CIgnoredItem>> items;
        m_bLoaded = db.GetIgnoredItems(&items) != 0;
        for (const auto& item : items)
            if (item) m_names.insert(item->m_strExtension);
    }
    bool Contains(const std::wstring& name) const {
        return m_bLoaded ? m_names.count(name) != 0 : m_db.IsIgnored(name) != 0;
    }

private:
    CDBManager& m_db;
    bool m_bLoaded = false;
    std::set<std::wstring> m_names;
};

}  // namespace

struct CExtScanner::ScanParams {
    ExtensionMap* pResults = nullptr;
    ExtensionList* pResultList = nullptr;
    CKVExtScannerCallbacks* pCallbacks = nullptr;
    std::atomic<LONG>* pCancel = nullptr;
    std::atomic<LONG>* pRunning = nullptr;
    std::wstring strFilter;
    CEngineEnvironment env;
    bool bCompletionSent = false;
};

CExtScanner::CExtScanner(CEngineEnvironment env) : m_env(std::move(env)) {}

CExtScanner::~CExtScanner() {
    // Neither worker may outlive the records it works on: both are asked to stop, then awaited.
    m_bScanCancel = 1;
    m_bRepairCancel = 1;
    WaitForScan();
    WaitForRepair();
}

void CExtScanner::WaitForScan() const { WaitPumpingSentMessages(m_hScanThread.get()); }
void CExtScanner::WaitForRepair() const { WaitPumpingSentMessages(m_hRepairThread.get()); }

bool CExtScanner::StartScanThread(const std::wstring& filter, CKVExtScannerCallbacks* pCallbacks) {
    // The records of a running worker must not go away under it.
    if (m_bScanRunning || m_bRepairRunning) return false;
    const std::wstring lowered = win::ToLower(filter);
    if (!filter.empty() && !IsUsableFilter(lowered)) return false;
    try {
        // The repair list and outcome point into the records that go now.
        if (m_pRepairList) m_pRepairList->clear();
        m_repairOutcome = KVRepairOutcome{};
        m_pResults.reset();
        m_pResultList.reset();
        m_pResults = std::make_unique<ExtensionMap>();
        m_pResultList = std::make_unique<ExtensionList>();
        m_bScanCancel = 0;
        auto params = std::make_unique<ScanParams>();
        params->pResults = m_pResults.get();
        params->pResultList = m_pResultList.get();
        params->pCallbacks = pCallbacks;
        params->pCancel = &m_bScanCancel;
        params->pRunning = &m_bScanRunning;
        params->strFilter = lowered;
        params->env = m_env;
        // Busy from this moment, so that no second start can slip in before the thread runs.
        m_bScanRunning = 1;
        uintptr_t thread = ::_beginthreadex(nullptr, 0, &CExtScanner::ScanThread, params.get(), 0, nullptr);
        if (!thread) {
            m_bScanRunning = 0;
            return false;
        }
        params.release();
        m_hScanThread.reset(reinterpret_cast<HANDLE>(thread));
        return true;
    } catch (const std::bad_alloc&) {
        KV_LOG_CAUGHT();
        m_bScanRunning = 0;
        return false;
    }
}

unsigned __stdcall CExtScanner::ScanThread(void* pParam) {
    std::unique_ptr<ScanParams> params(static_cast<ScanParams*>(pParam));
    std::atomic<LONG>* running = params->pRunning;
    std::atomic<LONG>* cancel = params->pCancel;
    try {
        RunScan(*params);
    } catch (...) {
        // Out of memory mid-scan: the scan ends as a cancelled one; nothing may escape the thread.
        KV_LOG_CAUGHT();
        if (params->pCallbacks && !params->bCompletionSent) {
            try {
                params->pCallbacks->OnScanComplete(params->pResultList, 0);
            } catch (...) {
            }
        }
    }
    params.reset();
    *cancel = 0;
    *running = 0;
    return 0;
}

void CExtScanner::RunScan(ScanParams& params) {
    ExtensionMap& results = *params.pResults;
    ExtensionList& list = *params.pResultList;
    auto cancelled = [&] { return params.pCancel->load() == 1; };
    const bool single = !params.strFilter.empty();

    CDBManager db;
    db.Open(params.env.m_strDatabaseFolder);
    CFileExtRegUtil util(params.env.m_roots, params.env.m_platform);
    // Shared file types, common commands and program files are judged once per scan, not once
    // per extension.
    util.EnableSharedResults(true);
    CIgnoreSet ignored(db);
    CCategoryCache categories(db, params.env.m_strDatabaseFolder);

    const unsigned readers =
        params.env.m_nScanReaders ? params.env.m_nScanReaders : CParallelReader::DefaultReaders();

    // Collect.
    if (!cancelled()) {
        if (single) {
            auto record = std::make_unique<CFileExtension>(params.strFilter);
            record->m_bSearched = 1;
            results.emplace(params.strFilter, std::move(record));
        } else {
            // Each listing is a round trip per key: the classes root is listed in parts, beside the
            // per-user keys, on as many threads as read the records.
            const DWORD rootKeys = util.CountClassesRootSubKeys();
            const DWORD parts = std::clamp<DWORD>(rootKeys / kKeysPerListingPart, 1, readers);
            std::vector<std::vector<std::wstring>> names(parts + 1);
            std::vector<std::function<void()>> listings;
            listings.push_back([&] { util.EnumExtensionKeys(util.CurrentUser(), names[0]); });
            for (DWORD part = 0; part < parts; ++part) {
                const DWORD first = static_cast<DWORD>(uint64_t{rootKeys} * part / parts);
                const DWORD end = static_cast<DWORD>(uint64_t{rootKeys} * (part + 1) / parts);
                listings.push_back([&, first, end, part] { util.EnumClassesRootExtensionKeys(first, end, names[part + 1]); });
            }
            RunConcurrently(listings);
            for (const auto& listing : names) {
                for (const auto& found : listing) {
                    std::wstring name = win::ToLower(found);
                    if (results.count(name) || ignored.Contains(name)) continue;
                    results.emplace(name, std::make_unique<CFileExtension>(name));
                }
            }
        }
    }

    {
        std::wstring dump;
        for (const auto& [name, record] : results) {
            std::wstring line = win::ToLower(name);
            if (!line.empty() && line[0] == L'.') line.erase(0, 1);
            dump += line;
            dump += L"\r\n";
        }
        WriteDumpFile(params.env.DumpPath(KV_EXTENSION_DUMP), dump);
    }

    // Examine, in name order; the records are read on several threads (see CParallelReader).
    if (!cancelled()) {
        list.reserve(results.size());
        std::vector<CFileExtension*> ordered;
        ordered.reserve(results.size());
        for (auto& [name, record] : results) ordered.push_back(record.get());
        CParallelReader reader(util, std::move(ordered), *params.pCancel, readers);
        for (size_t i = 0; i < reader.size(); ++i) {
            CFileExtension* record = reader.Take(i);
            if (!record || cancelled()) break;
            SharedText category = categories.Lookup(record->m_strName);
            if (!category.empty()) record->m_strDescription = category;
            if (params.pCallbacks) params.pCallbacks->OnScanProgress(record);
            list.push_back(record);
        }
    }
    // What the extensions shared is not needed any more; the records keep the verbs they share
    // between them.
    util.EnableSharedResults(false);

    // Extensions the database says must always have a program.
    if (!single && !cancelled()) {
        std::vector<std::wstring> mustScan;
        db.GetMustScanExtensions(mustScan);
        for (const auto& found : mustScan) {
            std::wstring name = win::ToLower(found);
            if (!IsUsableFilter(name) || ignored.Contains(name)) continue;
            auto it = results.find(name);
            if (it == results.end()) {
                auto record = std::make_unique<CFileExtension>(name);
                record->m_nProblems = EXT_PROBLEM_NO_APPLICATION;
                SharedText category = categories.Lookup(name);
                if (!category.empty()) record->m_strDescription = category;
                list.push_back(record.get());
                results.emplace(name, std::move(record));
            } else if (it->second->m_nProblems == 0 && it->second->GetCurrentProgID().empty()) {
                it->second->m_nProblems = EXT_PROBLEM_NO_APPLICATION;
            }
        }
    }

    // The searched extension needs a program when nothing names a type for it.
    if (single && !cancelled()) {
        auto it = results.find(params.strFilter);
        if (it != results.end() && it->second->m_userChoice.m_strProgID.empty() &&
            it->second->m_classesDefault.m_strProgID.empty())
            it->second->m_nProblems = EXT_PROBLEM_NO_APPLICATION;
    }

    {
        CDumpFileWriter dump(params.env.DumpPath(KV_ERROR_DUMP));
        for (const auto& [name, record] : results) {
            if (record->m_nProblems == 0) continue;
            dump.Append(DumpExtension(*record) + L"\r\n\r\n\r\n");
        }
    }

    const BOOL completed = cancelled() ? 0 : 1;
    if (params.pCallbacks) {
        if (single && completed) ::Sleep(kSingleScanPauseMs);
        params.bCompletionSent = true;
        params.pCallbacks->OnScanComplete(&list, completed);
    }
}

bool CExtScanner::RemoveExtension(const IFileExtension* pExtension) {
    if (!pExtension || !m_pResults) return false;
    const std::wstring name = pExtension->GetName();
    auto sameName = [&](const IFileExtension* item) { return item && win::EqualsNoCase(item->GetName(), name); };
    if (m_pResultList) {
        auto it = std::find_if(m_pResultList->begin(), m_pResultList->end(), sameName);
        if (it != m_pResultList->end()) m_pResultList->erase(it);
    }
    auto found = m_pResults->find(name);
    if (found == m_pResults->end()) return false;
    // No list may keep a pointer to the record that goes.
    const IFileExtension* record = found->second.get();
    for (ExtensionList* other : {m_pResultList.get(), m_pRepairList.get(), &m_repairOutcome.notRepaired}) {
        if (!other) continue;
        other->erase(std::remove(other->begin(), other->end(), record), other->end());
    }
    m_pResults->erase(found);
    return true;
}
