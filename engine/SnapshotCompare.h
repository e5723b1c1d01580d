#pragma once
// What changed since a snapshot: the snapshot read back by SnapshotReader beside the records of a
// new scan, as a list of differences. The compare itself is pure (it reads no registry and no
// file); RunHeadlessCompare below is the "-compare" run around it.
#include <functional>
#include <string>
#include <vector>

#include "engine/EngineEnvironment.h"
#include "engine/ExtScanner.h"
#include "engine/Report.h"
#include "engine/SnapshotReader.h"

// In the order the differences of one extension are listed.
enum class KVChangeKind {
    ExtensionAdded,     // the scan has it, the snapshot does not
    ExtensionRemoved,   // the snapshot has it, the scan does not
    DefaultType,        // the classes root's default ProgID
    UserChoice,         // the per-user choice's ProgID (added, removed or changed)
    Program,            // the program the current type's default verb resolves to
    Command,            // one verb's command of the current type (same type in both)
    NowBroken,          // it had no problem in the snapshot and has one now
};

struct KVChange {
    std::wstring extension;
    KVChangeKind kind = KVChangeKind::ExtensionAdded;
    std::wstring verb;      // for Command; empty otherwise
    std::wstring oldValue;  // empty when there was none
    std::wstring newValue;  // empty when there is none
    bool operator==(const KVChange&) const = default;
};

// The name of a kind as the reports write it ("added", "default type", ...).
const wchar_t* ChangeKindName(KVChangeKind kind);

// The records of a scan in the snapshot's own shape, sorted by extension (as "-snapshot" writes them).
std::vector<KVSnapshotExtension> SnapshotRecordsOf(const ExtensionList& list);

// The differences between two lists of extensions, sorted by extension, then kind, then verb.
// Neither list needs to be sorted; an extension named twice counts once (its first entry).
std::vector<KVChange> CompareSnapshotExtensions(const std::vector<KVSnapshotExtension>& before,
                                                const std::vector<KVSnapshotExtension>& now);
// The snapshot against the records of a scan.
std::vector<KVChange> CompareSnapshot(const KVSnapshot& snapshot, const ExtensionList& list);

// The compare report's bytes (UTF-8): text, CSV or JSON as for "-report".
std::string BuildCompareReport(const std::vector<KVChange>& changes, const std::wstring& snapshotCreated,
                               KVReportFormat format);

// How a compare without a window ended.
enum class KVCompareResult {
    NoDifferences,
    Differences,
    SnapshotRefused,  // the snapshot file could not be read or is not a snapshot; nothing was written
    ScanFailed,       // the scan could not run; nothing was written
    NotWritten,       // the report could not be written (an earlier file at the path stays as it was)
};

struct KVCompareRun {
    KVCompareResult result = KVCompareResult::ScanFailed;
    std::wstring strCreated;       // when the snapshot was taken, as it says
    std::vector<KVChange> changes;
    std::wstring strMessage;       // why it failed, in one sentence
};

// Reads the snapshot, scans every extension, compares, and writes the report to `reportPath`
// (format by its ending, whole or not at all) when one is given. The snapshot is read and the
// report's place taken before the scan. `say` receives one line per phase.
KVCompareRun RunHeadlessCompare(const std::wstring& snapshotPath, const std::wstring& reportPath,
                                const std::function<void(const std::wstring&)>& say,
                                const CEngineEnvironment& env = CEngineEnvironment::Production());
