/*
 * Runs "-export-defaults" and "-snapshot" without a window. It passes the kind and the path to
 * RunHeadlessExport, forwards its phase lines to the console, prints the run's message when
 * nothing was written, and maps the result to an exit code.
 */
#include "app/HeadlessExport.h"

KVExportExitCode ExportExitCodeFor(KVExportResult result) {
    switch (result) {
        case KVExportResult::Written: return KVExportExitCode::Written;
        case KVExportResult::PartlyWritten: return KVExportExitCode::PartlyWritten;
        case KVExportResult::NotWritten: return KVExportExitCode::NotWritten;
        // Any other result, ScanFailed among them, becomes CannotRun (7).
        default: return KVExportExitCode::CannotRun;
    }
}

KVExportExitCode RunExportMode(KVExportKind kind, const std::wstring& path, const CFixConsole& console) {
    const KVExportRun run = RunHeadlessExport(kind, path, [&](const std::wstring& line) { console.Line(line); });
    // PartlyWritten adds nothing here; the phase lines already reached the console through the
    // callback.
    if (run.result == KVExportResult::ScanFailed || run.result == KVExportResult::NotWritten)
        console.Line(L"Kavendor: " + run.strMessage + L".");
    return ExportExitCodeFor(run.result);
}
