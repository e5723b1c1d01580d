#pragma once
// The main program's command line: one switch alone on the line, or a file path.
#include <string>

struct CommandLineRequest {
    bool install = false;
    bool uninstall = false;
    bool shutdown = false;
    bool scan = false;
    bool tray = false;
    std::wstring extension;  // of the file path, dot included, case kept; empty when none

    // "-report <path>": scan without a window and write the results to the path.
    bool report = false;
    std::wstring reportPath;

    // "-fix [<path>]": scan and repair without a window, then write the report to the path when
    // one is given. A path that is refused still makes it a repair request (which then runs
    // nothing): `fixRefusal` says why, and is empty otherwise.
    bool fix = false;
    std::wstring fixReportPath;
    std::wstring fixRefusal;

    // "-export-defaults <path>": the current defaults as the XML of "Dism /Export-DefaultAppAssociations".
    // "-snapshot <path>": every extension's association as the scan reads it (JSON).
    // Both need one path; a missing or refused one still makes it such a request (which then
    // writes nothing): `exportRefusal` says why, and is empty otherwise.
    bool exportDefaults = false;
    bool snapshot = false;
    std::wstring exportPath;
    std::wstring exportRefusal;

    // "-compare <snapshot> [<report>]": what changed since a snapshot, written to the report path
    // when one is given. A missing or refused path still makes it a compare request (which then
    // writes nothing): `compareRefusal` says why, and is empty otherwise.
    bool compare = false;
    std::wstring compareSnapshotPath;
    std::wstring compareReportPath;
    std::wstring compareRefusal;

    // Runs without any window: a report, a repair, an export or a compare.
    bool Headless() const { return report || fix || Export() || compare; }
    bool Export() const { return exportDefaults || snapshot; }
};

// The longest report path taken; longer ones are refused rather than cut.
inline constexpr size_t kMaxReportPathChars = 32000;
// Why a report path of "-fix" cannot be used (empty when it can): not empty, one path in one
// pair of quotes at most, no wildcards, control characters, streams, devices or folder-only path.
std::wstring ReportPathRefusal(const std::wstring& path);
// The same rules, with the reason naming the path as `what` ("the report path", "the file path").
std::wstring PathRefusal(const std::wstring& path, const std::wstring& what);

// Parses the text after the program name. `longPath` gives the long form of a path, empty when
// it cannot be determined; `fileExists` tells whether a path names an existing file. Both are
// injectable so the rules can be tested without real files.
using LongPathFn = std::wstring (*)(const std::wstring&);
using FileExistsFn = bool (*)(const std::wstring&);
CommandLineRequest ParseCommandLine(const std::wstring& tail, LongPathFn longPath = nullptr,
                                    FileExistsFn fileExists = nullptr);
