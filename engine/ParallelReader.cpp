/*
 * Reads a scan's records on the owner's thread and on helper threads. All threads claim records
 * from one shared counter, so each index is claimed by one thread only. A per-record done flag,
 * set under an SRW lock and announced on a condition variable, lets Take wait for a record that a
 * helper claimed. The destructor raises the stop flag and joins every helper. RunConcurrently is a
 * separate fan-out of independent tasks onto threads.
 */
#include "engine/ParallelReader.h"
#include "win/Result.h"

#include <process.h>

#include <algorithm>

unsigned CParallelReader::DefaultReaders() {
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    // With 8 processors, 9 is clamped to 4; with 1 processor, 2 is clamped up to the minimum of 2.
    return std::clamp<unsigned>(info.dwNumberOfProcessors + 1, 2, kMaxReaders);
}

namespace {

// Copies the platform flags and redirection functions, so a helper's reader sees the registry the
// way the owner's reader does.
AssocPlatform PlatformOf(const CFileExtRegUtil& util) {
    AssocPlatform platform;
    platform.bWow64 = util.m_bWow64;
    platform.bLegacyShell = util.m_bLegacyShell;
    platform.bProtectedUserChoice = util.m_bProtectedUserChoice;
    platform.pfnDisableRedirection = util.m_pfnDisableRedirection;
    platform.pfnRevertRedirection = util.m_pfnRevertRedirection;
    return platform;
}

}  // namespace

CParallelReader::Helper::Helper(const CFileExtRegUtil& owner) : util(owner.Roots(), PlatformOf(owner)) {
    util.ShareResultsOf(owner);
}

CParallelReader::CParallelReader(const CFileExtRegUtil& owner, std::vector<CFileExtension*> records,
                                 const std::atomic<LONG>& cancel, unsigned readers)
    : m_owner(owner), m_records(std::move(records)), m_pDone(new std::atomic<bool>[m_records.size()]),
      m_cancel(cancel) {
    // An array made with new leaves the atomics without a value, so every flag is set to false
    // before any helper thread can read it.
    for (size_t i = 0; i < m_records.size(); ++i) m_pDone[i].store(false, std::memory_order_relaxed);
    // A helper only pays off with records enough to share.
    const size_t wanted = std::min<size_t>(readers > 1 ? readers - 1 : 0, m_records.size() / 64);
    // With readers 4 and 100 records, min(3, 100/64=1) gives 1 helper; with fewer than 64 records
    // no helper starts and Take reads everything on the owner's thread.
    for (size_t i = 0; i < wanted; ++i) {
        try {
            auto helper = std::make_unique<Helper>(owner);
            helper->pOwner = this;
            const uintptr_t thread = ::_beginthreadex(nullptr, 0, &HelperThread, helper.get(), 0, nullptr);
            // Once a helper fails to start, no more are tried; its share of records is read by the
            // threads that did start.
            if (!thread) break;
            m_threads.emplace_back(reinterpret_cast<HANDLE>(thread));
            // The thread already holds a raw pointer to the helper; m_helpers keeps the helper
            // alive until the destructor has joined the thread.
            m_helpers.push_back(std::move(helper));
        } catch (...) {
            KV_LOG_CAUGHT();
            break;
        }
    }
}

CParallelReader::~CParallelReader() {
    m_bStop.store(true);
    // A helper finishes the record it is reading, then sees the stop flag in ReadNext and ends;
    // only after that may the records and helpers go away.
    for (const auto& thread : m_threads) ::WaitForSingleObject(thread.get(), INFINITE);
}

bool CParallelReader::Stopping() const { return m_bStop.load() || m_cancel.load() == 1; }

unsigned __stdcall CParallelReader::HelperThread(void* param) {
    auto* helper = static_cast<Helper*>(param);
    while (helper->pOwner->ReadNext(helper->util)) {
    }
    return 0;
}

bool CParallelReader::ReadNext(const CFileExtRegUtil& util) {
    if (Stopping()) return false;
    // The counter keeps rising past the end once all records are claimed; every later claim gets
    // an index that is out of range and stops.
    const size_t index = m_nNext.fetch_add(1);
    if (index >= m_records.size()) return false;
    // The reader keeps every failure inside the record.
    util.ReadExtension(*m_records[index]);
    ::AcquireSRWLockExclusive(&m_lock);
    m_pDone[index].store(true);
    ::ReleaseSRWLockExclusive(&m_lock);
    ::WakeAllConditionVariable(&m_readDone);
    return true;
}

CFileExtension* CParallelReader::Take(size_t index) {
    if (index >= m_records.size()) return nullptr;
    // Take(0) while a helper reads record 0: the owner claims and reads records 1, 2 and so on
    // until none is left unclaimed, and only then waits for record 0.
    while (!m_pDone[index].load()) {
        if (m_cancel.load() == 1) return nullptr;
        // A record still unclaimed is read here; one a helper has claimed is awaited.
        if (ReadNext(m_owner)) continue;
        ::AcquireSRWLockExclusive(&m_lock);
        while (!m_pDone[index].load() && m_cancel.load() != 1)
            ::SleepConditionVariableSRW(&m_readDone, &m_lock, 50, 0);
        ::ReleaseSRWLockExclusive(&m_lock);
    }
    return m_records[index];
}

namespace {

unsigned __stdcall TaskThread(void* param) {
    (*static_cast<const std::function<void()>*>(param))();
    return 0;
}

}  // namespace

void RunConcurrently(const std::vector<std::function<void()>>& tasks) {
    if (tasks.empty()) return;
    std::vector<win::UniqueKernelHandle> threads;
    try {
        // If the handle vector cannot grow, every task runs one after another on the calling
        // thread.
        threads.reserve(tasks.size());
    } catch (...) {
        KV_LOG_CAUGHT();
        for (const auto& task : tasks) task();
        return;
    }
    // Starts at 1 because task 0 runs on the calling thread once the others are launched.
    for (size_t i = 1; i < tasks.size(); ++i) {
        // _beginthreadex takes a void pointer; TaskThread only calls the function through it.
        void* param = const_cast<std::function<void()>*>(&tasks[i]);
        if (const uintptr_t thread = ::_beginthreadex(nullptr, 0, &TaskThread, param, 0, nullptr))
            threads.emplace_back(reinterpret_cast<HANDLE>(thread));
        else
            tasks[i]();
    }
    tasks[0]();
    // Waits for every thread, so the tasks vector outlives every call into it.
    for (const auto& thread : threads) ::WaitForSingleObject(thread.get(), INFINITE);
}
