#pragma once
// Ends, when it goes, every program a test started that is still running. A program left running
// after a failed test would keep the test's output streams open, and the test runner would wait
// for them without end; it would also hold the files of the test's folder.
#include <windows.h>

#include <vector>

#include "win/UniqueHandle.h"

namespace kvtest {

class ProcessReaper {
public:
    ProcessReaper() = default;
    ProcessReaper(const ProcessReaper&) = delete;
    ProcessReaper& operator=(const ProcessReaper&) = delete;
    ~ProcessReaper() {
        for (const auto& process : m_processes) {
            if (::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT) {
                ::TerminateProcess(process.get(), 1);
                ::WaitForSingleObject(process.get(), 10000);
            }
        }
    }
    // Keeps a handle of its own to the process.
    void Watch(HANDLE process) {
        HANDLE copy = nullptr;
        if (::DuplicateHandle(::GetCurrentProcess(), process, ::GetCurrentProcess(), &copy,
                              SYNCHRONIZE | PROCESS_TERMINATE, FALSE, 0))
            m_processes.emplace_back(copy);
    }

private:
    std::vector<win::UniqueKernelHandle> m_processes;
};

}  // namespace kvtest
