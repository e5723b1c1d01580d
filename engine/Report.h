#pragma once
// The headless report: a full scan without any window, written to a file for administrators and
// scripts. Plain UTF-8 text grouped as the scan results page groups the extensions, CSV for
// ".csv" paths and JSON for ".json" paths.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/EngineEnvironment.h"
#include "engine/ExtScanner.h"

// Exit codes of the report.
enum : int {
    KV_REPORT_NO_PROBLEMS = 0,
    KV_REPORT_PROBLEMS = 1,
    KV_REPORT_FAILED = 2,  // the scan could not run or the report could not be written
};

enum class KVReportFormat { Text, Csv, Json };

struct KVReportCounts {
    size_t nExamined = 0;
    size_t nProblems = 0;            // any status other than 0 and 16
    size_t nApplicationsNeeded = 0;  // status 16
    size_t nValid = 0;               // status 0
};

// What a headless repair did with one extension.
enum class KVRepairVerdict {
    NotNeeded,     // no registry problem (valid, or only a program is missing and none was found)
    Repaired,
    Refused,       // the registry refused a write; the problems remain
    NotMade,       // the undo file could not be written, so nothing was changed
    NoSoundType,   // no working program anywhere: the broken association was cleared
    NeedsProgram,  // status 16: a program must be installed, which no repair can do
};

// A repair's part of a report: its outcome and the undo file it wrote (empty when none).
struct KVRepairReport {
    const KVRepairOutcome* pOutcome = nullptr;
    std::wstring strUndoFile;
};

KVRepairVerdict RepairVerdictOf(const IFileExtension& record, const KVRepairOutcome& outcome);
// Why an extension was not repaired, in words; empty for Repaired and NotNeeded.
std::wstring RepairReasonText(KVRepairVerdict verdict, const KVRepairOutcome& outcome);

// Remembers how a window-less scan (and its repair) ended.
class CHeadlessScanReceiver : public CKVExtScannerCallbacks {
public:
    int OnScanComplete(ExtensionList*, BOOL bCompleted) override {
        m_bCompleted = bCompleted;
        m_bEnded = 1;
        return 1;
    }
    int OnScanProgress(IFileExtension*) override { return 1; }
    int OnFixComplete(ExtensionList*, BOOL bCompleted) override {
        m_bFixCompleted = bCompleted;
        m_bFixEnded = 1;
        return 1;
    }

    BOOL m_bCompleted = 0;
    BOOL m_bEnded = 0;
    BOOL m_bFixCompleted = 0;
    BOOL m_bFixEnded = 0;
};

// The system's reason `what` ("the report") cannot be written to the path, in words; linkTail
// follows the words for a folder that is a link.
std::wstring WriteFailureText(const std::wstring& path, DWORD error, const wchar_t* what,
                              const wchar_t* linkTail = L"");

// The format the path's ending asks for (case-insensitive ".csv" or ".json"; text otherwise).
KVReportFormat ReportFormatFor(const std::wstring& path);
KVReportCounts CountResults(const ExtensionList& list);
// The report's bytes (UTF-8). The warnings (what the scan could not read) head the text form and
// are the JSON's "warnings" list; the CSV form holds rows only. With a repair, each extension
// also says whether it was repaired and why not, and the repair's totals and undo file follow
// the counts.
std::string BuildReport(const ExtensionList& list, KVReportFormat format,
                        const std::vector<std::wstring>& warnings = {}, const KVRepairReport* repair = nullptr);
// The text as a quoted JSON string: quotes, backslashes, control characters and halves of
// surrogate pairs escaped, so the bytes stay valid UTF-8 whatever the registry held.
std::wstring JsonString(const std::wstring& text);
// Writes the bytes into a fresh file beside the path first and then moves it over the path, so
// the path never holds half a report, an earlier file stays as it was when writing fails, and
// nothing is written through a link. A folder that is a link is refused with
// ERROR_REPARSE_POINT_ENCOUNTERED. Returns 0 or the system's error code.
DWORD WriteWholeFile(const std::wstring& path, const std::string& bytes);
// One warning per database of the folder that cannot be read, saying what the report lacks.
std::vector<std::wstring> DatabaseWarnings(const std::wstring& databaseFolder);

// One line on the process's standard error stream, when it has one (a console or a redirection).
void WriteStandardErrorLine(const std::wstring& text);

// Scans every extension and writes the report to outputPath, whole or not at all (a report that
// cannot be written leaves an earlier file at the path as it was). Returns KV_REPORT_NO_PROBLEMS,
// KV_REPORT_PROBLEMS or KV_REPORT_FAILED; each failure and each unreadable database is also one
// line on the standard error stream.
int RunHeadlessReport(const std::wstring& outputPath, const CEngineEnvironment& env = CEngineEnvironment::Production());

// How a headless repair ended.
enum class KVFixResult {
    NothingToRepair,   // the scan found no registry problem
    AllRepaired,
    ProblemsRemain,    // at least one extension with a registry problem is not repaired
    ScanFailed,        // the scan or the repair could not run; nothing was changed by this run
    ReportNotWritten,  // the report path cannot be written (checked before anything is changed)
};

struct KVFixRun {
    KVFixResult result = KVFixResult::ScanFailed;
    size_t nProblems = 0;  // extensions with a registry problem
    size_t nRepaired = 0;
    std::wstring strMessage;  // why it failed, in one sentence, for ScanFailed and ReportNotWritten
};

// Scans every extension and repairs what the scan found, as "Fix Now" does (ignored extensions
// are not scanned; the undo file and the history lines are those of the repair thread), then
// writes the report to reportPath when one is given. The report's place is taken before the
// scan, so a path that cannot be written changes nothing. `say` receives one line per phase.
KVFixRun RunHeadlessFix(const std::wstring& reportPath, const std::function<void(const std::wstring&)>& say,
                        const CEngineEnvironment& env = CEngineEnvironment::Production());
