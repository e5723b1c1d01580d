/*
 * Turns the text after the program name into a CommandLineRequest by trying fixed forms in a set
 * order: a switch standing alone, "-fix" with an optional path, "-export-defaults" or "-snapshot"
 * with a path, "-compare" with one or two paths, "-report" with a path, and otherwise a file path.
 * The paths given to "-fix", the two export switches and "-compare" go through PathRefusal.
 * PathRefusal gives an empty string for a usable path, or else a sentence saying why it is not. A
 * refusal is stored in the request and the mode flag stays set, so the caller still knows which
 * mode was asked for. The file-path case looks paths up through the injected longPath and
 * fileExists functions.
 */
#include "app/CommandLine.h"

#include <vector>

#include "win/Paths.h"
#include "win/Strings.h"

namespace {

// Strips spaces and tabs from both ends, for example "  a b\t" gives "a b". Empty or all-blank
// text gives an empty string.
std::wstring TrimBlanks(const std::wstring& text) {
    size_t first = text.find_first_not_of(L" \t");
    // find_first_not_of gives npos for empty or all-blank text, and the substr below must never
    // receive it.
    if (first == std::wstring::npos) return {};
    size_t last = text.find_last_not_of(L" \t");
    return text.substr(first, last - first + 1);
}

// Takes its argument by value because it trims its own copy. "NUL.json" and "com7" count as
// devices; "com" alone and "comX" do not.
bool IsDeviceName(std::wstring name) {
    // "nul.json" names the device as surely as "nul"; trailing dots and blanks are dropped too.
    const size_t dot = name.find(L'.');
    // Everything from the first dot is dropped, so "aux.tar.gz" is tested as "aux".
    if (dot != std::wstring::npos) name.resize(dot);
    while (!name.empty() && (name.back() == L' ' || name.back() == L'.')) name.pop_back();
    static const wchar_t* const kDevices[] = {L"con", L"prn", L"aux", L"nul", L"conin$", L"conout$"};
    for (const wchar_t* device : kDevices)
        if (win::EqualsNoCase(name, device)) return true;
    // COM or LPT followed by exactly one digit, such as "LPT1" or "com0". "com10" has five
    // characters and is not taken.
    if (name.size() == 4 && (win::EqualsNoCase(name.substr(0, 3), L"com") || win::EqualsNoCase(name.substr(0, 3), L"lpt")))
        return name[3] >= L'0' && name[3] <= L'9';
    return false;
}

// Splits the text into paths, each one word or one quoted run; false when a quote is not closed
// or a quoted path runs into the next word.
bool SplitPaths(const std::wstring& text, std::vector<std::wstring>& paths) {
    // The index only moves forward, and true comes back only when it reaches the end. For example,
    // ` "a b" c` gives ["a b", "c"], and `""` gives one empty path, which PathRefusal then refuses
    // as empty.
    size_t i = 0;
    while (true) {
        while (i < text.size() && (text[i] == L' ' || text[i] == L'\t')) ++i;
        if (i == text.size()) return true;
        if (text[i] == L'"') {
            const size_t close = text.find(L'"', i + 1);
            // An unclosed quote fails, and the caller then ignores whatever was already pushed.
            if (close == std::wstring::npos) return false;
            // The closing quote must be followed by a blank or the end of the text, so `"a"b`
            // fails.
            if (close + 1 < text.size() && text[close + 1] != L' ' && text[close + 1] != L'\t') return false;
            paths.push_back(text.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            // An unquoted word runs up to the next blank and keeps any quote inside it, for
            // example a"b. PathRefusal later refuses it for that quote.
            size_t end = i;
            while (end < text.size() && text[end] != L' ' && text[end] != L'\t') ++end;
            paths.push_back(text.substr(i, end - i));
            i = end;
        }
    }
}

}  // namespace

// Tests run in order and the first failure decides the reason, which starts with `what`; for
// example, "the snapshot path" gives "the snapshot path is empty". The length limit covers every
// path checked here, not only report paths.
std::wstring PathRefusal(const std::wstring& path, const std::wstring& what) {
    if (path.empty()) return what + L" is empty";
    if (path.size() > kMaxReportPathChars) return what + L" is too long";
    for (size_t i = 0; i < path.size(); ++i) {
        const wchar_t c = path[i];
        if (c < 0x20 || c == 0x7F) return what + L" holds a control character";
        // Any quote still present is refused. "-fix" strips only the outer pair, so `"a" "b"`
        // reaches this point as `a" "b`.
        if (c == L'"') return what + L" must be one path, in one pair of quotes at most";
        if (c == L'*' || c == L'?' || c == L'<' || c == L'>' || c == L'|')
            return what + L" holds a wildcard or a character no file name may have";
        // A colon only after a drive letter: elsewhere it names a stream of another file.
        if (c == L':' && i != 1) return what + L" names a stream or a device";
    }
    // The device namespace; its other prefix is refused above for its question mark.
    if (path.compare(0, 4, L"\\\\.\\") == 0 || path.compare(0, 4, L"//./") == 0) return what + L" names a device";
    // A path ending in a separator, a dot or a blank is refused, such as "C:\dir\" or "report.".
    if (path.back() == L'\\' || path.back() == L'/' || path.back() == L'.' || path.back() == L' ')
        return what + L" names no file";
    // The colon counts as a separator, so "C:report.json" is tested by its name "report.json", and
    // "C:" leaves an empty name that the next line refuses.
    const size_t separator = path.find_last_of(L"\\/:");
    const std::wstring name = separator == std::wstring::npos ? path : path.substr(separator + 1);
    if (name.empty()) return what + L" names no file";
    // Only the last component is checked for a device name.
    if (IsDeviceName(name)) return what + L" names a device";
    return {};
}

std::wstring ReportPathRefusal(const std::wstring& path) { return PathRefusal(path, L"the report path"); }

// The prefixed forms need a blank or the end of the text right after the switch word. So "-fixall"
// is not "-fix"; it falls through to the file-path case.
CommandLineRequest ParseCommandLine(const std::wstring& tail, LongPathFn longPath, FileExistsFn fileExists) {
    // Null functions fall back to the real file system, which tests replace with their own.
    if (!longPath) longPath = &win::LongPath;
    if (!fileExists) fileExists = &win::FileExists;
    CommandLineRequest request;
    // An empty tail leaves every flag false and looks up no file.
    if (tail.empty()) return request;

    struct Switch {
        const wchar_t* text;
        bool CommandLineRequest::*flag;
    };
    // A switch in this table matches only when the whole tail equals it, ignoring case. "-scan x"
    // is not matched here and ends up in the file-path case.
    static const Switch kSwitches[] = {
        {L"-install", &CommandLineRequest::install}, {L"-uninstall", &CommandLineRequest::uninstall},
        {L"-shutdown", &CommandLineRequest::shutdown}, {L"-scan", &CommandLineRequest::scan},
        {L"-tray", &CommandLineRequest::tray},
    };
    for (const auto& entry : kSwitches) {
        if (win::EqualsNoCase(tail, entry.text)) {
            request.*entry.flag = true;
            return request;
        }
    }

    // "-fix", alone or with one report path.
    static const std::wstring kFix = L"-fix";
    // The "-fix" word must be followed by a blank or by nothing.
    if (tail.size() >= kFix.size() && win::EqualsNoCase(tail.substr(0, kFix.size()), kFix) &&
        (tail.size() == kFix.size() || tail[kFix.size()] == L' ' || tail[kFix.size()] == L'\t')) {
        request.fix = true;
        std::wstring path = TrimBlanks(tail.substr(kFix.size()));
        // "-fix" with no path asks for a repair without a report file.
        if (path.empty()) return request;
        // One outer pair of quotes is removed only when both ends carry one. `"a b"` becomes `a
        // b`, while `"a` keeps its quote and is refused.
        if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"') path = path.substr(1, path.size() - 2);
        request.fixRefusal = ReportPathRefusal(path);
        // The path is kept only when accepted; fix stays true either way.
        if (request.fixRefusal.empty()) request.fixReportPath = std::move(path);
        return request;
    }

    // "-export-defaults" and "-snapshot", each with the one path it needs.
    const struct {
        const wchar_t* text;
        bool CommandLineRequest::*flag;
    } kExports[] = {{L"-export-defaults", &CommandLineRequest::exportDefaults},
                    {L"-snapshot", &CommandLineRequest::snapshot}};
    for (const auto& entry : kExports) {
        const size_t n = wcslen(entry.text);
        if (tail.size() < n || !win::EqualsNoCase(tail.substr(0, n), entry.text) ||
            (tail.size() > n && tail[n] != L' ' && tail[n] != L'\t'))
            continue;
        // The flag is set before the path is checked, so a refused path still marks the request as
        // an export.
        request.*entry.flag = true;
        std::wstring path = TrimBlanks(tail.substr(n));
        if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"') path = path.substr(1, path.size() - 2);
        request.exportRefusal = PathRefusal(path, L"the file path");
        if (request.exportRefusal.empty()) request.exportPath = std::move(path);
        return request;
    }

    // "-compare", with a snapshot path and at most one report path.
    static const std::wstring kCompare = L"-compare";
    // "-compare" takes the same word-boundary test as "-fix".
    if (tail.size() >= kCompare.size() && win::EqualsNoCase(tail.substr(0, kCompare.size()), kCompare) &&
        (tail.size() == kCompare.size() || tail[kCompare.size()] == L' ' || tail[kCompare.size()] == L'\t')) {
        request.compare = true;
        std::vector<std::wstring> paths;
        // Fails for input such as `-compare "a` or `-compare "a"b`.
        if (!SplitPaths(tail.substr(kCompare.size()), paths)) {
            request.compareRefusal = L"a path must be one word or in one pair of quotes";
        } else if (paths.empty()) {
            request.compareRefusal = L"the snapshot path is missing";
        } else if (paths.size() > 2) {
            request.compareRefusal = L"-compare takes a snapshot path and at most one report path";
        } else {
            // The report path is checked only when the snapshot path is accepted, so only the
            // first reason is given.
            request.compareRefusal = PathRefusal(paths[0], L"the snapshot path");
            if (request.compareRefusal.empty() && paths.size() == 2) {
                request.compareRefusal = ReportPathRefusal(paths[1]);
                // The report would take the snapshot's place.
                if (request.compareRefusal.empty() && win::EqualsNoCase(paths[0], paths[1]))
                    request.compareRefusal = L"the report path is the snapshot path";
            }
            // Neither path is stored unless both pass every check.
            if (request.compareRefusal.empty()) {
                request.compareSnapshotPath = paths[0];
                if (paths.size() == 2) request.compareReportPath = paths[1];
            }
        }
        return request;
    }

    // The trailing blank in the switch, together with the strict size test, sends "-report" alone
    // and "-report " on to the file-path case. Its path gets no PathRefusal check.
    static const std::wstring kReport = L"-report ";
    if (tail.size() > kReport.size() && win::EqualsNoCase(tail.substr(0, kReport.size()), kReport)) {
        std::wstring path = TrimBlanks(tail.substr(kReport.size()));
        if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"') path = path.substr(1, path.size() - 2);
        // A path that is empty after unquoting, such as `-report ""`, also falls through to the
        // file-path case.
        if (!path.empty()) {
            request.report = true;
            request.reportPath = path;
            return request;
        }
    }

    // A file path. Of several quoted tokens only the first counts.
    std::wstring path = tail;
    // `"C:\a.pdf" "x"` finds the separator at index 9 and is cut to `"C:\a.pdf"`. The outer quotes
    // are then removed.
    size_t separator = path.find(L"\" \"");
    if (separator != std::wstring::npos && separator > 1) path.resize(separator + 1);
    if (!path.empty() && path.front() == L'"') path.erase(0, 1);
    if (!path.empty() && path.back() == L'"') path.pop_back();

    std::wstring resolved = longPath(path);
    // A path whose long form cannot be had (the file is gone, or was never there) is taken as given.
    if (resolved.empty()) resolved = path;
    request.extension = win::ExtensionOf(resolved);
    // A path with an extension always asks for a scan; a path without one does only if the file
    // exists.
    request.scan = !request.extension.empty() || fileExists(resolved);
    return request;
}
