/*
 * Checks ParseCommandLine and DeriveSearchedExtension against tables of input lines and the flags,
 * paths and refusal texts each line should yield. ParseCommandLine takes the raw line plus two
 * injected functions: one gives a path's long form and one says whether a path exists.
 * FakeLongPath and FakeExists replace the file system, so every case has a fixed answer. Each
 * table loops over its rows and streams the input line into every failed expectation, so a failure
 * names its case. Refusal rows check only how the refusal text begins, using rfind at position 0.
 */
#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "app/InstallMode.h"

namespace {

// Files that "exist" for these cases; the long form of a missing file cannot be had.
bool FakeExists(const std::wstring& path) {
    // Only these four exact strings exist. The comparison is exact and case-sensitive, so a quoted
    // form or another spelling of the same path counts as missing.
    return path == L"C:\\a b\\x.TXT" || path == L"C:\\data\\README" || path == L"C:\\Progra~1\\x.pdf" ||
           path == L"C:\\Program Files\\x.pdf";
}
// Turns the short form into the long Program Files path and returns any other existing path
// unchanged. A missing path gives an empty string, which is what the parser sees when a long-form
// lookup fails.
std::wstring FakeLongPath(const std::wstring& path) {
    if (path == L"C:\\Progra~1\\x.pdf") return L"C:\\Program Files\\x.pdf";
    return FakeExists(path) ? path : std::wstring();
}

// One row of the switch table: the line, the five expected flags in the order the loop checks
// them, and the extension expected from a path.
struct Case {
    const wchar_t* line;
    bool install, uninstall, shutdown, scan, tray;
    const wchar_t* extension;
};

// A line that is not a switch is a path. The path makes a scan request if the file exists, even
// without an extension, as with C:\data\README. A missing file also makes one if it has an
// extension: C:\gone\missing.pdf scans with .pdf, but C:\gone\missing gives nothing.
// C:\dir.d\noext shows that the extension comes only from the last part of the path, not from a
// dot in a folder name.
TEST(CommandLine, SwitchesAndPaths) {
    const Case cases[] = {
        {L"", false, false, false, false, false, L""},
        {L"-install", true, false, false, false, false, L""},
        {L"-UNINSTALL", false, true, false, false, false, L""},
        {L"-Shutdown", false, false, true, false, false, L""},
        {L"-SCAN", false, false, false, true, false, L""},
        {L"-tray", false, false, false, false, true, L""},
        // The whole line is compared: two switches are a (missing) path without extension.
        {L"-scan -tray", false, false, false, false, false, L""},
        {L"C:\\a b\\x.TXT", false, false, false, true, false, L".TXT"},
        {L"\"C:\\a b\\x.TXT\"", false, false, false, true, false, L".TXT"},
        // Only the first of several quoted tokens counts.
        {L"\"C:\\a b\\x.TXT\" \"C:\\other.doc\"", false, false, false, true, false, L".TXT"},
        {L"C:\\data\\README", false, false, false, true, false, L""},
        {L"C:\\gone\\missing.pdf", false, false, false, true, false, L".pdf"},
        {L"C:\\gone\\missing", false, false, false, false, false, L""},
        {L"C:\\Progra~1\\x.pdf", false, false, false, true, false, L".pdf"},
        {L"C:\\dir.d\\noext", false, false, false, false, false, L""},
    };
    // Every row also expects report to stay off, because no line here starts with the report
    // switch.
    for (const auto& c : cases) {
        CommandLineRequest r = ParseCommandLine(c.line, &FakeLongPath, &FakeExists);
        EXPECT_EQ(r.install, c.install) << c.line;
        EXPECT_EQ(r.uninstall, c.uninstall) << c.line;
        EXPECT_EQ(r.shutdown, c.shutdown) << c.line;
        EXPECT_EQ(r.scan, c.scan) << c.line;
        EXPECT_EQ(r.tray, c.tray) << c.line;
        EXPECT_EQ(r.extension, c.extension) << c.line;
        EXPECT_FALSE(r.report) << c.line;
    }
}

// The report switch takes the rest of the line as its output path, with the quotes removed. It
// does not also set scan, even though the path has an extension.
TEST(CommandLine, ReportTakesAPath) {
    CommandLineRequest r = ParseCommandLine(L"-Report \"C:\\out dir\\scan.json\"", &FakeLongPath, &FakeExists);
    EXPECT_TRUE(r.report);
    EXPECT_EQ(r.reportPath, L"C:\\out dir\\scan.json");
    EXPECT_FALSE(r.scan);
    // Without a path it is not a report request.
    EXPECT_FALSE(ParseCommandLine(L"-report ", &FakeLongPath, &FakeExists).report);
}

// -fix is a headless repair with an optional report path after blanks or tabs. Quotes are stripped
// and whitespace around the path is trimmed. An unquoted path with inner blanks, such as C:\out
// dir\repair.txt, is kept whole rather than split.
TEST(CommandLine, FixTakesAnOptionalReportPath) {
    const struct {
        const wchar_t* line;
        const wchar_t* path;
    } cases[] = {
        {L"-fix", L""},
        {L"-FIX", L""},
        {L"-fix   ", L""},
        {L"-fix\t", L""},
        {L"-fix repair.json", L"repair.json"},
        {L"-Fix \"C:\\out dir\\repair.csv\"", L"C:\\out dir\\repair.csv"},
        {L"-fix   C:\\out dir\\repair.txt  ", L"C:\\out dir\\repair.txt"},
        {L"-fix ..\\reports\\r.json", L"..\\reports\\r.json"},
        {L"-fix \\\\server\\share\\r.json", L"\\\\server\\share\\r.json"},
        {L"-fix C:\\console.json\\r.json", L"C:\\console.json\\r.json"},  // only the file name can be a device
    };
    // Each accepted line sets fix with no refusal text, sets no other mode and no extension, and
    // makes Headless() true.
    for (const auto& c : cases) {
        const CommandLineRequest r = ParseCommandLine(c.line, &FakeLongPath, &FakeExists);
        EXPECT_TRUE(r.fix) << c.line;
        EXPECT_TRUE(r.fixRefusal.empty()) << c.line << L" " << r.fixRefusal;
        EXPECT_EQ(r.fixReportPath, c.path) << c.line;
        EXPECT_TRUE(r.Headless()) << c.line;
        EXPECT_FALSE(r.report || r.scan || r.install || r.uninstall || r.shutdown || r.tray) << c.line;
        EXPECT_TRUE(r.extension.empty()) << c.line;
    }
    // Not the switch: a path, as before.
    for (const wchar_t* line : {L"-fixit", L"-fix.json", L"x -fix"}) {
        // The switch must be the whole first word, followed by whitespace or the end of the line.
        // -fixit and -fix.json are read as paths, and a -fix later in the line is not seen as a
        // switch.
        const CommandLineRequest r = ParseCommandLine(line, &FakeLongPath, &FakeExists);
        EXPECT_FALSE(r.fix) << line;
        EXPECT_FALSE(r.Headless()) << line;
    }
    // A report request stays one, and no repair.
    EXPECT_FALSE(ParseCommandLine(L"-report -fix", &FakeLongPath, &FakeExists).fix);
}

// Every refused line still reports fix, with a non-empty reason, an empty report path and no
// fallback to scan or report. The caller can then tell that a repair was asked for and say why it
// will not run.
TEST(CommandLine, FixRefusesHostileReportPaths) {
    const std::wstring tooLong = L"-fix C:\\" + std::wstring(kMaxReportPathChars, L'a') + L".json";
    // The NUL is added as a separate character because a literal would end the string there.
    // std::wstring keeps its length, so the parser receives the characters after it too.
    const std::wstring withNul = std::wstring(L"-fix C:\\r") + L'\0' + L".json";
    const std::wstring cases[] = {
        L"-fix \"\"",                          // quoted nothing
        L"-fix \"",                            // a lone quote
        L"-fix \"C:\\r.json",                  // unbalanced
        L"-fix C:\\r.json\"",
        L"-fix \"C:\\a.json\" \"C:\\b.json\"",   // two paths
        L"-fix C:\\a\"b.json",
        L"-fix C:\\*.json",                     // wildcards and characters no name may have
        L"-fix C:\\r?.json",
        L"-fix C:\\r<1>.json",
        L"-fix C:\\r|x.json",
        L"-fix C:\\r\x01.json",                 // control characters
        L"-fix C:\\r\x1b[2J.json",
        withNul,
        L"-fix C:\\r.json:hidden",              // an alternate stream
        L"-fix r.json::$DATA",
        L"-fix \\\\?\\C:\\r.json",                // the device namespaces
        L"-fix \\\\.\\PhysicalDrive0",
        L"-fix //./pipe/x",
        L"-fix C:\\temp\\NUL",                 // devices by name, with or without an ending
        L"-fix con.json",
        L"-fix C:\\temp\\com1.csv",
        L"-fix C:\\temp\\LPT9",
        L"-fix conout$",
        L"-fix C:\\temp\\",                    // a folder, no file
        L"-fix C:\\temp/",
        L"-fix C:",
        L"-fix C:\\temp\\r.json.",             // names Windows would silently change
        tooLong,
    };
    for (const auto& line : cases) {
        const CommandLineRequest r = ParseCommandLine(line, &FakeLongPath, &FakeExists);
        // Lines longer than 80 characters are cut in the failure message, so the overlong case
        // does not flood the output.
        const std::wstring shown = line.size() > 80 ? line.substr(0, 80) + L"..." : line;
        EXPECT_TRUE(r.fix) << shown;
        EXPECT_FALSE(r.fixRefusal.empty()) << shown;
        EXPECT_TRUE(r.fixReportPath.empty()) << shown;
        EXPECT_FALSE(r.scan || r.report) << shown;
    }
}

// -export-defaults and -snapshot each need exactly one file path. The rows expect the same quote
// removal and trimming as -fix, and exactly one of exportDefaults and snapshot set.
TEST(CommandLine, ExportsTakeTheOnePathTheyNeed) {
    const struct {
        const wchar_t* line;
        bool defaults;
        const wchar_t* path;
    } cases[] = {
        {L"-export-defaults defaults.xml", true, L"defaults.xml"},
        {L"-EXPORT-DEFAULTS \"C:\\out dir\\d.xml\"", true, L"C:\\out dir\\d.xml"},
        {L"-export-defaults\t  ..\\d.xml  ", true, L"..\\d.xml"},
        {L"-snapshot snap.json", false, L"snap.json"},
        {L"-Snapshot \"\\\\server\\share\\s.json\"", false, L"\\\\server\\share\\s.json"},
        {L"-snapshot C:\\snapshot", false, L"C:\\snapshot"},
    };
    for (const auto& c : cases) {
        const CommandLineRequest r = ParseCommandLine(c.line, &FakeLongPath, &FakeExists);
        EXPECT_EQ(r.exportDefaults, c.defaults) << c.line;
        EXPECT_EQ(r.snapshot, !c.defaults) << c.line;
        EXPECT_TRUE(r.exportRefusal.empty()) << c.line << L" " << r.exportRefusal;
        EXPECT_EQ(r.exportPath, c.path) << c.line;
        EXPECT_TRUE(r.Headless()) << c.line;
        EXPECT_FALSE(r.report || r.fix || r.scan || r.install || r.uninstall || r.shutdown || r.tray) << c.line;
    }
    // Not the switches: paths, as before.
    for (const wchar_t* line : {L"-snapshots", L"-snapshot.json", L"-export-defaultsx", L"-export", L"x -snapshot a.json"}) {
        // These near-misses, including a bare -export and a switch that is not the first word, are
        // taken as paths, so Export() and Headless() stay false.
        const CommandLineRequest r = ParseCommandLine(line, &FakeLongPath, &FakeExists);
        EXPECT_FALSE(r.Export()) << line;
        EXPECT_FALSE(r.Headless()) << line;
    }
}

TEST(CommandLine, ExportsRefuseAMissingOrHostilePathWithTheRulesOfTheReport) {
    // Each tail is added to both switches. The empty and blank tails check a missing path; the
    // rest reuse the rules already applied to the repair's report path.
    const std::wstring tails[] = {
        L"", L"   ", L" \"\"", L" \"C:\\a.xml\" \"C:\\b.xml\"", L" C:\\*.xml", L" C:\\r\x01.xml",
        L" C:\\r.xml:hidden", L" \\\\?\\C:\\r.xml", L" \\\\.\\PhysicalDrive0", L" C:\\temp\\NUL",
        L" con.json", L" C:\\temp\\", L" C:\\temp\\r.xml.", L" C:\\" + std::wstring(kMaxReportPathChars, L'a'),
    };
    for (const wchar_t* name : {L"-export-defaults", L"-snapshot"}) {
        for (const auto& tail : tails) {
            const std::wstring line = name + tail;
            const std::wstring shown = line.size() > 80 ? line.substr(0, 80) + L"..." : line;
            const CommandLineRequest r = ParseCommandLine(line, &FakeLongPath, &FakeExists);
            EXPECT_TRUE(r.Export()) << shown;
            // Export refusals begin with "the file path " and the repair's begin with "the report
            // path ". The same checks give a differently worded reason for each switch.
            EXPECT_EQ(r.exportRefusal.rfind(L"the file path ", 0), 0u) << shown << L" " << r.exportRefusal;
            EXPECT_TRUE(r.exportPath.empty()) << shown;
            EXPECT_FALSE(r.scan || r.report || r.fix) << shown;
        }
    }
    // The repair's own reasons still name its report path.
    EXPECT_EQ(ParseCommandLine(L"-fix C:\\*.json", &FakeLongPath, &FakeExists).fixRefusal.rfind(L"the report path ", 0),
              0u);
}

// -compare needs a snapshot path and takes an optional second report path. Unlike -fix, a blank
// separates the two paths, so a path with blanks must be quoted here.
TEST(CommandLine, CompareTakesASnapshotAndAnOptionalReportPath) {
    const struct {
        const wchar_t* line;
        const wchar_t* snapshot;
        const wchar_t* report;
    } cases[] = {
        {L"-compare snap.json", L"snap.json", L""},
        {L"-COMPARE\t snap.json  ", L"snap.json", L""},
        {L"-compare snap.json diff.json", L"snap.json", L"diff.json"},
        {L"-compare \"C:\\a dir\\s.json\" \"C:\\out dir\\d.csv\"", L"C:\\a dir\\s.json", L"C:\\out dir\\d.csv"},
        {L"-compare \"C:\\a dir\\s.json\"   ..\\d.txt", L"C:\\a dir\\s.json", L"..\\d.txt"},
        {L"-compare \\\\server\\share\\s.json C:\\d", L"\\\\server\\share\\s.json", L"C:\\d"},
    };
    for (const auto& c : cases) {
        const CommandLineRequest r = ParseCommandLine(c.line, &FakeLongPath, &FakeExists);
        EXPECT_TRUE(r.compare) << c.line;
        EXPECT_TRUE(r.compareRefusal.empty()) << c.line << L" " << r.compareRefusal;
        EXPECT_EQ(r.compareSnapshotPath, c.snapshot) << c.line;
        EXPECT_EQ(r.compareReportPath, c.report) << c.line;
        EXPECT_TRUE(r.Headless()) << c.line;
        EXPECT_FALSE(r.Export() || r.report || r.fix || r.scan || r.install || r.uninstall || r.shutdown || r.tray)
            << c.line;
    }
    // Not the switch: paths, as before.
    for (const wchar_t* line : {L"-compares", L"-compare.json", L"x -compare a.json"}) {
        // As with the other switches, a longer word, an attached extension or a later position
        // makes the line a path, not a compare request.
        const CommandLineRequest r = ParseCommandLine(line, &FakeLongPath, &FakeExists);
        EXPECT_FALSE(r.compare) << line;
        EXPECT_FALSE(r.Headless()) << line;
    }
}

// Each row gives the text the refusal must start with. An unquoted path with blanks is read as
// three words, so it gets the message about how many paths -compare takes. The last row shows that
// the report path is compared with the snapshot path without regard to case.
TEST(CommandLine, CompareRefusesMissingExtraOrHostilePaths) {
    const struct {
        std::wstring tail;
        const wchar_t* reason;  // how the refusal begins
    } cases[] = {
        {L"", L"the snapshot path is missing"},
        {L"   ", L"the snapshot path is missing"},
        {L" \"\"", L"the snapshot path is empty"},
        {L" \"C:\\s.json", L"a path must be one word"},
        {L" \"C:\\s.json\"x.json", L"a path must be one word"},
        {L" a.json b.json c.json", L"-compare takes a snapshot path and at most one report path"},
        {L" C:\\dir with blanks\\s.json", L"-compare takes"},
        {L" C:\\*.json", L"the snapshot path holds a wildcard"},
        {L" C:\\s\x01.json", L"the snapshot path holds a control character"},
        {L" C:\\s.json:hidden", L"the snapshot path names a stream"},
        {L" \\\\.\\PhysicalDrive0", L"the snapshot path names a device"},
        {L" C:\\temp\\NUL", L"the snapshot path names a device"},
        {L" C:\\temp\\", L"the snapshot path names no file"},
        {L" C:\\" + std::wstring(kMaxReportPathChars, L'a'), L"the snapshot path is too long"},
        {L" s.json C:\\*.json", L"the report path holds a wildcard"},
        {L" s.json con.csv", L"the report path names a device"},
        {L" s.json r.json::$DATA", L"the report path names a stream"},
        {L" s.json C:\\temp\\r.json.", L"the report path names no file"},
        {L" s.json \"\"", L"the report path is empty"},
        {L" C:\\s.json c:\\S.JSON", L"the report path is the snapshot path"},
    };
    for (const auto& c : cases) {
        const std::wstring line = L"-compare" + c.tail;
        const std::wstring shown = line.size() > 80 ? line.substr(0, 80) + L"..." : line;
        const CommandLineRequest r = ParseCommandLine(line, &FakeLongPath, &FakeExists);
        EXPECT_TRUE(r.compare) << shown;
        EXPECT_EQ(r.compareRefusal.rfind(c.reason, 0), 0u) << shown << L" " << r.compareRefusal;
        // On every refusal both paths are cleared, so a caller never gets half of a rejected
        // request.
        EXPECT_TRUE(r.compareSnapshotPath.empty() && r.compareReportPath.empty()) << shown;
        EXPECT_FALSE(r.scan || r.report || r.fix || r.Export()) << shown;
    }
}

// A 100000-character line must still give its extension. A lone quote, an empty quoted pair and a
// quoted blank must give none rather than read past the text.
TEST(CommandLine, HostileLinesStayBounded) {
    std::wstring huge(100000, L'x');
    CommandLineRequest r = ParseCommandLine(huge + L".ext", &FakeLongPath, &FakeExists);
    EXPECT_EQ(r.extension, L".ext");
    EXPECT_TRUE(ParseCommandLine(L"\"", &FakeLongPath, &FakeExists).extension.empty());
    EXPECT_TRUE(ParseCommandLine(L"\"\"", &FakeLongPath, &FakeExists).extension.empty());
    EXPECT_TRUE(ParseCommandLine(L"\" \"", &FakeLongPath, &FakeExists).extension.empty());
}

// The extension is taken from the file-name part only: the text between its first and second
// underscore, with a dot in front. Setup__x.exe has an empty middle and Setup_x.exe has one
// underscore, so both give nothing. a_b_c_d gives .b.
TEST(SearchedExtension, Derivation) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"C:\\dl\\KavendorSetup_pdf_2.exe", L".pdf"},
        {L"KavendorSetup_docx_.exe", L".docx"},
        {L"C:\\dl\\Setup__x.exe", L""},
        {L"C:\\dl\\Setup_x.exe", L""},
        {L"C:\\dl_a_b\\Setup.exe", L""},  // underscores of folders do not count
        {L"Setup.exe", L""},
        {L"a_b_c_d", L".b"},
        {L"", L""},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(DeriveSearchedExtension(value), expected) << value;
}

}  // namespace
