#pragma once
// "-export-defaults FILE" and "-snapshot FILE": exports of the current associations without any
// window, for administrators' scripts. A code means the same here as it does for "-fix".
#include <string>

#include "app/HeadlessFix.h"
#include "engine/Export.h"

enum class KVExportExitCode : int {
    Written = 0,             // the whole file was written
    PartlyWritten = 2,       // written, but some extensions were left out (the console names them)
    AnotherInstance = 3,     // another Kavendor without a window (a report, repair or installation) is running
    NotAdministrator = 4,
    DataFolderUnusable = 5,  // the data folder or its "Backups" cannot be made the administrators'
    NotWritten = 6,          // the file could not be written; an earlier file at the path stays as it was
    CannotRun = 7,           // the scan could not run
    ArgumentRefused = 8,     // the file path on the command line is missing or was refused
};

KVExportExitCode ExportExitCodeFor(KVExportResult result);

// Scans, writes the export to `path` and prints the phases and the outcome on the console.
KVExportExitCode RunExportMode(KVExportKind kind, const std::wstring& path, const CFixConsole& console);
