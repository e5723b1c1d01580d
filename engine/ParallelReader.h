#pragma once
// Reads the records of one scan on several threads and hands them back in their order. Each
// registry call is a round trip to the kernel (under Wine, to the Wine server); with more than one
// reader, one reader's calls overlap another's. The thread that owns the scan reads too, and takes
// each record as soon as it is read, so whatever it does with the records (categories, progress,
// the result list) happens in the same order, on the same thread, as with one reader.
//
// Every helper reads with its own CFileExtRegUtil that shares the scan reader's results, so each
// shared ProgID, command and program is judged once between them. The records must stay alive
// until the reader is gone; its destructor stops and awaits every helper.
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "assoc/FileExtRegUtil.h"
#include "win/UniqueHandle.h"

class CParallelReader {
public:
    // Readers on this system when none are asked for: one more than the processors, since a reader
    // that waits for a registry call (under Wine, for the Wine server, a process of its own) leaves
    // its processor to another; at least 2 and at most kMaxReaders.
    static constexpr unsigned kMaxReaders = 4;
    static unsigned DefaultReaders();

    // `readers` counts the owner's thread; 1 reads everything there. `cancel` set to 1 stops the
    // reading. Helpers that cannot be started leave their share to the others.
    CParallelReader(const CFileExtRegUtil& owner, std::vector<CFileExtension*> records,
                    const std::atomic<LONG>& cancel, unsigned readers);
    ~CParallelReader();
    CParallelReader(const CParallelReader&) = delete;
    CParallelReader& operator=(const CParallelReader&) = delete;

    size_t size() const { return m_records.size(); }
    // Waits until the record at `index` has been read, reading others on this thread meanwhile
    // (call with rising indexes). Null when the scan was cancelled first.
    CFileExtension* Take(size_t index);
    // Helpers that were started (tests and benchmarks).
    size_t Helpers() const { return m_helpers.size(); }

private:
    struct Helper {
        CParallelReader* pOwner = nullptr;
        CFileExtRegUtil util;
        explicit Helper(const CFileExtRegUtil& owner);
    };
    static unsigned __stdcall HelperThread(void* param);
    // Claims the next unread record and reads it with `util`; false when none is left.
    bool ReadNext(const CFileExtRegUtil& util);
    bool Stopping() const;

    const CFileExtRegUtil& m_owner;
    std::vector<CFileExtension*> m_records;
    std::unique_ptr<std::atomic<bool>[]> m_pDone;
    std::atomic<size_t> m_nNext{0};
    std::atomic<bool> m_bStop{false};
    const std::atomic<LONG>& m_cancel;
    SRWLOCK m_lock = SRWLOCK_INIT;
    CONDITION_VARIABLE m_readDone = CONDITION_VARIABLE_INIT;
    std::vector<std::unique_ptr<Helper>> m_helpers;
    std::vector<win::UniqueKernelHandle> m_threads;
};

// Runs every task, the first on the calling thread and each other one on a thread of its own, and
// returns when all have ended. A task whose thread cannot start runs on the calling thread. The
// tasks must not throw.
void RunConcurrently(const std::vector<std::function<void()>>& tasks);
