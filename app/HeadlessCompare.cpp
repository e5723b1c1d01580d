/*
 * Runs "-compare" without a window. RunCompareMode hands both paths to RunHeadlessCompare and
 * forwards its phase lines to the console. It then prints the failure message, or a capped list of
 * differences when no report path was given, or just the count when a report was written.
 * CompareExitCodeFor turns the result into the process exit code. Text read from the snapshot goes
 * through OneLine before it is printed.
 */
#include "app/HeadlessCompare.h"

#include "win/Strings.h"

namespace {

// The console shows a few; the whole list belongs in a report file.
constexpr size_t kConsoleDifferences = 50;

std::wstring OneLine(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) out += (c < 0x20 || c == 0x7F) ? L'?' : c;
    return out;
}

}  // namespace

KVCompareExitCode CompareExitCodeFor(KVCompareResult result) {
    switch (result) {
        case KVCompareResult::NoDifferences: return KVCompareExitCode::NoDifferences;
        case KVCompareResult::Differences: return KVCompareExitCode::Differences;
        case KVCompareResult::SnapshotRefused: return KVCompareExitCode::SnapshotRefused;
        case KVCompareResult::NotWritten: return KVCompareExitCode::NotWritten;
        // Results with no matching code of their own become CannotRun (7).
        default: return KVCompareExitCode::CannotRun;
    }
}

// The first line is the count, singular only for exactly one. With 53 changes and maxLines 50 it
// prints the count, 50 entries such as `.pdf  <kind> open: "old" -> "new"`, and then "... and 3
// more".
std::vector<std::wstring> CompareSummaryLines(const KVCompareRun& run, size_t maxLines) {
    std::vector<std::wstring> lines;
    const auto n = static_cast<unsigned>(run.changes.size());
    lines.push_back(win::Format(n == 1 ? L"%u difference since the snapshot of " : L"%u differences since the snapshot of ",
                                n) + OneLine(run.strCreated));
    for (size_t i = 0; i < run.changes.size() && i < maxLines; ++i) {
        const KVChange& change = run.changes[i];
        std::wstring line = OneLine(change.extension) + L"  " + ChangeKindName(change.kind);
        if (!change.verb.empty()) line += L" " + OneLine(change.verb);
        lines.push_back(line + L": \"" + OneLine(change.oldValue) + L"\" -> \"" + OneLine(change.newValue) + L"\"");
    }
    if (run.changes.size() > maxLines)
        lines.push_back(win::Format(L"... and %u more (give a report path to have them all)",
                                    static_cast<unsigned>(run.changes.size() - maxLines)));
    return lines;
}

KVCompareExitCode RunCompareMode(const std::wstring& snapshotPath, const std::wstring& reportPath,
                                 const CFixConsole& console) {
    const KVCompareRun run =
        RunHeadlessCompare(snapshotPath, reportPath, [&](const std::wstring& line) { console.Line(line); });
    // For any result other than the two successful ones the run's own message is the only line
    // printed here. The exit code then follows its result, for example SnapshotRefused gives 9.
    if (run.result != KVCompareResult::NoDifferences && run.result != KVCompareResult::Differences) {
        console.Line(L"Kavendor: " + run.strMessage + L".");
    } else if (reportPath.empty()) {
        for (const auto& line : CompareSummaryLines(run, kConsoleDifferences)) console.Line(line);
    } else {
        // With a report file written, the console gets only the count.
        const auto n = static_cast<unsigned>(run.changes.size());
        console.Line(win::Format(n == 1 ? L"%u difference since the snapshot" : L"%u differences since the snapshot", n));
    }
    return CompareExitCodeFor(run.result);
}
