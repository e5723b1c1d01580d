#pragma once
// "-fix [REPORT]": the repair of "Fix Now" without any window, for administrators' scripts. Its
// exit codes are the whole answer such a script gets, so they are kept in one place.
#include <windows.h>

#include <string>

#include "engine/Report.h"
#include "win/UniqueHandle.h"

enum class KVFixExitCode : int {
    NothingToRepair = 0,     // the scan found no registry problem
    AllRepaired = 1,         // every extension with a registry problem was repaired
    ProblemsRemain = 2,      // at least one was not (the report says which and why)
    AnotherInstance = 3,     // another Kavendor (window, report, repair or installation) is running
    NotAdministrator = 4,
    DataFolderUnusable = 5,  // the data folder or its "Backups" cannot be made the administrators'
    ReportNotWritten = 6,    // checked before the scan: nothing was repaired
    CannotRun = 7,           // the scan or the repair could not run
    ArgumentRefused = 8,     // the report path on the command line was refused
};

// The parent's console, when there is one: the repair's phases go there, one line each; without
// a console nothing is printed at all.
class CFixConsole {
public:
    // Attaches to the console of the process that started this one; false when it has none. An
    // output stream given at the start (a redirection) stays the place the lines go.
    bool Attach();
    void Line(const std::wstring& text) const;

private:
    bool m_bAttached = false;
    HANDLE m_hStream = nullptr;          // borrowed: the process's standard output
    win::UniqueFileHandle m_hConsole;    // the console's own output, when there was no stream
};

// The code of a repair run's outcome.
KVFixExitCode FixExitCodeFor(KVFixResult result);
// The last line printed: what the run came to.
std::wstring FixResultLine(const KVFixRun& run);

// Scans, repairs and writes the report (when reportPath is not empty) and prints the phases.
KVFixExitCode RunFixMode(const std::wstring& reportPath, const CFixConsole& console);
