/*
 * Tests the two headless exports, a sorted XML file of default associations and a JSON snapshot,
 * along with the reader that loads snapshots back. PlantExportWorld fills an EngineWorld sandbox
 * with sound, broken and user-chosen types, Open-With lists, and ProgIDs that need escaping.
 * Export runs RunHeadlessExport into a temporary folder, gathers every progress line the callback
 * reports and reads back the written bytes. The snapshot test scans the same world again and
 * compares each record with what ReadSnapshotFile returns. The reader tests start from one good
 * snapshot text and change one substring at a time, and each changed text must be refused with its
 * own error phrase.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/Export.h"
#include "engine/SnapshotReader.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TempFolder.h"
#include "win/Paths.h"
#include "win/Strings.h"
#include "win/UniqueHandle.h"

using namespace kvtest;

namespace {

// Every kind of record an export meets: a sound default, a user's choice over a broken default,
// Open-With lists, a second verb, a broken type alone, and ProgIDs whose names need escaping or
// cannot be carried by XML at all.
void PlantExportWorld(EngineWorld& w) {
    // SoundProgId gives goodfile one verb, and this adds edit. The snapshot test later adds print,
    // which makes up the three verbs it counts for .pick.
    w.SoundProgId(L"goodfile");
    RegistrySandbox::SetString(w.Classes(), L"goodfile\\shell\\edit\\command", L"", w.SoundCommand() + L" /edit");
    w.BrokenProgId(L"badfile");
    w.ClassesDefault(L".good", L"goodfile");
    w.ClassesDefault(L".bad", L"badfile");
    // The machine-wide default of .pick is the broken type, but the user's choice names goodfile,
    // so the XML lists .pick with goodfile.
    w.ClassesDefault(L".pick", L"badfile");
    w.UserChoice(L".pick", L"goodfile");
    // Each side gets a different Open-With list, and the snapshot test reads userOpenWith back as
    // just badfile.
    w.ClassesOpenWith(L".pick", L"goodfile");
    w.UserOpenWith(L".pick", L"badfile");
    // This name holds each of the four characters that the XML attribute output turns into
    // entities: &amp;, &lt;, &gt; and &quot;.
    w.SoundProgId(L"a&b<c>\"d");
    w.ClassesDefault(L".amp", L"a&b<c>\"d");
    // The tab has to come out as the numeric reference &#9;, as the expected XML shows.
    w.SoundProgId(L"tab\tfile");
    w.ClassesDefault(L".tab", L"tab\tfile");
    // The é has to come out as its two UTF-8 bytes, C3 A9.
    w.SoundProgId(L"caf\u00e9file");
    w.ClassesDefault(L".cafe", L"caf\u00e9file");
    // The literal is split because "f" is a hex digit and would otherwise be taken into the \x
    // escape. The export cannot carry this control character, so .ctl is expected to be left out.
    w.SoundProgId(L"ctl\x01" L"file");
    w.ClassesDefault(L".ctl", L"ctl\x01" L"file");
}

// Holds the run's outcome, each progress line passed to the callback in order, and the file's raw
// bytes as read after the run.
struct ExportResult {
    KVExportRun run;
    std::vector<std::wstring> said;
    std::string bytes;
};

ExportResult Export(EngineWorld& w, const TempFolder& out, KVExportKind kind, const std::wstring& name) {
    ExportResult result;
    const std::wstring path = out.File(name);
    // The callback appends into result.said, so the lines are kept in the order the export
    // reported them.
    result.run = RunHeadlessExport(kind, path, [&](const std::wstring& line) { result.said.push_back(line); }, w.Env());
    // The file is read back whatever the result, so the tests can also compare what a run left on
    // disk.
    result.bytes = ReadFileBytes(path);
    return result;
}

// This is a substring match: it is true when any line contains text anywhere, and an empty list
// gives false.
bool Said(const std::vector<std::wstring>& lines, const std::wstring& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::wstring& line) { return line.find(text) != std::wstring::npos; });
}

TEST(DefaultAssociationsExportTest, OneEscapedAssociationPerCurrentTypeSortedByExtension) {
    EngineWorld w;
    PlantExportWorld(w);
    TempFolder out;
    const ExportResult result = Export(w, out, KVExportKind::DefaultAssociations, L"defaults.xml");
    // Under Wine the shell's display name of a program is its file name.
    const std::string app = "viewer.exe";
    // The entries are sorted by extension and end in CRLF. .bad is missing because it has no
    // current type, .ctl is left out, and .pick follows the user's choice, which gives five lines.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<DefaultAssociations>\r\n"
        "  <Association Identifier=\".amp\" ProgId=\"a&amp;b&lt;c&gt;&quot;d\" ApplicationName=\"" + app + "\" />\r\n"
        "  <Association Identifier=\".cafe\" ProgId=\"caf\xC3\xA9" "file\" ApplicationName=\"" + app + "\" />\r\n"
        "  <Association Identifier=\".good\" ProgId=\"goodfile\" ApplicationName=\"" + app + "\" />\r\n"
        "  <Association Identifier=\".pick\" ProgId=\"goodfile\" ApplicationName=\"" + app + "\" />\r\n"
        "  <Association Identifier=\".tab\" ProgId=\"tab&#9;file\" ApplicationName=\"" + app + "\" />\r\n"
        "</DefaultAssociations>\r\n";
    // The bytes are compared exactly, so the declaration, indentation, attribute order and line
    // endings all matter.
    EXPECT_EQ(result.bytes, expected);
    // The control character cannot be carried: the extension is left out and named, and the
    // exit says so; the broken one has no current type and is simply not there.
    EXPECT_EQ(result.run.result, KVExportResult::PartlyWritten);
    EXPECT_EQ(result.run.leftOut, std::vector<std::wstring>{L".ctl"});
    // The five are .amp, .cafe, .good, .pick and .tab.
    EXPECT_EQ(result.run.nWritten, 5u);
    // If it fails, the number of reported lines is printed to help find where the message went.
    EXPECT_TRUE(Said(result.said, L"Left out .ctl")) << result.said.size();
    EXPECT_TRUE(Said(result.said, L"Wrote 5 extensions to "));
}

TEST(DefaultAssociationsExportTest, AnUnwritablePathIsRefusedBeforeTheScanAndWritesNothing) {
    EngineWorld w;
    PlantExportWorld(w);
    TempFolder out;
    // Both export kinds have to refuse the path in the same way.
    for (KVExportKind kind : {KVExportKind::DefaultAssociations, KVExportKind::Snapshot}) {
        std::vector<std::wstring> said;
        // The parent folders of this path do not exist, so no file can be created there.
        const KVExportRun run = RunHeadlessExport(kind, L"C:\\kv-nowhere\\folder\\x.xml",
                                                  [&](const std::wstring& line) { said.push_back(line); }, w.Env());
        EXPECT_EQ(run.result, KVExportResult::NotWritten);
        // The message quotes the full path it could not write.
        EXPECT_NE(run.strMessage.find(L"could not be written to \"C:\\kv-nowhere\\folder\\x.xml\""), std::wstring::npos)
            << run.strMessage;
        EXPECT_TRUE(said.empty());  // not even the scan started
    }
    // An earlier file at the path stays as it was when the new one cannot replace it.
    const std::wstring kept = out.WriteFile(L"kept.xml", "earlier");
    // A share mode of 0 keeps every other open out of the file while this handle lives, so the
    // export cannot replace kept.xml.
    win::UniqueFileHandle locked(::CreateFileW(kept.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(locked);
    const KVExportRun run = RunHeadlessExport(KVExportKind::DefaultAssociations, kept, [](const std::wstring&) {}, w.Env());
    EXPECT_EQ(run.result, KVExportResult::NotWritten);
    // The handle is released before reading back, because ReadFileBytes could not open the file
    // while it is held.
    locked.reset();
    EXPECT_EQ(ReadFileBytes(kept), "earlier");
}

// A type counts as present in the snapshot exactly when the scanned record has a ProgID. When it
// is absent, no other field is compared.
void ExpectTypeEquals(const CFileTypeInfo& record, const KVSnapshotType& read, const std::wstring& label) {
    EXPECT_EQ(read.present, !record.m_strProgID.empty()) << label;
    if (!read.present) return;
    EXPECT_EQ(read.progId, record.m_strProgID.str()) << label;
    EXPECT_EQ(read.effectiveProgId, record.m_strEffectiveProgID.str()) << label;
    EXPECT_EQ(read.defaultVerb, record.m_strDefaultVerb.str()) << label;
    EXPECT_EQ(read.command, record.m_strCommand.str()) << label;
    EXPECT_EQ(read.program, record.m_strProgramPath.str()) << label;
    // m_bBroken is compared as nonzero, so any nonzero value must read back as true.
    EXPECT_EQ(read.broken, record.m_bBroken != 0) << label;
    // The verbs are rebuilt in the order GetVerbs gives them, so the snapshot has to keep that
    // same order.
    std::vector<KVSnapshotVerb> verbs;
    for (const auto& [name, verb] : record.GetVerbs())
        verbs.push_back({verb->m_strName, verb->m_strCommand, verb->m_strProgramPath});
    EXPECT_EQ(read.verbs, verbs) << label;
}

// The list order is kept, so the comparison also checks that the snapshot keeps the Open-With
// order.
std::vector<std::wstring> ProgIdsOf(const FileTypeList& types) {
    std::vector<std::wstring> ids;
    for (const auto& type : types) ids.push_back(type->m_strProgID);
    return ids;
}

TEST(SnapshotTest, ASnapshotReadsBackEqualToTheScansRecords) {
    EngineWorld w;
    PlantExportWorld(w);
    // A command with quotes, backslashes and a character outside the basic plane.
    RegistrySandbox::SetString(w.Classes(), L"goodfile\\shell\\print\\command", L"",
                               L"\"C:\\kv-nowhere\\pr\u00efnt.exe\" /p \"%1\" \U0001F600");
    TempFolder out;
    const ExportResult result = Export(w, out, KVExportKind::Snapshot, L"snapshot.json");
    ASSERT_EQ(result.run.result, KVExportResult::Written) << result.run.strMessage;
    // An rfind at position 0 is a starts-with test: the file must open with format first, then
    // version 1.
    EXPECT_EQ(result.bytes.rfind("{\r\n  \"format\": \"kavendor-snapshot\",\r\n  \"version\": 1,\r\n", 0), 0u)
        << result.bytes.substr(0, 200);

    const KVSnapshotRead read = ReadSnapshotFile(out.File(L"snapshot.json"));
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.snapshot.version, 1);
    // Only the shape is checked, twenty characters ending in Z, because the time changes from run
    // to run.
    EXPECT_EQ(read.snapshot.created.size(), 20u) << read.snapshot.created;  // 2026-01-31T12:00:00Z
    EXPECT_EQ(read.snapshot.created.back(), L'Z');

    // The same registry scanned again gives the same records.
    CExtScanner scanner(w.Env());
    EventRecorder recorder;
    ASSERT_TRUE(ScanAndWait(scanner, L"", &recorder));
    ASSERT_TRUE(scanner.m_pResultList);
    std::vector<std::wstring> names;
    // Unlike the XML, the snapshot holds every scanned extension, including .bad and .ctl. Sorting
    // the scanned names matches the order the snapshot is written in.
    for (const IFileExtension* record : *scanner.m_pResultList) names.push_back(record->GetName());
    std::sort(names.begin(), names.end());
    std::vector<std::wstring> readNames;
    for (const auto& extension : read.snapshot.extensions) readNames.push_back(extension.extension);
    EXPECT_EQ(readNames, names);  // every extension, sorted
    for (const auto& extension : read.snapshot.extensions) {
        const CFileExtension* record = Result(scanner, extension.extension);
        ASSERT_NE(record, nullptr) << extension.extension;
        EXPECT_EQ(extension.problems, record->m_nProblems) << extension.extension;
        EXPECT_EQ(extension.noOpen, record->m_bNoOpen != 0) << extension.extension;
        const CFileTypeInfo* current = record->CurrentType();
        // The program comes from the current type, and it is empty when the extension has no
        // current type.
        EXPECT_EQ(extension.program, current ? current->m_strProgramPath.str() : std::wstring()) << extension.extension;
        ExpectTypeEquals(record->m_classesDefault, extension.classesDefault, extension.extension + L" classes");
        ExpectTypeEquals(record->m_userChoice, extension.userChoice, extension.extension + L" user");
        EXPECT_EQ(extension.classesOpenWith, ProgIdsOf(record->m_classesOpenWith)) << extension.extension;
        EXPECT_EQ(extension.userOpenWith, ProgIdsOf(record->m_userOpenWith)) << extension.extension;
    }
    // The parts this world was built to have are really there.
    const auto pick = std::find_if(read.snapshot.extensions.begin(), read.snapshot.extensions.end(),
                                   [](const auto& e) { return e.extension == L".pick"; });
    ASSERT_NE(pick, read.snapshot.extensions.end());
    EXPECT_EQ(pick->userChoice.progId, L"goodfile");
    EXPECT_TRUE(pick->classesDefault.broken);
    EXPECT_EQ(pick->userOpenWith, std::vector<std::wstring>{L"badfile"});
    ASSERT_EQ(pick->userChoice.verbs.size(), 3u);
    // The print command added above is the third verb, and it must read back exactly, including
    // the surrogate-pair character.
    EXPECT_EQ(pick->userChoice.verbs[2].command, L"\"C:\\kv-nowhere\\pr\u00efnt.exe\" /p \"%1\" \U0001F600");
}

// ---- Hostile snapshots ----

const std::string kExtension =
    "{\"extension\": \".txt\", \"problems\": 0, \"noOpen\": false, \"program\": \"c:\\\\p.exe\", "
    "\"classesDefault\": {\"progId\": \"txtfile\", \"effectiveProgId\": \"txtfile\", \"defaultVerb\": \"open\", "
    "\"command\": \"p.exe %1\", \"program\": \"c:\\\\p.exe\", \"broken\": false, "
    "\"verbs\": [{\"name\": \"open\", \"command\": \"p.exe %1\", \"program\": \"c:\\\\p.exe\"}]}, "
    "\"userChoice\": null, \"classesOpenWith\": [\"a\"], \"userOpenWith\": []}";

// Wraps already-formatted extension objects in a valid header with version 1.
std::string Snapshot(const std::string& extensions) {
    return "{\"format\": \"kavendor-snapshot\", \"version\": 1, \"created\": \"2026-01-31T12:00:00Z\", "
           "\"extensions\": [" + extensions + "]}";
}

// The good snapshot with the first `from` replaced by `to`.
std::string Changed(const std::string& from, const std::string& to) {
    // Only the first occurrence of from is replaced. A pattern that is not found is reported, so a
    // case cannot quietly test the unchanged good text.
    std::string text = Snapshot(kExtension);
    const size_t at = text.find(from);
    if (at == std::string::npos) ADD_FAILURE() << "no " << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(SnapshotReaderTest, AGoodSnapshotIsReadIntoPlainRecords) {
    // The three leading bytes are the UTF-8 byte order mark, and the reader must accept it.
    const KVSnapshotRead read = ParseSnapshot("\xEF\xBB\xBF" + Snapshot(kExtension));
    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_EQ(read.snapshot.extensions.size(), 1u);
    const KVSnapshotExtension& txt = read.snapshot.extensions[0];
    EXPECT_EQ(txt.extension, L".txt");
    EXPECT_EQ(txt.program, L"c:\\p.exe");
    EXPECT_TRUE(txt.classesDefault.present);
    // The extra parentheses stop the braced initializer's comma from splitting the macro
    // arguments.
    EXPECT_EQ(txt.classesDefault.verbs, (std::vector<KVSnapshotVerb>{{L"open", L"p.exe %1", L"c:\\p.exe"}}));
    EXPECT_FALSE(txt.userChoice.present);
    EXPECT_EQ(txt.classesOpenWith, std::vector<std::wstring>{L"a"});
    // A registry text may hold half a surrogate pair: escaped, it is carried exactly.
    const KVSnapshotRead half = ParseSnapshot(Changed("\"p.exe %1\"", "\"p\\ud800\""));
    ASSERT_TRUE(half.ok) << half.error;
    EXPECT_EQ(half.snapshot.extensions[0].classesDefault.command, std::wstring(L"p") + wchar_t(0xD800));
}

TEST(SnapshotReaderTest, HostileSnapshotsAreRefusedEachWithItsReason) {
    // These 100000 nested brackets go far beyond any depth the format uses, and they must draw the
    // nesting error.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // A dot plus 255 letters is 256 characters, one past the 255 limit.
    const std::string longName = "\"." + std::string(255, 'x') + "\"";
    // This is one character past kMaxSnapshotTextChars. The expected message gives that limit as
    // 32767.
    const std::string longText = "\"" + std::string(kMaxSnapshotTextChars + 1, 'x') + "\"";
    // Each case pairs a label and its input bytes with a phrase that must appear in the error.
    // Duplicate extensions are caught even when they differ only in case.
    const struct {
        const char* label;
        std::string bytes;
        const wchar_t* error;
    } cases[] = {
        {"empty", "", L"not valid JSON"},
        {"overlong UTF-8", Changed("p.exe %1", "p\xC0\xAF"), L"not valid UTF-8"},
        {"surrogate in UTF-8", Changed("p.exe %1", "p\xED\xA0\x80"), L"not valid UTF-8"},
        {"cut UTF-8", Snapshot(kExtension) + "\xE2\x82", L"not valid UTF-8"},
        {"beyond U+10FFFF", Changed("p.exe %1", "\xF4\x90\x80\x80"), L"not valid UTF-8"},
        {"another format", Changed("kavendor-snapshot", "kavendor-report"), L"not a Kavendor snapshot"},
        {"no format", Changed("\"format\": \"kavendor-snapshot\", ", ""), L"not a Kavendor snapshot"},
        {"a JSON list", "[]", L"not a JSON object"},
        {"later version", Changed("\"version\": 1", "\"version\": 2"), L"snapshot version 2 is not one"},
        {"version as text", Changed("\"version\": 1", "\"version\": \"1\""), L"no version number"},
        {"fractional version", Changed("\"version\": 1", "\"version\": 1.0"), L"not a whole number"},
        {"huge number", Changed("\"problems\": 0", "\"problems\": 99999999999999999999"), L"out of range"},
        {"problems out of range", Changed("\"problems\": 0", "\"problems\": 32"), L"\"problems\" is out of range"},
        {"deeper than the format", Changed("\"command\": \"p.exe %1\", \"program\": \"c:\\\\p.exe\"}]",
                                           "\"command\": [[\"x\"]], \"program\": \"c:\\\\p.exe\"}]"),
         L"nesting deeper than the format has"},
        {"deep brackets", deep, L"nesting deeper than the format has"},
        {"extension twice", Snapshot(kExtension + ", " + kExtension), L"\".txt\" appears twice"},
        {"extension twice in other case",
         Snapshot(kExtension + ", " + std::string(kExtension).replace(kExtension.find(".txt"), 4, ".TXT")),
         L"appears twice"},
        {"member twice", Changed("\"version\": 1", "\"version\": 1, \"version\": 1"), L"\"version\" appears twice"},
        {"no dot", Changed("\".txt\"", "\"txt\""), L"is not a dot and a name"},
        {"dot alone", Changed("\".txt\"", "\".\""), L"is not a dot and a name"},
        {"backslash", Changed("\".txt\"", "\".t\\\\x\""), L"holds a backslash"},
        {"control character", Changed("\".txt\"", "\".t\\u0001\""), L"holds a control character"},
        {"delete character", Changed("\".txt\"", "\".t\x7F\""), L"holds a control character"},
        {"empty extension", Changed("\".txt\"", "\"\""), L"is empty"},
        {"long extension", Changed("\".txt\"", longName), L"longer than 255 characters"},
        {"long command", Changed("\"p.exe %1\"", longText), L"longer than 32767 characters"},
        {"long ProgID", Changed("\"txtfile\"", longName), L"longer than 255 characters"},
        {"empty ProgID", Changed("\"progId\": \"txtfile\"", "\"progId\": \"\""), L"the ProgID is empty"},
        {"ProgID not a key path", Changed("[\"a\"]", "[\"a\\\\\\\\b\"]"), L"not a key path"},
        {"verb with backslash", Changed("\"name\": \"open\"", "\"name\": \"o\\\\pen\""), L"holds a backslash"},
        {"unknown member", Changed("\"version\": 1", "\"version\": 1, \"extra\": 1"), L"unknown member \"extra\""},
        {"unknown member of a verb", Changed("\"name\": \"open\"", "\"name\": \"open\", \"x\": 1"),
         L"unknown member \"x\""},
        {"missing member", Changed("\"noOpen\": false, ", ""), L"\"noOpen\" is missing"},
        {"extensions not a list",
         "{\"format\": \"kavendor-snapshot\", \"version\": 1, \"created\": \"x\", \"extensions\": {}}",
         L"\"extensions\" has the wrong type"},
        {"type of the wrong kind", Changed("\"userChoice\": null", "\"userChoice\": 5"), L"not an object or null"},
        {"trailing comma", Changed("[\"a\"]", "[\"a\",]"), L"not valid JSON"},
        {"comment", Changed("\"version\": 1", "\"version\": 1 /* one */"), L"not valid JSON"},
        {"raw tab in a text", Changed("p.exe %1", "p.exe\t%1"), L"control character inside a text"},
        {"unknown escape", Changed("p.exe %1", "p\\x"), L"an unknown escape"},
        {"broken \\u escape", Changed("p.exe %1", "p\\u12"), L"a broken \\u escape"},
        {"unclosed text", "{\"format\": \"kavendor-snap", L"without its closing quote"},
        {"text after the end", Snapshot(kExtension) + " {}", L"text follows the end"},
    };
    for (const auto& c : cases) {
        const KVSnapshotRead read = ParseSnapshot(c.bytes);
        EXPECT_FALSE(read.ok) << c.label;
        // The error is converted to UTF-8 so gtest can print it next to the label.
        EXPECT_NE(read.error.find(c.error), std::wstring::npos) << c.label << ": " << win::WideToUtf8(read.error);
        EXPECT_TRUE(read.snapshot.extensions.empty() || !read.ok) << c.label;
    }
}

TEST(SnapshotReaderTest, AFileOverTheLimitIsRefusedUnreadAndAMissingOneIsNamed) {
    TempFolder folder;
    const std::wstring big = folder.File(L"big.json");
    {
        // A sparse file: its size is what counts, and it is never read.
        win::UniqueFileHandle file(
            ::CreateFileW(big.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        // The file is opened exclusively, and the block closes it before the reader runs.
        ASSERT_TRUE(file);
        LARGE_INTEGER size{};
        // The end pointer is moved to one byte past kMaxSnapshotBytes and the file is cut there,
        // so the size exceeds the limit without any data being written.
        size.QuadPart = static_cast<LONGLONG>(kMaxSnapshotBytes) + 1;
        ASSERT_TRUE(::SetFilePointerEx(file.get(), size, nullptr, FILE_BEGIN));
        ASSERT_TRUE(::SetEndOfFile(file.get()));
    }
    KVSnapshotRead read = ReadSnapshotFile(big);
    EXPECT_FALSE(read.ok);
    // The expected message gives the limit as 64 MB.
    EXPECT_NE(read.error.find(L"larger than 64 MB"), std::wstring::npos) << win::WideToUtf8(read.error);
    // A path that does not exist gets a different message from an oversized file.
    read = ReadSnapshotFile(folder.File(L"missing.json"));
    EXPECT_FALSE(read.ok);
    EXPECT_NE(read.error.find(L"cannot be opened"), std::wstring::npos) << win::WideToUtf8(read.error);
    // A good file is read.
    const std::wstring good = folder.WriteFile(L"good.json", Snapshot(kExtension));
    read = ReadSnapshotFile(good);
    EXPECT_TRUE(read.ok) << win::WideToUtf8(read.error);
}

}  // namespace
