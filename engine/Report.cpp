/*
 * Builds the scan report as text, CSV or JSON and runs the scans and repairs started without a
 * window. Every format sorts records with the same helpers: GroupOf and CountResults classify by
 * the problem bits, and RepairVerdictOf with RepairReasonText explain each repair, so the three
 * formats agree. BuildReport picks the builder and drops a repair report that has no outcome. Each
 * builder streams its text through CUtf8Text, so the whole report is held only as UTF-8 bytes.
 * RunHeadlessReport scans and writes a plain report; RunHeadlessFix opens the report file first,
 * repairs only when registry problems exist, then writes the report and commits it.
 */
#include "engine/Report.h"

#include <new>

#include "store/DBManager.h"
#include "win/Result.h"
#include "win/SafeFile.h"
#include "win/Strings.h"
#include "win/UniqueHandle.h"

namespace {

// The four sections of the text report; GroupOf places each record in exactly one of them.
enum class Group { Searched, Problems, ApplicationNeeded, Valid };

// A searched record goes to Searched whatever its problems. ApplicationNeeded needs exactly the
// no-application bit: that bit combined with any other bit lands in Problems.
Group GroupOf(const IFileExtension& record) {
    if (record.IsSearched()) return Group::Searched;
    if (record.GetProblems() == 0) return Group::Valid;
    if (record.GetProblems() == EXT_PROBLEM_NO_APPLICATION) return Group::ApplicationNeeded;
    return Group::Problems;
}

// The group's name in the CSV "group" column and the JSON "group" field; Valid is reached through
// the default case.
const wchar_t* GroupKey(Group group) {
    switch (group) {
        case Group::Searched: return L"searched";
        case Group::Problems: return L"problems";
        case Group::ApplicationNeeded: return L"application needed";
        default: return L"valid";
    }
}

// Status text as the results page shows it.
const wchar_t* StatusText(UINT problems) {
    // Matches the exact bit set. A single registry bit gives the singular text; any combination
    // gives the plural one. For example, CLASSES_DEFAULT with USER_CHOICE falls to the default
    // case, and so does the no-application bit joined with another bit.
    switch (problems) {
        case 0: return L"No Problems";
        case EXT_PROBLEM_CLASSES_DEFAULT:
        case EXT_PROBLEM_USER_CHOICE:
        case EXT_PROBLEM_CLASSES_OPENWITH:
        case EXT_PROBLEM_USER_OPENWITH: return L"Fix Registry Problem";
        case EXT_PROBLEM_NO_APPLICATION: return L"New Application Required";
        default: return L"Fix Registry Problems";
    }
}

// A report as it is written: the text is turned into UTF-8 in pieces as it grows, so the report of
// a large scan is held once, as bytes, rather than whole as wide text beside its bytes. Pieces
// end only between appended texts, so no character is ever split.
class CUtf8Text {
public:
    // The start text waits in m_pending like any later append and is converted at the first flush.
    explicit CUtf8Text(const std::wstring& start = {}) : m_pending(start) {}
    // The piece size is a lower bound: one append larger than kPieceChars is converted whole at
    // once.
    CUtf8Text& operator+=(const std::wstring& text) {
        m_pending += text;
        if (m_pending.size() >= kPieceChars) Flush();
        return *this;
    }
    CUtf8Text& operator+=(const wchar_t* text) { return *this += std::wstring(text); }
    // Call once, at the end: the bytes are moved out to the caller.
    std::string Finish() {
        Flush();
        m_bytes.shrink_to_fit();
        return std::move(m_bytes);
    }

private:
    // Counted in UTF-16 units of pending text, not in output bytes.
    static constexpr size_t kPieceChars = 16 * 1024;
    // Converts all pending text at once, so a surrogate pair given in one append is never split
    // between pieces.
    void Flush() {
        m_bytes += win::WideToUtf8(m_pending);
        m_pending.clear();
    }
    std::string m_bytes;
    std::wstring m_pending;
};

// A count for "%u": the system's C runtime on older Windows knows no size_t conversion.
unsigned Count(size_t n) { return static_cast<unsigned>(n); }

// A repair's totals: extensions repaired, and those with a registry problem left.
struct RepairTotals {
    // Records whose verdict is Repaired.
    size_t nRepaired = 0;
    // Records refused, not made, or left without a sound type; those that need no repair or need a
    // program are in neither total.
    size_t nNotRepaired = 0;
};

// Null entries are skipped. For example, the verdicts Repaired, Refused, NeedsProgram and
// NotNeeded give one repaired and one not repaired.
RepairTotals CountRepairs(const ExtensionList& list, const KVRepairOutcome& outcome) {
    RepairTotals totals;
    for (const IFileExtension* record : list) {
        if (!record) continue;
        const KVRepairVerdict verdict = RepairVerdictOf(*record, outcome);
        if (verdict == KVRepairVerdict::Repaired)
            ++totals.nRepaired;
        else if (verdict != KVRepairVerdict::NotNeeded && verdict != KVRepairVerdict::NeedsProgram)
            ++totals.nNotRepaired;
    }
    return totals;
}

// NeedsProgram and every other failed verdict share "not repaired".
const wchar_t* RepairWord(KVRepairVerdict verdict) {
    switch (verdict) {
        case KVRepairVerdict::Repaired: return L"repaired";
        case KVRepairVerdict::NotNeeded: return L"not needed";
        default: return L"not repaired";
    }
}

// ---- Text ----

std::string TextReport(const ExtensionList& list, const std::vector<std::wstring>& warnings,
                       const KVRepairReport* repair) {
    // Counted once over the whole list, before the sections are walked.
    const KVReportCounts counts = CountResults(list);
    // Local time with no zone, to the minute.
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    CUtf8Text out(L"Kavendor scan report\r\n");
    // Warnings come right after the title, before the date line.
    for (const auto& warning : warnings) out += L"Warning: " + warning + L"\r\n";
    out += win::Format(L"Date: %04u-%02u-%02u %02u:%02u\r\n", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute);
    out += win::Format(L"Extensions examined: %u\r\nExtensions with Problems: %u\r\n"
                       L"Common Extensions Requiring an Application: %u\r\nValid Extensions: %u\r\n",
                       Count(counts.nExamined), Count(counts.nProblems), Count(counts.nApplicationsNeeded),
                       Count(counts.nValid));
    // Repair totals and the undo file appear only in a report made after a repair.
    if (repair) {
        const RepairTotals totals = CountRepairs(list, *repair->pOutcome);
        out += win::Format(L"Extensions repaired: %u\r\nExtensions not repaired: %u\r\n", Count(totals.nRepaired),
                           Count(totals.nNotRepaired));
        // The path is empty when nothing needed a backup or the backup could not be written, and
        // the line is left out then.
        if (!repair->strUndoFile.empty()) out += L"Undo file: " + repair->strUndoFile + L"\r\n";
    }
    struct Section {
        Group group;
        const wchar_t* caption;
    };
    // Fixed section order. The list is walked twice per section, once to count and once to print.
    const Section sections[] = {{Group::Searched, L"Searched Extension"},
                                {Group::Problems, L"Extensions with Problems"},
                                {Group::ApplicationNeeded, L"Common Extensions Requiring an Application"},
                                {Group::Valid, L"Valid Extensions"}};
    for (const auto& section : sections) {
        size_t items = 0;
        for (const IFileExtension* record : list)
            if (record && GroupOf(*record) == section.group) ++items;
        // Only the Searched section is dropped when empty; the other three always print, even as
        // "0 item(s)".
        if (items == 0 && section.group == Group::Searched) continue;
        out += win::Format(L"\r\n%s: %u item(s)\r\n", section.caption, Count(items));
        for (const IFileExtension* record : list) {
            if (!record || GroupOf(*record) != section.group) continue;
            // Name, description and status, separated by tabs.
            out += win::Format(L"%s\t%s\t%s", record->GetName().c_str(), record->GetDescription().c_str(),
                               StatusText(record->GetProblems()));
            // Records without problems get no repair column.
            if (repair && record->GetProblems() != 0) {
                const KVRepairVerdict verdict = RepairVerdictOf(*record, *repair->pOutcome);
                const std::wstring reason = RepairReasonText(verdict, *repair->pOutcome);
                // Every verdict other than Repaired prints "Not repaired", with the reason after a
                // colon when there is one.
                out += std::wstring(L"\t") + (verdict == KVRepairVerdict::Repaired ? L"Repaired" : L"Not repaired") +
                       (reason.empty() ? L"" : L": " + reason);
            }
            out += L"\r\n";
            // Details only for registry problems. The list holds interfaces, so records that are
            // not CFileExtension get no dump.
            if (record->GetProblems() != 0 && record->GetProblems() != EXT_PROBLEM_NO_APPLICATION) {
                if (auto* full = dynamic_cast<const CFileExtension*>(record)) out += DumpExtension(*full) + L"\r\n";
            }
        }
    }
    return out.Finish();
}

// ---- CSV ----

// One quoted field. A leading character a spreadsheet would take for a formula is neutralised,
// so registry text can never run as one.
std::wstring CsvField(const std::wstring& text) {
    // Any field starting with "=", "+", "-", "@", a tab or a carriage return gets an apostrophe
    // first. For example, -x becomes '-x before quoting.
    std::wstring value = text;
    if (!value.empty() && (value[0] == L'=' || value[0] == L'+' || value[0] == L'-' || value[0] == L'@' ||
                           value[0] == L'\t' || value[0] == L'\r'))
        value.insert(0, 1, L'\'');
    std::wstring out = L"\"";
    for (wchar_t c : value) {
        // Quotes are doubled inside the field: a"b is written as "a""b".
        if (c == L'"') out += L'"';
        out += c;
    }
    return out + L"\"";
}

std::string CsvReport(const ExtensionList& list, const KVRepairReport* repair) {
    // The two repair columns are added to the header only with a repair report, matching the rows
    // below.
    CUtf8Text out(
        std::wstring(L"extension,category,group,problems,status,classes_default,classes_default_broken,user_choice,"
                     L"user_choice_broken,program") +
        (repair ? L",repair,repair_reason\r\n" : L"\r\n"));
    for (const IFileExtension* record : list) {
        if (!record) continue;
        const IFileTypeInfo& classes = record->GetClassesDefaultType();
        const IFileTypeInfo& user = record->GetUserChoiceType();
        // A broken flag is empty when no type is named. The program comes from the user choice
        // when it is named and not broken, otherwise from the classes default, even a broken one.
        // It is empty only when neither names a type.
        out += CsvField(record->GetName()) + L"," + CsvField(record->GetDescription()) + L"," +
               CsvField(GroupKey(GroupOf(*record))) + L"," + win::Format(L"%u", record->GetProblems()) + L"," +
               CsvField(StatusText(record->GetProblems())) + L"," + CsvField(classes.GetProgID()) + L"," +
               (classes.GetProgID().empty() ? L"" : (classes.IsBroken() ? L"1" : L"0")) + L"," +
               CsvField(user.GetProgID()) + L"," + (user.GetProgID().empty() ? L"" : (user.IsBroken() ? L"1" : L"0")) +
               L"," + CsvField(classes.GetProgID().empty() && user.GetProgID().empty()
                                   ? std::wstring()
                                   : (!user.GetProgID().empty() && !user.IsBroken() ? user.GetProgramPath()
                                                                                    : classes.GetProgramPath()));
        // A repair row states the verdict's word and its reason. Both fields are empty text for a
        // record that needed nothing.
        if (repair) {
            const KVRepairVerdict verdict = RepairVerdictOf(*record, *repair->pOutcome);
            out += L"," + CsvField(RepairWord(verdict)) + L"," +
                   CsvField(RepairReasonText(verdict, *repair->pOutcome));
        }
        out += L"\r\n";
    }
    return out.Finish();
}

// ---- JSON ----

}  // namespace

std::wstring JsonString(const std::wstring& text) {
    std::wstring out = L"\"";
    for (wchar_t c : text) {
        switch (c) {
            case L'"': out += L"\\\""; break;
            case L'\\': out += L"\\\\"; break;
            case L'\n': out += L"\\n"; break;
            case L'\r': out += L"\\r"; break;
            case L'\t': out += L"\\t"; break;
            default:
                if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF))
                    out += win::Format(L"\\u%04x", static_cast<unsigned>(c));
                else
                    out += c;
        }
    }
    return out + L"\"";
}

namespace {

// A record with no type there gets JSON null, not an empty object.
std::wstring JsonType(const IFileTypeInfo& type) {
    if (type.GetProgID().empty()) return L"null";
    return L"{\"progId\": " + JsonString(type.GetProgID()) + L", \"command\": " + JsonString(type.GetCommand()) +
           L", \"program\": " + JsonString(type.GetProgramPath()) + L", \"broken\": " +
           (type.IsBroken() ? L"true" : L"false") + L"}";
}

// Null entries are skipped and commas go only between written items, so the array stays valid
// JSON.
std::wstring JsonTypes(const FileTypeList& types) {
    std::wstring out = L"[";
    bool first = true;
    for (const auto& type : types) {
        if (!type) continue;
        if (!first) out += L", ";
        first = false;
        out += JsonType(*type);
    }
    return out + L"]";
}

// Counts open the object. The repair object follows only after a repair, with undoFile null when
// no undo file was written.
std::string JsonReport(const ExtensionList& list, const std::vector<std::wstring>& warnings,
                       const KVRepairReport* repair) {
    const KVReportCounts counts = CountResults(list);
    CUtf8Text out(win::Format(
        L"{\r\n  \"counts\": {\"examined\": %u, \"problems\": %u, \"applicationsNeeded\": %u, \"valid\": %u},\r\n",
        Count(counts.nExamined), Count(counts.nProblems), Count(counts.nApplicationsNeeded), Count(counts.nValid)));
    if (repair) {
        const RepairTotals totals = CountRepairs(list, *repair->pOutcome);
        out += win::Format(L"  \"repair\": {\"repaired\": %u, \"notRepaired\": %u, \"undoFile\": ",
                           Count(totals.nRepaired), Count(totals.nNotRepaired)) +
               (repair->strUndoFile.empty() ? std::wstring(L"null") : JsonString(repair->strUndoFile)) + L"},\r\n";
    }
    out += L"  \"warnings\": [";
    for (size_t i = 0; i < warnings.size(); ++i) out += (i ? L", " : L"") + JsonString(warnings[i]);
    out += L"],\r\n  \"extensions\": [";
    // first stays true until a record is written. It picks the comma before each item and the
    // closing form.
    bool first = true;
    for (const IFileExtension* record : list) {
        if (!record) continue;
        out += first ? L"\r\n    " : L",\r\n    ";
        first = false;
        out += L"{\"name\": " + JsonString(record->GetName()) + L", \"category\": " +
               JsonString(record->GetDescription()) + L", \"group\": " + JsonString(GroupKey(GroupOf(*record))) +
               win::Format(L", \"problems\": %u", record->GetProblems()) + L", \"status\": " +
               JsonString(StatusText(record->GetProblems())) +
               L", \"classesDefault\": " + JsonType(record->GetClassesDefaultType()) +
               L", \"userChoice\": " + JsonType(record->GetUserChoiceType()) +
               L", \"classesOpenWith\": " + JsonTypes(record->GetClassesOpenWithTypes()) +
               L", \"userOpenWith\": " + JsonTypes(record->GetUserOpenWithTypes());
        if (repair) {
            const KVRepairVerdict verdict = RepairVerdictOf(*record, *repair->pOutcome);
            out += L", \"repair\": " + JsonString(RepairWord(verdict)) + L", \"repairReason\": " +
                   JsonString(RepairReasonText(verdict, *repair->pOutcome));
        }
        out += L"}";
    }
    // With no records the array closes as "[]" on the same line.
    out += first ? L"]\r\n}\r\n" : L"\r\n  ]\r\n}\r\n";
    return out.Finish();
}


}  // namespace

// Returns the error code of win::WriteFileSafely; callers treat any non-zero value as failure.
DWORD WriteWholeFile(const std::wstring& path, const std::string& bytes) {
    return win::WriteFileSafely(path, bytes);
}

namespace {

// Each failure is one line on standard error, prefixed with the program's name.
void Fail(const std::wstring& what) { WriteStandardErrorLine(L"Kavendor: " + what); }

}  // namespace

// A reparse point gets its own wording and is the only message that takes linkTail. Every other
// error is shown by its number.
std::wstring WriteFailureText(const std::wstring& path, DWORD error, const wchar_t* what,
                              const wchar_t* linkTail) {
    if (error == ERROR_REPARSE_POINT_ENCOUNTERED)
        return L"the folder of \"" + path + L"\" is a link to another place (a reparse point)" + linkTail;
    return std::wstring(what) + L" could not be written to \"" + path + L"\" (error " + std::to_wstring(error) + L")";
}

// A case-blind suffix test: "Out.JSON" gives Json. Any other name, even one without an extension,
// gives Text.
KVReportFormat ReportFormatFor(const std::wstring& path) {
    auto endsWith = [&](const wchar_t* tail) {
        const size_t n = wcslen(tail);
        return path.size() >= n && win::EqualsNoCase(std::wstring_view(path).substr(path.size() - n), tail);
    };
    if (endsWith(L".csv")) return KVReportFormat::Csv;
    if (endsWith(L".json")) return KVReportFormat::Json;
    return KVReportFormat::Text;
}

// Uses the same rules as GroupOf except that searched records are not set apart; they count by
// their problems. A null entry is not examined.
KVReportCounts CountResults(const ExtensionList& list) {
    KVReportCounts counts;
    for (const IFileExtension* record : list) {
        if (!record) continue;
        ++counts.nExamined;
        const UINT problems = record->GetProblems();
        if (problems == 0)
            ++counts.nValid;
        else if (problems == EXT_PROBLEM_NO_APPLICATION)
            ++counts.nApplicationsNeeded;
        else
            ++counts.nProblems;
    }
    return counts;
}

// A repair report without an outcome is treated as no repair. CSV has no place for warnings, so
// they are dropped there.
std::string BuildReport(const ExtensionList& list, KVReportFormat format, const std::vector<std::wstring>& warnings,
                        const KVRepairReport* repair) {
    if (repair && !repair->pOutcome) repair = nullptr;
    switch (format) {
        case KVReportFormat::Csv: return CsvReport(list, repair);
        case KVReportFormat::Json: return JsonReport(list, warnings, repair);
        default: return TextReport(list, warnings, repair);
    }
}

// The order matters. Fixed is checked before NotMade, so a record fixed by an earlier repair of
// the same scan stays Repaired after this run's backup failed. Refused records are matched by
// address, so the outcome must point at these same record objects. Whatever is left falls to
// NoSoundType.
KVRepairVerdict RepairVerdictOf(const IFileExtension& record, const KVRepairOutcome& outcome) {
    const UINT problems = record.GetProblems();
    if (problems == 0) return KVRepairVerdict::NotNeeded;
    if (problems == EXT_PROBLEM_NO_APPLICATION) return KVRepairVerdict::NeedsProgram;
    if (record.IsFixed()) return KVRepairVerdict::Repaired;
    if (outcome.bNotMade) return KVRepairVerdict::NotMade;
    for (const IFileExtension* refused : outcome.notRepaired)
        if (refused == &record) return KVRepairVerdict::Refused;
    return KVRepairVerdict::NoSoundType;
}

// An error code of 0 means the backup was incomplete, not that a write failed, and gets the
// unread-key wording. Repaired and NotNeeded have no reason.
std::wstring RepairReasonText(KVRepairVerdict verdict, const KVRepairOutcome& outcome) {
    switch (verdict) {
        case KVRepairVerdict::Refused: return L"the registry refused the change";
        case KVRepairVerdict::NotMade:
            return L"nothing was changed because the undo file could not be written to " + outcome.strBackupFolder +
                   L" (" +
                   (outcome.dwBackupError ? win::SystemErrorText(outcome.dwBackupError)
                                          : std::wstring(L"a registry key it would change could not be read")) +
                   L")";
        case KVRepairVerdict::NoSoundType:
            return L"no working program was found for it: its broken association was removed and it needs a program";
        case KVRepairVerdict::NeedsProgram: return L"it needs a program that is not installed";
        default: return {};
    }
}

// One warning per unreadable file; any name other than the two known databases is reported as the
// history log.
std::vector<std::wstring> DatabaseWarnings(const std::wstring& databaseFolder) {
    std::vector<std::wstring> warnings;
    for (const std::wstring& file : CDBManager::UnreadableDatabases(databaseFolder)) {
        if (file == CDBManager::kExtensionDatabase)
            warnings.push_back(L"the extension database \"" + file +
                               L"\" could not be read: categories and the extensions that must have a program "
                               L"are missing from this report");
        else if (file == CDBManager::kIgnoreDatabase)
            warnings.push_back(L"the ignore list \"" + file +
                               L"\" could not be read: ignored extensions are reported too");
        else
            warnings.push_back(L"the history log \"" + file + L"\" could not be read");
    }
    return warnings;
}

// A console gets UTF-16 through WriteConsoleW. A redirected stream gets UTF-8 bytes instead. A
// missing handle or a failed write is silently ignored.
void WriteStandardErrorLine(const std::wstring& text) {
    HANDLE stream = ::GetStdHandle(STD_ERROR_HANDLE);
    if (!stream || stream == INVALID_HANDLE_VALUE) return;
    const std::wstring line = text + L"\r\n";
    DWORD mode = 0, written = 0;
    if (::GetConsoleMode(stream, &mode)) {
        ::WriteConsoleW(stream, line.c_str(), static_cast<DWORD>(line.size()), &written, nullptr);
        return;
    }
    const std::string bytes = win::WideToUtf8(line);
    ::WriteFile(stream, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// Returns one of the KV_REPORT codes. A path that is empty, a failed scan or a failed write all
// give KV_REPORT_FAILED, with the reason on standard error.
int RunHeadlessReport(const std::wstring& outputPath, const CEngineEnvironment& env) {
    if (outputPath.empty()) {
        Fail(L"no report path was given; no report was written");
        return KV_REPORT_FAILED;
    }
    try {
        // Checked before the scan, which creates the databases that are missing.
        const std::vector<std::wstring> warnings = DatabaseWarnings(env.m_strDatabaseFolder);
        CExtScanner scanner(env);
        CHeadlessScanReceiver receiver;
        bool scanned = scanner.StartScanThread(L"", &receiver);
        if (scanned) scanner.WaitForScan();
        // A scan that started but did not report a completed end also writes nothing.
        if (!scanned || !receiver.m_bEnded || !receiver.m_bCompleted || !scanner.m_pResultList) {
            Fail(L"the scan could not run; no report was written");
            return KV_REPORT_FAILED;
        }
        const ExtensionList& list = *scanner.m_pResultList;
        // Built without a repair report, so the output has no repair columns.
        if (const DWORD error = WriteWholeFile(outputPath, BuildReport(list, ReportFormatFor(outputPath), warnings))) {
            if (error == ERROR_REPARSE_POINT_ENCOUNTERED)
                Fail(L"the folder of \"" + outputPath +
                     L"\" is a link to another place (a reparse point); no report was written");
            else
                Fail(L"the report could not be written to \"" + outputPath + L"\" (error " + std::to_wstring(error) +
                     L")");
            return KV_REPORT_FAILED;
        }
        // Warnings go to standard error only once the report is on disk.
        for (const auto& warning : warnings) Fail(warning);
        const KVReportCounts counts = CountResults(list);
        // Extensions that only need a program count as problems for the exit code too.
        return counts.nProblems + counts.nApplicationsNeeded > 0 ? KV_REPORT_PROBLEMS : KV_REPORT_NO_PROBLEMS;
    } catch (const std::bad_alloc&) {
        KV_LOG_CAUGHT();
        Fail(L"out of memory; no report was written");
        return KV_REPORT_FAILED;
    }
}

// Returns the run's counts together with its result and message. Progress text goes to say.
KVFixRun RunHeadlessFix(const std::wstring& reportPath, const std::function<void(const std::wstring&)>& say,
                        const CEngineEnvironment& env) {
    KVFixRun run;
    // Sets the result and message on the run, keeping any counts already set.
    auto fail = [&](KVFixResult result, const std::wstring& message) {
        run.result = result;
        run.strMessage = message;
        return run;
    };
    try {
        // The report's place first: a path that cannot take it is refused before anything changes.
        win::CSafeFileWriter report;
        if (!reportPath.empty()) {
            if (const DWORD error = report.Begin(reportPath))
                return fail(KVFixResult::ReportNotWritten, WriteFailureText(reportPath, error, L"the report") + L"; nothing was repaired");
        }
        const std::vector<std::wstring> warnings = DatabaseWarnings(env.m_strDatabaseFolder);
        CExtScanner scanner(env);
        CHeadlessScanReceiver receiver;
        say(L"Scanning...");
        const bool scanned = scanner.StartScanThread(L"", &receiver);
        if (scanned) scanner.WaitForScan();
        if (!scanned || !receiver.m_bEnded || !receiver.m_bCompleted || !scanner.m_pResultList)
            return fail(KVFixResult::ScanFailed, L"the scan could not run; nothing was repaired");
        const ExtensionList& list = *scanner.m_pResultList;
        // Only registry problems are counted; extensions that only need a program are never
        // repaired here.
        run.nProblems = CountResults(list).nProblems;

        // The report of a repair always says what became of each extension, even of a run that had
        // nothing to do, so scripts read one shape.
        const KVRepairOutcome nothingDone;
        // With no repair run there are no registry problems, so every record's verdict is
        // NotNeeded or NeedsProgram.
        KVRepairReport repair{&nothingDone, {}};
        if (run.nProblems > 0) {
            say(win::Format(run.nProblems == 1 ? L"Repairing %u problem..." : L"Repairing %u problems...",
                            Count(run.nProblems)));
            const bool started = scanner.StartRepairThread(&receiver);
            if (started) scanner.WaitForRepair();
            // Only the end of the repair is checked, not whether it completed. A repair whose
            // backup failed still gets a report with NotMade verdicts.
            if (!started || !receiver.m_bFixEnded)
                return fail(KVFixResult::ScanFailed, L"the repair could not run; nothing was repaired");
            repair.pOutcome = &scanner.m_repairOutcome;
            repair.strUndoFile = scanner.m_strRepairBackup;
            // Records fixed by the repair thread give Repaired verdicts here.
            run.nRepaired = CountRepairs(list, scanner.m_repairOutcome).nRepaired;
        }

        if (!reportPath.empty()) {
            const std::string bytes = BuildReport(list, ReportFormatFor(reportPath), warnings, &repair);
            // Commit runs only after a successful write.
            DWORD error = report.Write(bytes);
            if (!error) error = report.Commit();
            // This failure comes after the repair, so its message does not say that nothing was
            // repaired.
            if (error) return fail(KVFixResult::ReportNotWritten, WriteFailureText(reportPath, error, L"the report"));
            say(L"Report written to " + reportPath);
        }
        for (const auto& warning : warnings) say(L"Warning: " + warning);
        // AllRepaired needs every counted problem to be Repaired; one refusal or missing type
        // gives ProblemsRemain.
        if (run.nProblems == 0)
            run.result = KVFixResult::NothingToRepair;
        else
            run.result = run.nRepaired == run.nProblems ? KVFixResult::AllRepaired : KVFixResult::ProblemsRemain;
        return run;
    } catch (const std::bad_alloc&) {
        // Running out of memory is reported as ScanFailed even when it happens after the repair.
        return fail(KVFixResult::ScanFailed, L"out of memory");
    }
}
