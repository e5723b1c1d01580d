/*
 * Compares a saved snapshot with a fresh full scan and writes the differences as text, CSV or
 * JSON. RunHeadlessCompare reads the snapshot and opens the report's file with Begin before
 * scanning, so a bad snapshot or an unwritable path stops the run before any scan. The scan runs
 * on the scanner's thread and is waited for. Its records then pass through CompareSnapshot:
 * SnapshotRecordsOf turns them into snapshot records, and CompareSnapshotExtensions merges the two
 * sorted lists, calling CompareOne for each extension in both. BuildCompareReport turns the
 * differences into bytes, which reach the path only when Commit succeeds.
 */
#include "engine/SnapshotCompare.h"

#include <algorithm>
#include <new>

#include "win/Result.h"
#include "win/SafeFile.h"
#include "win/Strings.h"

namespace {

// Passed as the linkTail of WriteFailureText, so each report failure message ends by saying
// nothing was written.
constexpr const wchar_t* kNothingWritten = L"; nothing was written";

// A type without a ProgID stays the default value with present false, so it compares as absent.
// Verb entries holding a null pointer are skipped.
KVSnapshotType TypeOf(const CFileTypeInfo& type) {
    KVSnapshotType out;
    if (type.m_strProgID.empty()) return out;
    out.present = true;
    out.progId = type.m_strProgID;
    out.effectiveProgId = type.m_strEffectiveProgID;
    out.defaultVerb = type.m_strDefaultVerb;
    out.command = type.m_strCommand;
    out.program = type.m_strProgramPath;
    out.broken = type.m_bBroken != 0;
    for (const auto& [name, verb] : type.GetVerbs())
        if (verb) out.verbs.push_back({verb->m_strName, verb->m_strCommand, verb->m_strProgramPath});
    return out;
}

// The type that opens the extension, by the scan's own rule: a sound user choice, else a sound
// classes default.
const KVSnapshotType* CurrentOf(const KVSnapshotExtension& ext) {
    // A broken user choice falls through. For example, a broken user choice with a sound classes
    // default yields the classes default; if both are broken or absent, the result is null.
    if (ext.userChoice.present && !ext.userChoice.broken) return &ext.userChoice;
    if (ext.classesDefault.present && !ext.classesDefault.broken) return &ext.classesDefault;
    return nullptr;
}

// Pointers into `list`, which must outlive the result. The stable sort keeps duplicates in list
// order, and unique keeps the first of each run, so the earlier of two ".txt" entries is the one
// compared.
std::vector<const KVSnapshotExtension*> SortedUnique(const std::vector<KVSnapshotExtension>& list) {
    std::vector<const KVSnapshotExtension*> out;
    out.reserve(list.size());
    for (const auto& ext : list) out.push_back(&ext);
    std::stable_sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->extension < b->extension; });
    out.erase(std::unique(out.begin(), out.end(), [](auto* a, auto* b) { return a->extension == b->extension; }),
              out.end());
    return out;
}

// An absent type reads as the empty string. A type that appears therefore gives old "" and new
// ProgID, and one that disappears gives the reverse.
std::wstring ProgIdOf(const KVSnapshotType& type) { return type.present ? type.progId : std::wstring(); }

// Each add records a difference only when the two values differ, so an unchanged extension adds
// nothing.
void CompareOne(const KVSnapshotExtension& before, const KVSnapshotExtension& now, std::vector<KVChange>& out) {
    const std::wstring& name = now.extension;
    auto add = [&](KVChangeKind kind, const std::wstring& verb, const std::wstring& oldValue,
                   const std::wstring& newValue) {
        if (oldValue != newValue) out.push_back({name, kind, verb, oldValue, newValue});
    };
    add(KVChangeKind::DefaultType, L"", ProgIdOf(before.classesDefault), ProgIdOf(now.classesDefault));
    add(KVChangeKind::UserChoice, L"", ProgIdOf(before.userChoice), ProgIdOf(now.userChoice));
    add(KVChangeKind::Program, L"", before.program, now.program);

    // Commands only within one type: a changed type is a difference of its own, not one per verb.
    const KVSnapshotType* oldType = CurrentOf(before);
    const KVSnapshotType* newType = CurrentOf(now);
    // Verb commands are compared only when both sides have a sound current type with the same
    // ProgID. A changed type shows only as its DefaultType or UserChoice difference.
    if (oldType && newType && oldType->progId == newType->progId) {
        std::vector<const KVSnapshotVerb*> a, b;
        for (const auto& verb : oldType->verbs) a.push_back(&verb);
        for (const auto& verb : newType->verbs) b.push_back(&verb);
        auto byName = [](auto* x, auto* y) { return x->name < y->name; };
        std::sort(a.begin(), a.end(), byName);
        std::sort(b.begin(), b.end(), byName);
        // Merge of the two name-sorted verb lists. Old {open, print} against new {edit, open}
        // gives edit ("" to its command), open (compared) and print (its command to "").
        size_t i = 0, j = 0;
        while (i < a.size() || j < b.size()) {
            if (j == b.size() || (i < a.size() && a[i]->name < b[j]->name)) {
                add(KVChangeKind::Command, a[i]->name, a[i]->command, L""), ++i;
            } else if (i == a.size() || b[j]->name < a[i]->name) {
                add(KVChangeKind::Command, b[j]->name, L"", b[j]->command), ++j;
            } else {
                add(KVChangeKind::Command, a[i]->name, a[i]->command, b[j]->command), ++i, ++j;
            }
        }
    }
    // Only the step from no problems to some problems is reported, with old "0" and new the count.
    // Going from 2 to 3, or back to 0, adds nothing.
    if (before.problems == 0 && now.problems != 0)
        out.push_back({name, KVChangeKind::NowBroken, L"", L"0", std::to_wstring(now.problems)});
}

// Every field is quoted and inner quotes are doubled, so a"b becomes "a""b". Commas and line
// breaks then stay inside the field.
std::wstring CsvField(const std::wstring& text) {
    std::wstring out = L"\"";
    for (wchar_t c : text) {
        if (c == L'"') out += L'"';
        out += c;
    }
    return out + L"\"";
}

// One line of text per value: control characters would break the line apart.
std::wstring Printable(const std::wstring& text) {
    std::wstring out;
    // A tab or line break becomes '?', so each difference stays on its own line in the text form.
    for (wchar_t c : text) out += (c < 0x20 || c == 0x7F) ? L'?' : c;
    return out;
}

}  // namespace

// A value outside the listed kinds gives the empty string.
const wchar_t* ChangeKindName(KVChangeKind kind) {
    switch (kind) {
        case KVChangeKind::ExtensionAdded: return L"added";
        case KVChangeKind::ExtensionRemoved: return L"removed";
        case KVChangeKind::DefaultType: return L"default type";
        case KVChangeKind::UserChoice: return L"user choice";
        case KVChangeKind::Program: return L"program";
        case KVChangeKind::Command: return L"command";
        case KVChangeKind::NowBroken: return L"now broken";
    }
    return L"";
}

// Records that are not CFileExtension are skipped. The program is the current type's path, or
// empty when there is none. The output is sorted by extension name, as the merge needs.
std::vector<KVSnapshotExtension> SnapshotRecordsOf(const ExtensionList& list) {
    std::vector<KVSnapshotExtension> out;
    out.reserve(list.size());
    for (const IFileExtension* record : list) {
        auto* full = dynamic_cast<const CFileExtension*>(record);
        if (!full) continue;
        KVSnapshotExtension ext;
        ext.extension = full->m_strName;
        ext.problems = full->m_nProblems;
        ext.noOpen = full->m_bNoOpen != 0;
        const CFileTypeInfo* current = full->CurrentType();
        ext.program = current ? current->m_strProgramPath.str() : std::wstring();
        ext.classesDefault = TypeOf(full->m_classesDefault);
        ext.userChoice = TypeOf(full->m_userChoice);
        for (const auto& type : full->m_classesOpenWith)
            if (type) ext.classesOpenWith.push_back(type->m_strProgID);
        for (const auto& type : full->m_userOpenWith)
            if (type) ext.userOpenWith.push_back(type->m_strProgID);
        out.push_back(std::move(ext));
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.extension < b.extension; });
    return out;
}

// An extension only in `before` is Removed, with its old classes-default ProgID as the old value.
// One only in `now` is Added, with its new ProgID as the new value.
std::vector<KVChange> CompareSnapshotExtensions(const std::vector<KVSnapshotExtension>& before,
                                                const std::vector<KVSnapshotExtension>& now) {
    // A merge of the two sorted lists: linear after the sorts, whatever their sizes.
    const auto a = SortedUnique(before);
    const auto b = SortedUnique(now);
    std::vector<KVChange> out;
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (j == b.size() || (i < a.size() && a[i]->extension < b[j]->extension)) {
            out.push_back({a[i]->extension, KVChangeKind::ExtensionRemoved, L"", ProgIdOf(a[i]->classesDefault), L""});
            ++i;
        } else if (i == a.size() || b[j]->extension < a[i]->extension) {
            out.push_back({b[j]->extension, KVChangeKind::ExtensionAdded, L"", L"", ProgIdOf(b[j]->classesDefault)});
            ++j;
        } else {
            CompareOne(*a[i], *b[j], out);
            ++i, ++j;
        }
    }
    // Each extension's differences are already in kind order except the verbs; sort to be sure.
    std::stable_sort(out.begin(), out.end(), [](const KVChange& x, const KVChange& y) {
        if (x.extension != y.extension) return x.extension < y.extension;
        if (x.kind != y.kind) return x.kind < y.kind;
        return x.verb < y.verb;
    });
    return out;
}

std::vector<KVChange> CompareSnapshot(const KVSnapshot& snapshot, const ExtensionList& list) {
    return CompareSnapshotExtensions(snapshot.extensions, SnapshotRecordsOf(list));
}

// Only the text form passes values through Printable. JSON escapes them with JsonString, and CSV
// quotes them.
std::string BuildCompareReport(const std::vector<KVChange>& changes, const std::wstring& snapshotCreated,
                               KVReportFormat format) {
    std::wstring out;
    if (format == KVReportFormat::Json) {
        out = L"{\r\n  \"format\": \"kavendor-compare\",\r\n  \"version\": 1,\r\n  \"snapshotCreated\": " +
              JsonString(snapshotCreated) + L",\r\n  \"differences\": [";
        bool first = true;
        for (const auto& change : changes) {
            out += first ? L"\r\n" : L",\r\n";
            first = false;
            out += L"    {\"extension\": " + JsonString(change.extension) + L", \"kind\": " +
                   JsonString(ChangeKindName(change.kind)) + L", \"verb\": " + JsonString(change.verb) +
                   L", \"old\": " + JsonString(change.oldValue) + L", \"new\": " + JsonString(change.newValue) + L"}";
        }
        // An empty list closes as "[]" on the same line; otherwise the bracket goes on its own
        // line after the last entry.
        out += first ? L"]\r\n}\r\n" : L"\r\n  ]\r\n}\r\n";
    } else if (format == KVReportFormat::Csv) {
        out = L"Extension,Kind,Verb,Old,New\r\n";
        for (const auto& change : changes)
            out += CsvField(change.extension) + L"," + CsvField(ChangeKindName(change.kind)) + L"," +
                   CsvField(change.verb) + L"," + CsvField(change.oldValue) + L"," + CsvField(change.newValue) + L"\r\n";
    } else {
        // The count line is singular only for exactly one difference: "1 difference", but "0
        // differences".
        out = L"Kavendor compare with the snapshot of " + Printable(snapshotCreated) + L"\r\n" +
              win::Format(changes.size() == 1 ? L"%u difference\r\n" : L"%u differences\r\n",
                          static_cast<unsigned>(changes.size()));
        for (const auto& change : changes) {
            out += L"\r\n" + Printable(change.extension) + L"  " + ChangeKindName(change.kind);
            if (!change.verb.empty()) out += L" " + Printable(change.verb);
            out += L": \"" + Printable(change.oldValue) + L"\" -> \"" + Printable(change.newValue) + L"\"";
        }
        out += L"\r\n";
    }
    return win::WideToUtf8(out);
}


// Each failure goes through `fail`, which sets the result and message and returns a copy of `run`,
// carrying any fields set so far.
KVCompareRun RunHeadlessCompare(const std::wstring& snapshotPath, const std::wstring& reportPath,
                                const std::function<void(const std::wstring&)>& say, const CEngineEnvironment& env) {
    KVCompareRun run;
    auto fail = [&](KVCompareResult result, const std::wstring& message) {
        run.result = result;
        run.strMessage = message;
        return run;
    };
    try {
        // A refused snapshot stops the run before the report's file is opened or a scan begins.
        KVSnapshotRead read = ReadSnapshotFile(snapshotPath);
        if (!read.ok)
            return fail(KVCompareResult::SnapshotRefused,
                        L"the snapshot \"" + snapshotPath + L"\" is refused: " + read.error + L"; nothing was written");
        run.strCreated = read.snapshot.created;

        win::CSafeFileWriter file;
        // An empty reportPath means no report. Otherwise Begin runs before the scan, so an
        // unwritable path ends the run without scanning.
        if (!reportPath.empty())
            if (const DWORD error = file.Begin(reportPath))
                return fail(KVCompareResult::NotWritten,
                            WriteFailureText(reportPath, error, L"the report", kNothingWritten));
        CExtScanner scanner(env);
        CHeadlessScanReceiver receiver;
        say(L"Scanning...");
        // An empty filter asks for a full scan. The wait happens only when the thread started.
        const bool scanned = scanner.StartScanThread(L"", &receiver);
        if (scanned) scanner.WaitForScan();
        // A scan that never ended, was not completed (cancelled) or left no result list counts as
        // failed. Commit is never reached in that case.
        if (!scanned || !receiver.m_bEnded || !receiver.m_bCompleted || !scanner.m_pResultList)
            return fail(KVCompareResult::ScanFailed, L"the scan could not run; nothing was written");

        run.changes = CompareSnapshot(read.snapshot, *scanner.m_pResultList);
        if (!reportPath.empty()) {
            // The format follows the report path's ending. A failed Write skips Commit, and either
            // error gives the same NotWritten message.
            DWORD error = file.Write(BuildCompareReport(run.changes, run.strCreated, ReportFormatFor(reportPath)));
            if (!error) error = file.Commit();
            if (error) return fail(KVCompareResult::NotWritten,
                        WriteFailureText(reportPath, error, L"the report", kNothingWritten));
            say(L"Wrote the differences to " + reportPath);
        }
        run.result = run.changes.empty() ? KVCompareResult::NoDifferences : KVCompareResult::Differences;
        return run;
    } catch (const std::bad_alloc&) {
        KV_LOG_CAUGHT();
        run.changes.clear();
        return fail(KVCompareResult::ScanFailed, L"out of memory; nothing was written");
    }
}
