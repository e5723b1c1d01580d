#pragma once
// The headless report: a full scan without any window, written to a file for administrators and
// scripts. Plain UTF-8 text grouped as the scan results page groups the extensions, CSV for
// ".csv" paths and JSON for ".json" paths.
#include <windows.h>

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

// The format the path's ending asks for (case-insensitive ".csv" or ".json"; text otherwise).
KVReportFormat ReportFormatFor(const std::wstring& path);
KVReportCounts CountResults(const ExtensionList& list);
// The report's bytes (UTF-8). The warnings (what the scan could not read) head the text form and
// are the JSON's "warnings" list; the CSV form holds rows only.
std::string BuildReport(const ExtensionList& list, KVReportFormat format,
                        const std::vector<std::wstring>& warnings = {});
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
