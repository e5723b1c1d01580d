/*
 * Builds two exports from a scan's records. One is an XML list of each extension's current ProgId
 * and application name; the other is a JSON snapshot of each record's classes default, per-user
 * choice and Open-With lists. Both sort the records by name and encode to UTF-8. RunHeadlessExport
 * claims the target file first, then runs a scan and waits for it, builds the chosen format, and
 * writes and commits the file only once the whole text is ready.
 */
#include "engine/Export.h"

#include <algorithm>
#include <new>

#include "engine/Report.h"
#include "win/Paths.h"
#include "win/Result.h"
#include "win/SafeFile.h"
#include "win/Strings.h"

namespace {

// Ends each message that reports a file that could not be written.
constexpr const wchar_t* kNothingWritten = L"; nothing was written";

// The records of the list that are whole extensions, sorted by name so that two exports of the
// same registry compare line by line.
std::vector<const CFileExtension*> SortedRecords(const ExtensionList& list) {
    // Records of other IFileExtension kinds are dropped; the vector only borrows the list's
    // records.
    std::vector<const CFileExtension*> records;
    records.reserve(list.size());
    for (const IFileExtension* record : list)
        if (auto* full = dynamic_cast<const CFileExtension*>(record)) records.push_back(full);
    // Names compare by code unit, so ".TXT" sorts before ".txt".
    std::sort(records.begin(), records.end(),
              [](const CFileExtension* a, const CFileExtension* b) { return a->m_strName < b->m_strName; });
    return records;
}

// ---- Default associations (XML) ----

// The text as an XML attribute value; false when it holds a character XML 1.0 cannot carry at
// all. Tab, line feed and carriage return are written as references, which a reader keeps
// (written plainly, an attribute's white space is folded into blanks).
bool AppendXmlAttribute(std::wstring& out, const std::wstring& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        switch (c) {
            // The four markup characters and the three white-space controls become references and
            // move on to the next character; every other character falls through to the checks
            // below.
            case L'&': out += L"&amp;"; continue;
            case L'<': out += L"&lt;"; continue;
            case L'>': out += L"&gt;"; continue;
            case L'"': out += L"&quot;"; continue;
            case L'\t': out += L"&#9;"; continue;
            case L'\n': out += L"&#10;"; continue;
            case L'\r': out += L"&#13;"; continue;
            default: break;
        }
        // The other controls below 0x20 and the non-characters U+FFFE and U+FFFF have no form in
        // XML 1.0.
        if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) return false;
        // A high surrogate is kept only when a low surrogate follows, and then both code units are
        // copied. 0xD800 followed by 0xDC00 passes; 0xD800 as the last unit fails.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            out += c;
            out += text[++i];
            continue;
        }
        // A low surrogate reached here has no high surrogate before it.
        if (c >= 0xDC00 && c <= 0xDFFF) return false;
        out += c;
    }
    return true;
}

// The name of the program the type's default verb reaches: the shell's display name, or the
// program's file name when the shell gives none.
std::wstring ApplicationNameOf(const CFileTypeInfo& type) {
    // Tries the program name first, then the default verb's program path, then the type's own
    // path, reduced to its file name.
    std::wstring name = type.GetProgramName();
    if (!name.empty()) return name;
    const CVerb* verb = type.DefaultVerb();
    const std::wstring& path = verb && !verb->m_strProgramPath.empty() ? verb->m_strProgramPath
                                                                       : type.m_strProgramPath.str();
    return win::FileNameOf(path);
}

// ---- Snapshot (JSON) ----

std::wstring JsonBool(BOOL value) { return value ? L"true" : L"false"; }

std::wstring SnapshotType(const CFileTypeInfo& type) {
    // A record with no such type is written as JSON null.
    if (type.m_strProgID.empty()) return L"null";
    std::wstring out = L"{\"progId\": " + JsonString(type.m_strProgID) +
                       L", \"effectiveProgId\": " + JsonString(type.m_strEffectiveProgID) +
                       L", \"defaultVerb\": " + JsonString(type.m_strDefaultVerb) +
                       L", \"command\": " + JsonString(type.m_strCommand) +
                       L", \"program\": " + JsonString(type.m_strProgramPath) +
                       L", \"broken\": " + JsonBool(type.m_bBroken) + L", \"verbs\": [";
    bool first = true;
    for (const auto& [name, verb] : type.GetVerbs()) {
        // Null verbs are skipped, and the first flag keeps the separators right even when the
        // leading entries are skipped.
        if (!verb) continue;
        out += first ? L"" : L", ";
        first = false;
        out += L"{\"name\": " + JsonString(verb->m_strName) + L", \"command\": " + JsonString(verb->m_strCommand) +
               L", \"program\": " + JsonString(verb->m_strProgramPath) + L"}";
    }
    return out + L"]}";
}

std::wstring SnapshotProgIds(const FileTypeList& types) {
    std::wstring out = L"[";
    bool first = true;
    for (const auto& type : types) {
        // Null types are skipped the same way, so the array never holds an empty slot.
        if (!type) continue;
        out += first ? L"" : L", ";
        first = false;
        out += JsonString(type->m_strProgID);
    }
    return out + L"]";
}



}  // namespace

std::string BuildDefaultAssociationsXml(const ExtensionList& list, std::vector<std::wstring>* leftOut) {
    // Built as wide text with CRLF line ends and converted to UTF-8 only at the end, matching the
    // encoding the declaration names.
    std::wstring out = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<DefaultAssociations>\r\n";
    for (const CFileExtension* record : SortedRecords(list)) {
        const CFileTypeInfo* type = record->CurrentType();
        // An extension with no current type produces no line and is not counted as left out.
        if (!type) continue;
        std::wstring line = L"  <Association Identifier=\"";
        // Each field is appended to a line of its own. When any field fails, the half-built line
        // is dropped and the name goes to leftOut, so the file stays well-formed.
        bool fits = AppendXmlAttribute(line, record->m_strName);
        line += L"\" ProgId=\"";
        fits = fits && AppendXmlAttribute(line, type->m_strProgID);
        line += L"\" ApplicationName=\"";
        fits = fits && AppendXmlAttribute(line, ApplicationNameOf(*type));
        if (!fits) {
            if (leftOut) leftOut->push_back(record->m_strName);
            continue;
        }
        out += line + L"\" />\r\n";
    }
    out += L"</DefaultAssociations>\r\n";
    return win::WideToUtf8(out);
}

std::string BuildSnapshot(const ExtensionList& list, const SYSTEMTIME& created) {
    // The Z suffix marks the time as UTC. Each field is zero-padded, so month 3 prints as 03.
    std::string bytes = win::WideToUtf8(win::Format(
        L"{\r\n  \"format\": \"kavendor-snapshot\",\r\n  \"version\": 1,\r\n"
        L"  \"created\": \"%04u-%02u-%02uT%02u:%02u:%02uZ\",\r\n  \"extensions\": [",
        created.wYear, created.wMonth, created.wDay, created.wHour, created.wMinute, created.wSecond));
    bool first = true;
    for (const CFileExtension* record : SortedRecords(list)) {
        const CFileTypeInfo* current = record->CurrentType();
        const std::wstring entry =
            std::wstring(first ? L"\r\n" : L",\r\n") + L"    {\"extension\": " + JsonString(record->m_strName) +
            win::Format(L", \"problems\": %u", record->m_nProblems) + L", \"noOpen\": " + JsonBool(record->m_bNoOpen) +
            L", \"program\": " + JsonString(current ? current->m_strProgramPath.str() : std::wstring()) +
            L",\r\n     \"classesDefault\": " + SnapshotType(record->m_classesDefault) +
            L",\r\n     \"userChoice\": " + SnapshotType(record->m_userChoice) +
            L",\r\n     \"classesOpenWith\": " + SnapshotProgIds(record->m_classesOpenWith) +
            L", \"userOpenWith\": " + SnapshotProgIds(record->m_userOpenWith) + L"}";
        first = false;
        // Piece by piece: the snapshot of a large registry is held once, as bytes.
        bytes += win::WideToUtf8(entry);
    }
    // An empty list closes as [] on the same line; otherwise the array closes on a line of its
    // own.
    bytes += first ? "]\r\n}\r\n" : "\r\n  ]\r\n}\r\n";
    return bytes;
}

KVExportRun RunHeadlessExport(KVExportKind kind, const std::wstring& path,
                              const std::function<void(const std::wstring&)>& say, const CEngineEnvironment& env) {
    KVExportRun run;
    // Sets the result and the message on run and returns a copy of it; nWritten keeps whatever was
    // counted so far.
    auto fail = [&](KVExportResult result, const std::wstring& message) {
        run.result = result;
        run.strMessage = message;
        return run;
    };
    try {
        // The file's place first: a path that cannot take it is refused before the scan.
        win::CSafeFileWriter file;
        if (path.empty()) return fail(KVExportResult::NotWritten, L"no file path was given; nothing was written");
        // Begin returns 0 on success and a Win32 error otherwise. Claiming the file before the
        // scan means a bad path costs no scan.
        if (const DWORD error = file.Begin(path)) return fail(KVExportResult::NotWritten,
                    WriteFailureText(path, error, L"the file", kNothingWritten));
        CExtScanner scanner(env);
        CHeadlessScanReceiver receiver;
        say(L"Scanning...");
        const bool scanned = scanner.StartScanThread(L"", &receiver);
        if (scanned) scanner.WaitForScan();
        // The scan counts only when its thread started, the receiver saw it both end and complete,
        // and a result list exists.
        if (!scanned || !receiver.m_bEnded || !receiver.m_bCompleted || !scanner.m_pResultList)
            return fail(KVExportResult::ScanFailed, L"the scan could not run; nothing was written");
        const ExtensionList& list = *scanner.m_pResultList;

        std::string bytes;
        if (kind == KVExportKind::Snapshot) {
            SYSTEMTIME now{};
            ::GetSystemTime(&now);
            bytes = BuildSnapshot(list, now);
            // The snapshot count takes every non-null record in the list.
            for (const IFileExtension* record : list) run.nWritten += record ? 1 : 0;
        } else {
            bytes = BuildDefaultAssociationsXml(list, &run.leftOut);
            // The XML count takes full extensions that have a current type, then subtracts those
            // left out. std::min keeps the unsigned subtraction from wrapping below zero.
            for (const IFileExtension* record : list)
                if (auto* full = dynamic_cast<const CFileExtension*>(record); full && full->CurrentType()) ++run.nWritten;
            run.nWritten -= std::min(run.nWritten, run.leftOut.size());
        }
        DWORD error = file.Write(bytes);
        // Commit runs only after a complete write, and either error gives the same not-written
        // message.
        if (!error) error = file.Commit();
        if (error) return fail(KVExportResult::NotWritten, WriteFailureText(path, error, L"the file", kNothingWritten));
        for (const auto& name : run.leftOut)
            say(L"Left out " + name + L": its association holds a character XML cannot carry");
        // Uses the singular wording for exactly one extension.
        say(win::Format(run.nWritten == 1 ? L"Wrote %u extension to " : L"Wrote %u extensions to ",
                        static_cast<unsigned>(run.nWritten)) + path);
        // PartlyWritten means the file was committed but at least one extension was left out.
        run.result = run.leftOut.empty() ? KVExportResult::Written : KVExportResult::PartlyWritten;
        return run;
    } catch (const std::bad_alloc&) {
        KV_LOG_CAUGHT();
        return fail(KVExportResult::ScanFailed, L"out of memory; nothing was written");
    }
}
