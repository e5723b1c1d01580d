#pragma once
// "-compare SNAPSHOT [REPORT]": what changed since a snapshot of "-snapshot", without any window,
// for administrators' scripts. A code means the same here as it does for "-fix" and the exports.
#include <string>

#include "app/HeadlessFix.h"
#include "engine/SnapshotCompare.h"

enum class KVCompareExitCode : int {
    NoDifferences = 0,
    Differences = 1,         // the report (or the console) lists them
    AnotherInstance = 3,     // another Kavendor without a window (a report, repair or installation) is running
    NotAdministrator = 4,
    DataFolderUnusable = 5,  // the data folder or its "Backups" cannot be made the administrators'
    NotWritten = 6,          // the report could not be written; an earlier file at the path stays as it was
    CannotRun = 7,           // the scan could not run
    ArgumentRefused = 8,     // a path on the command line is missing or was refused
    SnapshotRefused = 9,     // the snapshot file could not be read or is not a snapshot
};

KVCompareExitCode CompareExitCodeFor(KVCompareResult result);

// The lines printed when no report path is given: the count, then at most `maxLines` differences.
std::vector<std::wstring> CompareSummaryLines(const KVCompareRun& run, size_t maxLines);

// Reads the snapshot, scans, compares, writes the report when a path is given and prints the
// phases and the outcome on the console.
KVCompareExitCode RunCompareMode(const std::wstring& snapshotPath, const std::wstring& reportPath,
                                 const CFixConsole& console);
