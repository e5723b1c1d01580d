#include "app/HeadlessFix.h"

#include <windows.h>

#include "win/Strings.h"
#include "win/UniqueHandle.h"

bool CFixConsole::Attach() {
    auto usable = [](HANDLE handle) { return handle && handle != INVALID_HANDLE_VALUE; };
    // Taken before attaching, which may put the console's handles in its place.
    const HANDLE given = ::GetStdHandle(STD_OUTPUT_HANDLE);
    // Refused as "access denied" when this process has a console already (Wine hands a window
    // program its starter's console): that console is the one to write to.
    m_bAttached = ::AttachConsole(ATTACH_PARENT_PROCESS) != 0 || ::GetLastError() == ERROR_ACCESS_DENIED;
    if (!m_bAttached) return false;
    m_hStream = usable(given) ? given : ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (!usable(m_hStream)) {
        // A window program has no standard output of its own: the console's.
        m_hConsole.reset(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr));
        m_hStream = m_hConsole.get();
    }
    return true;
}

void CFixConsole::Line(const std::wstring& text) const {
    if (!m_bAttached || !m_hStream || m_hStream == INVALID_HANDLE_VALUE) return;
    const std::wstring line = text + L"\r\n";
    DWORD mode = 0, written = 0;
    if (::GetConsoleMode(m_hStream, &mode)) {
        ::WriteConsoleW(m_hStream, line.c_str(), static_cast<DWORD>(line.size()), &written, nullptr);
        return;
    }
    // Redirected to a file or a pipe: UTF-8, as the reports are.
    const std::string bytes = win::WideToUtf8(line);
    ::WriteFile(m_hStream, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

KVFixExitCode FixExitCodeFor(KVFixResult result) {
    switch (result) {
        case KVFixResult::NothingToRepair: return KVFixExitCode::NothingToRepair;
        case KVFixResult::AllRepaired: return KVFixExitCode::AllRepaired;
        case KVFixResult::ProblemsRemain: return KVFixExitCode::ProblemsRemain;
        case KVFixResult::ReportNotWritten: return KVFixExitCode::ReportNotWritten;
        default: return KVFixExitCode::CannotRun;
    }
}

std::wstring FixResultLine(const KVFixRun& run) {
    // Counts for "%u": the system's C runtime on older Windows knows no size_t conversion.
    const unsigned problems = static_cast<unsigned>(run.nProblems);
    const unsigned repaired = static_cast<unsigned>(run.nRepaired);
    switch (run.result) {
        case KVFixResult::NothingToRepair: return L"Nothing to repair.";
        case KVFixResult::AllRepaired:
            return repaired == 1 ? std::wstring(L"Repaired the one problem.")
                                 : win::Format(L"Repaired all %u problems.", repaired);
        case KVFixResult::ProblemsRemain:
            return win::Format(L"Repaired %u of %u problems; %u remain.", repaired, problems, problems - repaired);
        default: return L"Kavendor: " + run.strMessage + L".";
    }
}

KVFixExitCode RunFixMode(const std::wstring& reportPath, const CFixConsole& console) {
    const KVFixRun run = RunHeadlessFix(reportPath, [&](const std::wstring& line) { console.Line(line); });
    console.Line(FixResultLine(run));
    return FixExitCodeFor(run.result);
}
