// The information-service address and the headless report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "engine/Md5.h"
#include "engine/Report.h"
#include "engine/ScanEngine.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/GoodAndBadWorld.h"
#include "tests/fixtures/DeniedKey.h"
#include "tests/support/TempFolder.h"
#include "win/Paths.h"
#include "win/Strings.h"
#include "win/UniqueHandle.h"

namespace kvtest {
namespace {

// The expected lower-case hex digests are fixed, and they cover an empty input as well as two
// short strings.
TEST(Md5Test, KnownDigests) {
    // RFC 1321, appendix A.5.
    EXPECT_EQ(Md5Hex(""), L"d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5Hex("abc"), L"900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Md5Hex("message digest"), L"f96b697d7cb7938d525a2f31aaf161d0");
}

TEST(LookupUrlTest, KeyIsTheDigestOfTheLowerCasedNameAndTheSalt) {
    // Digests computed independently of this program (Python's hashlib over name + salt).
    struct Case {
        // The record name is the input. ext is the value expected in the query, and key is the
        // expected digest.
        const wchar_t* record;
        const wchar_t* ext;
        const wchar_t* key;
    } cases[] = {
        {L".ZIP", L"ZIP", L"cebf2213f3b39084642eb517457f9a5d"},
        {L"zip", L"zip", L"cebf2213f3b39084642eb517457f9a5d"},
        {L".pdf", L"pdf", L"d4534d3e383ee36312da814577b7922a"},
        {L".tar.gz", L"tar.gz", L"352460f35d6937aa7b1a7c728e511461"},
        {L".", L"", L"8721c45784ceb4ba603101d29b98752d"},
    };
    // The expected query order is ext, key, pid, vid, lid. ".ZIP" keeps ZIP in ext but gets the
    // same key as "zip", so the key is taken from the lower-cased name. A name without a dot is
    // treated like one with it, and "." gives an empty ext.
    for (const auto& c : cases) {
        CFileExtension record(c.record);
        EXPECT_EQ(CKVScanEngine::GetLookupURL(&record, 18, L"7", L"1033"),
                  L"https://" + CKVScanEngine::LookupHost() + L"/?ext=" + c.ext + L"&key=" + c.key +
                      L"&pid=18&vid=7&lid=1033")
            << c.record;
    }
}

TEST(LookupUrlTest, NoRecordGivesEmptyAndParametersCannotBeInjected) {
    // When there is no record, the result is an empty string rather than a URL without an
    // extension.
    EXPECT_EQ(CKVScanEngine::GetLookupURL(nullptr, 18, L"7", L"1033"), L"");
    // The &, = and # in the name must be percent-encoded as %26, %3D and %23, so they cannot add
    // query parameters.
    CFileExtension record(L".a&pid=1#x");
    std::wstring url = CKVScanEngine::GetLookupURL(&record, 18, L"v&x=1", L"1033");
    EXPECT_NE(url.find(L"ext=a%26pid%3D1%23x&key="), std::wstring::npos) << url;
    // The version string is encoded the same way, while the plain language id passes through
    // unchanged.
    EXPECT_NE(url.find(L"&vid=v%26x%3D1&lid=1033"), std::wstring::npos) << url;
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    // CREATE_ALWAYS truncates any file already at the path, so the bytes replace it completely.
    win::UniqueFileHandle file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
}

// Shared world: .bad also lists goodfile under Open-With, and the database files it as a document.
// .needed exists only in the database, and the tests expect it in the group that requires an
// application.
class ReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlantGoodAndBad(w);
        w.ClassesOpenWith(L".bad", L"goodfile");
        w.DatabaseExtension(L"bad", L"document");
        w.DatabaseExtension(L"needed", L"audio", L"", true);
    }
    // Checks the exit code, then returns the report's bytes. The format comes from the file name's
    // ending.
    std::string Run(const std::wstring& name, int expectedExit) {
        const std::wstring path = out.File(name);
        EXPECT_EQ(RunHeadlessReport(path, w.Env()), expectedExit);
        return ReadFileBytes(path);
    }
    EngineWorld w;
    TempFolder out;
};

TEST_F(ReportTest, TextReportGroupsLikeTheResultsPageWithTheChainOfEachProblem) {
    // The three group headings must appear in the order problems, then requiring an application,
    // then valid.
    std::string text = Run(L"report.txt", KV_REPORT_PROBLEMS);
    const size_t problems = text.find("Extensions with Problems: 1 item(s)");
    const size_t needed = text.find("Common Extensions Requiring an Application: 1 item(s)");
    const size_t valid = text.find("Valid Extensions: 1 item(s)");
    ASSERT_NE(problems, std::string::npos) << text;
    ASSERT_NE(needed, std::string::npos);
    ASSERT_NE(valid, std::string::npos);
    EXPECT_LT(problems, needed);
    EXPECT_LT(needed, valid);
    // Each problem row gives the extension, category and action separated by tabs. .bad also gets
    // a banner-headed chain that shows its failing badfile step.
    EXPECT_NE(text.find(".bad\tdocument\tFix Registry Problem"), std::string::npos);
    EXPECT_NE(text.find("========================================== .bad =========================================="),
              std::string::npos);
    EXPECT_NE(text.find("[FAILED] badfile"), std::string::npos);
    EXPECT_GT(text.find(".needed\taudio\tNew Application Required"), needed);
    EXPECT_GT(text.find(".good\tUnknown\tNo Problems"), valid);
    // Only extensions with problems get a chain block.
    EXPECT_EQ(text.find(" .good ="), std::string::npos);  // no chain for valid extensions
}

// The number after `label` in `text`, or -1 when digits do not follow (a runtime that does not
// know a conversion prints its letters instead).
long NumberAfter(const std::string& text, const std::string& label) {
    const size_t at = text.find(label);
    if (at == std::string::npos) return -1;
    const char* start = text.c_str() + at + label.size();
    char* end = nullptr;
    // strtol skips leading spaces. When it parses no digits, end equals start and the result is
    // -1. For example, "Valid Extensions: 1 item(s)" gives 1.
    const long value = std::strtol(start, &end, 10);
    return end == start ? -1 : value;
}

TEST_F(ReportTest, CountsAreReadBackAsNumbersFromTheTextAndTheJson) {
    const std::string text = Run(L"counts.txt", KV_REPORT_PROBLEMS);
    // Three are examined: .bad, .needed and .good, one in each group.
    EXPECT_EQ(NumberAfter(text, "Extensions examined: "), 3) << text;
    EXPECT_EQ(NumberAfter(text, "Extensions with Problems: "), 1);
    EXPECT_EQ(NumberAfter(text, "Common Extensions Requiring an Application: "), 1);
    EXPECT_EQ(NumberAfter(text, "Valid Extensions: "), 1);
    const std::string json = Run(L"counts.json", KV_REPORT_PROBLEMS);
    EXPECT_EQ(NumberAfter(json, "\"examined\": "), 3) << json;
    EXPECT_EQ(NumberAfter(json, "\"problems\": "), 1);
    EXPECT_EQ(NumberAfter(json, "\"applicationsNeeded\": "), 1);
    EXPECT_EQ(NumberAfter(json, "\"valid\": "), 1);
}

TEST_F(ReportTest, CsvReportHasOneQuotedRowPerExtension) {
    // An upper-case ending still selects CSV.
    std::string csv = Run(L"REPORT.CSV", KV_REPORT_PROBLEMS);
    EXPECT_EQ(csv.rfind("extension,category,group,problems,status,", 0), 0u);
    // Text fields are quoted and numbers are not, so the empty trailing columns stay bare.
    EXPECT_NE(csv.find("\".bad\",\"document\",\"problems\",1,\"Fix Registry Problem\",\"badfile\",1,\"\",,"),
              std::string::npos)
        << csv;
    EXPECT_NE(csv.find("\".needed\",\"audio\",\"application needed\",16,"), std::string::npos);
    EXPECT_NE(csv.find("\".good\",\"Unknown\",\"valid\",0,\"No Problems\",\"goodfile\",0,"), std::string::npos);
    size_t rows = 0;
    // Each CRLF ends one row, so the header plus three extensions makes 4.
    for (size_t pos = 0; (pos = csv.find("\r\n", pos)) != std::string::npos; pos += 2) ++rows;
    EXPECT_EQ(rows, 4u);
}

TEST_F(ReportTest, JsonReportHasCountsAndEveryExaminedExtension) {
    std::string json = Run(L"report.json", KV_REPORT_PROBLEMS);
    // The counts are written on one line in a fixed member order, which lets a single find check
    // them all.
    EXPECT_NE(json.find("\"counts\": {\"examined\": 3, \"problems\": 1, \"applicationsNeeded\": 1, \"valid\": 1}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("{\"name\": \".bad\", \"category\": \"document\", \"group\": \"problems\", \"problems\": 1,"),
              std::string::npos);
    EXPECT_NE(json.find("\"classesDefault\": {\"progId\": \"badfile\", \"command\": "
                        "\"\\\"C:\\\\kv-nowhere\\\\missing.exe\\\" \\\"%1\\\"\", \"program\": \"\", \"broken\": true}"),
              std::string::npos);
    EXPECT_NE(json.find("\"userChoice\": null, \"classesOpenWith\": [{\"progId\": \"goodfile\""), std::string::npos);
    EXPECT_NE(json.find("{\"name\": \".needed\""), std::string::npos);
    EXPECT_NE(json.find("{\"name\": \".good\""), std::string::npos);
}

TEST_F(ReportTest, ExitCodeIsZeroWithoutProblemsAndTwoWhenTheReportCannotBeWritten) {
    EngineWorld healthy;
    healthy.SoundProgId(L"goodfile");
    healthy.ClassesDefault(L".good", L"goodfile");
    const std::wstring path = out.File(L"healthy.txt");
    // A world with only a sound extension exits with the no-problems code, and its heading still
    // shows a count of 0.
    EXPECT_EQ(RunHeadlessReport(path, healthy.Env()), KV_REPORT_NO_PROBLEMS);
    EXPECT_NE(ReadFileBytes(path).find("Extensions with Problems: 0 item(s)"), std::string::npos);
    // A path under missing folders and an empty path both give the failure code.
    EXPECT_EQ(RunHeadlessReport(L"C:\\kv-nowhere\\folder\\r.txt", healthy.Env()), KV_REPORT_FAILED);
    EXPECT_EQ(RunHeadlessReport(L"", healthy.Env()), KV_REPORT_FAILED);
}

TEST_F(ReportTest, UnreadableDatabasesAreNamedWhileTheExitCodeStaysWhatTheScanFound) {
    // All three readable: no warning.
    EXPECT_NE(Run(L"clean.json", KV_REPORT_PROBLEMS).find("\"warnings\": [],"), std::string::npos);

    // A random-filled extension database and a damaged ignore list: the scan goes on without them.
    std::string noise(4096, '\0');
    // A fixed byte pattern keeps the damaged file the same on every run.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919u + 13u) % 251u);
    WriteFileBytes(win::JoinPath(w.DatabaseFolder(), L"kv_db.db"), noise);
    // The SQLite header text comes first, so the file starts like a database but the rest is
    // noise.
    WriteFileBytes(win::JoinPath(w.DatabaseFolder(), L"kv_ignore.db"), "SQLite format 3" + noise);
    const std::string json = Run(L"damaged.json", KV_REPORT_PROBLEMS);
    // The extension database warning comes first in the array and the ignore list follows. The
    // history database is untouched, so it is never mentioned.
    const size_t warnings = json.find("\"warnings\": [\"the extension database \\\"kv_db.db\\\" could not be read");
    EXPECT_NE(warnings, std::string::npos) << json;
    EXPECT_NE(json.find("the ignore list \\\"kv_ignore.db\\\" could not be read", warnings), std::string::npos);
    EXPECT_EQ(json.find("kv_history.db"), std::string::npos);
    const std::string text = Run(L"damaged.txt", KV_REPORT_PROBLEMS);
    // In the text form the warning comes right after the title line.
    EXPECT_NE(text.find("Kavendor scan report\r\nWarning: the extension database \"kv_db.db\" could not be read"),
              std::string::npos)
        << text;
    // The CSV form stays rows only.
    EXPECT_EQ(Run(L"damaged.csv", KV_REPORT_PROBLEMS).find("kv_db.db"), std::string::npos);
}

TEST(DatabaseWarningsTest, AMissingExtensionDatabaseIsNamedAMissingIgnoreListOrHistoryIsNot) {
    TempFolder folder;
    // An empty folder is missing all three databases, yet only the extension database draws a
    // warning.
    const std::vector<std::wstring> warnings = DatabaseWarnings(folder.Path());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(L"\"kv_db.db\""), std::wstring::npos);
    // Checking creates nothing.
    EXPECT_FALSE(win::FileExists(folder.File(L"kv_db.db")));
    EXPECT_FALSE(win::FileExists(folder.File(L"kv_ignore.db")));
}

TEST(ReportFormatTest, FormatFollowsTheEnding) {
    // The ending is matched without regard to case. A bare "csv" with no dot falls back to text.
    EXPECT_EQ(ReportFormatFor(L"C:\\r.csv"), KVReportFormat::Csv);
    EXPECT_EQ(ReportFormatFor(L"r.JSON"), KVReportFormat::Json);
    EXPECT_EQ(ReportFormatFor(L"r.txt"), KVReportFormat::Text);
    EXPECT_EQ(ReportFormatFor(L"csv"), KVReportFormat::Text);
}

// A repair without a window: each way an extension can end is named in the report with its
// reason, and the result follows what remains.
TEST(HeadlessFixTest, EachWayARepairEndsIsReportedWithItsReason) {
    using Obstacle = std::shared_ptr<void>;
    const struct Case {
        const char* label;
        std::function<Obstacle(EngineWorld&)> plant;
        KVFixResult result;
        const char* verdict;  // in the JSON line of ".x"
        // The default value of .x in Classes expected after the run.
        const wchar_t* defaultAfter;
    } cases[] = {
        {"a sound alternative",
         [](EngineWorld& w) {
             w.ClassesDefault(L".x", L"badfile");
             // A broken default with a sound Open-With entry is switched to goodfile.
             w.ClassesOpenWith(L".x", L"goodfile");
             return Obstacle();
         },
         KVFixResult::AllRepaired, "\"repair\": \"repaired\", \"repairReason\": \"\"", L"goodfile"},
        {"no alternative",
         [](EngineWorld& w) {
             // With nothing to switch to, the problem remains, and the default is expected to read
             // back empty.
             w.ClassesDefault(L".x", L"badfile");
             return Obstacle();
         },
         KVFixResult::ProblemsRemain,
         "\"repair\": \"not repaired\", \"repairReason\": \"no working program was found for it", L""},
        {"a write the registry refuses",
         [](EngineWorld& w) {
             w.ClassesDefault(L".x", L"goodfile");
             w.ClassesOpenWith(L".x", L"badfile");
             // The default is sound, but the listed badfile cannot be removed because the key
             // refuses the change, so the default stays goodfile.
             return Obstacle(std::make_shared<CRemovalDeniedKey>(w.Classes(), L".x\\OpenWithProgIDs"));
         },
         KVFixResult::ProblemsRemain, "\"repair\": \"not repaired\", \"repairReason\": \"the registry refused the change\"",
         L"goodfile"},
        {"an undo file that cannot be written",
         [](EngineWorld& w) {
             w.ClassesDefault(L".x", L"badfile");
             w.ClassesOpenWith(L".x", L"goodfile");
             // A file placed at the backup folder's path blocks the undo file, so nothing is
             // changed and the default stays badfile.
             WriteFileAt(w.Env().BackupFolder(), "in the way");
             return Obstacle();
         },
         KVFixResult::ProblemsRemain,
         "\"repair\": \"not repaired\", \"repairReason\": \"nothing was changed because the undo file could not be written to ",
         L"badfile"},
        {"nothing wrong",
         [](EngineWorld& w) {
             w.ClassesDefault(L".x", L"goodfile");
             return Obstacle();
         },
         KVFixResult::NothingToRepair, "\"repair\": \"not needed\", \"repairReason\": \"\"", L"goodfile"},
    };
    // Every case gets its own fresh world and output folder, so no registry state or report
    // carries over.
    for (const auto& c : cases) {
        EngineWorld w;
        w.SoundProgId(L"goodfile");
        w.BrokenProgId(L"badfile");
        w.DatabaseExtension(L"x", L"document");  // a readable extension database: no warning line
        // obstacle is held for the rest of the iteration, so the block lasts through the repair.
        const Obstacle obstacle = c.plant(w);
        TempFolder out;
        const std::wstring path = out.File(L"repair.json");
        std::vector<std::wstring> said;
        const KVFixRun run = RunHeadlessFix(path, [&](const std::wstring& line) { said.push_back(line); }, w.Env());
        EXPECT_EQ(run.result, c.result) << c.label;
        const std::string json = ReadFileBytes(path);
        const size_t at = json.find("{\"name\": \".x\"");
        ASSERT_NE(at, std::string::npos) << c.label << json;
        // Each extension is one JSON line, so the text up to the next newline is the whole entry
        // for .x.
        const std::string line = json.substr(at, json.find('\n', at) - at);
        EXPECT_NE(line.find(c.verdict), std::string::npos) << c.label << "\n" << line;
        EXPECT_EQ(RegistrySandbox::GetString(w.Classes(), L".x", L""), c.defaultAfter) << c.label;
        std::vector<std::wstring> phases{L"Scanning..."};
        // The repairing phase is reported only when something needs repair, between the scanning
        // and report lines.
        if (c.result != KVFixResult::NothingToRepair) phases.push_back(L"Repairing 1 problem...");
        phases.push_back(L"Report written to " + path);
        EXPECT_EQ(said, phases) << c.label;
    }
}

// A report that cannot be written is known before the scan: nothing is repaired.
TEST(HeadlessFixTest, AnUnwritableReportPathChangesNothing) {
    EngineWorld w;
    PlantGoodAndBad(w);
    w.ClassesOpenWith(L".bad", L"goodfile");
    std::vector<std::wstring> said;
    const KVFixRun run = RunHeadlessFix(L"C:\\kv-nowhere\\folder\\r.json",
                                        [&](const std::wstring& line) { said.push_back(line); }, w.Env());
    EXPECT_EQ(run.result, KVFixResult::ReportNotWritten);
    EXPECT_NE(run.strMessage.find(L"C:\\kv-nowhere\\folder\\r.json"), std::wstring::npos);
    EXPECT_TRUE(said.empty());
    // The default of .bad still names badfile, and there is no history or backup file, so no
    // repair step ran even though a sound alternative existed.
    EXPECT_EQ(RegistrySandbox::GetString(w.Classes(), L".bad", L""), L"badfile");
    EXPECT_TRUE(w.History().empty());
    EXPECT_TRUE(w.BackupFiles().empty());
}

}  // namespace
}  // namespace kvtest
