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

    // Runs without any window: a report or a repair.
    bool Headless() const { return report || fix; }
};

// The longest report path taken; longer ones are refused rather than cut.
inline constexpr size_t kMaxReportPathChars = 32000;
// Why a report path of "-fix" cannot be used (empty when it can): not empty, one path in one
// pair of quotes at most, no wildcards, control characters, streams, devices or folder-only path.
std::wstring ReportPathRefusal(const std::wstring& path);

// Parses the text after the program name. `longPath` gives the long form of a path, empty when
// it cannot be determined; `fileExists` tells whether a path names an existing file. Both are
// injectable so the rules can be tested without real files.
using LongPathFn = std::wstring (*)(const std::wstring&);
using FileExistsFn = bool (*)(const std::wstring&);
CommandLineRequest ParseCommandLine(const std::wstring& tail, LongPathFn longPath = nullptr,
                                    FileExistsFn fileExists = nullptr);
