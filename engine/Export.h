#pragma once
// Exports of the current associations without any window: the default associations as the XML
// that "Dism /Online /Export-DefaultAppAssociations" writes, and a snapshot of every extension's
// association as the scan reads it (JSON; read back by engine/SnapshotReader.h).
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/EngineEnvironment.h"
#include "engine/ExtScanner.h"

enum class KVExportKind { DefaultAssociations, Snapshot };

// The XML's bytes (UTF-8): one Association per extension with a current type, sorted by
// extension. An extension whose texts hold a character XML cannot carry (a control character
// other than tab, line feed and carriage return, or half a surrogate pair) is left out, and its
// name is added to `leftOut` when one is given.
std::string BuildDefaultAssociationsXml(const ExtensionList& list, std::vector<std::wstring>* leftOut = nullptr);

// The snapshot's bytes (UTF-8 JSON, version 1), extensions sorted by name; `created` is UTC.
std::string BuildSnapshot(const ExtensionList& list, const SYSTEMTIME& created);

// How an export ended.
enum class KVExportResult {
    Written,       // the whole file was written
    PartlyWritten, // written, but some extensions were left out (their names are in `leftOut`)
    ScanFailed,    // the scan could not run; nothing was written
    NotWritten,    // the file could not be written (an earlier file at the path stays as it was)
};

struct KVExportRun {
    KVExportResult result = KVExportResult::ScanFailed;
    size_t nWritten = 0;                // extensions in the file
    std::vector<std::wstring> leftOut;  // extensions left out of the XML
    std::wstring strMessage;            // why it failed, in one sentence
};

// Scans every extension and writes the export to `path`, whole or not at all. The file's place is
// taken before the scan, so a path that cannot be written is refused first. `say` receives one
// line per phase.
KVExportRun RunHeadlessExport(KVExportKind kind, const std::wstring& path,
                              const std::function<void(const std::wstring&)>& say,
                              const CEngineEnvironment& env = CEngineEnvironment::Production());
