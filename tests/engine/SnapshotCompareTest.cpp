/*
 * Tests the comparison of a stored association snapshot against a newer one: a table of single
 * edits against a two-extension base, a ten-thousand-entry reordered merge, the three report
 * formats, and a full pass where a sandbox scan is written as a snapshot, parsed back, the
 * registry changed and rescanned. The helpers Type and Ext build present, sound types with one
 * open verb, so each case differs only in what it edits. Changes come back sorted by extension and
 * then by kind, each carrying its verb and its old and new values as text.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <tuple>
#include <vector>

#include "engine/Export.h"
#include "engine/SnapshotCompare.h"
#include "tests/engine/EngineTestSupport.h"
#include "win/Strings.h"

using namespace kvtest;

namespace {

// A present type whose effective ProgID equals its ProgID, with open as default verb; it is not
// broken unless asked.
KVSnapshotType Type(const std::wstring& progId, const std::wstring& program,
                    std::vector<KVSnapshotVerb> verbs = {}, bool broken = false) {
    KVSnapshotType type;
    type.present = true;
    type.progId = progId;
    type.effectiveProgId = progId;
    type.defaultVerb = L"open";
    type.program = program;
    type.broken = broken;
    type.verbs = std::move(verbs);
    return type;
}

// The extension's program and its open verb's program are one path, so the base snapshot is
// consistent and sound.
KVSnapshotExtension Ext(const std::wstring& name, const std::wstring& progId = L"txtfile") {
    KVSnapshotExtension ext;
    ext.extension = name;
    ext.program = L"c:\\app\\a.exe";
    ext.classesDefault = Type(progId, ext.program, {{L"open", L"a.exe %1", L"c:\\app\\a.exe"}});
    return ext;
}

// Built anew on each call, so an edit to one copy never reaches the other side of the compare.
std::vector<KVSnapshotExtension> Base() { return {Ext(L".txt"), Ext(L".log")}; }

}  // namespace

// Each case edits only the scan's side and compares it against an unedited base; the expected list
// gives extension, kind, verb, old value and new value.
TEST(SnapshotCompareTest, EachKindOfChangeIsListedWithItsOldAndNewValue) {
    using Edit = void (*)(std::vector<KVSnapshotExtension>&);
    struct Case {
        const char* name;
        Edit edit;  // applied to the scan's side
        std::vector<KVChange> expected;
    };
    const Case cases[] = {
        {"identical gives nothing", [](auto&) {}, {}},
        {"added", [](auto& v) { v.push_back(Ext(L".new", L"newfile")); },
         {{L".new", KVChangeKind::ExtensionAdded, L"", L"", L"newfile"}}},
        {"removed", [](auto& v) { v.erase(v.begin()); },
         {{L".txt", KVChangeKind::ExtensionRemoved, L"", L"txtfile", L""}}},
        {"default type", [](auto& v) { v[1].classesDefault.progId = L"otherfile"; },
         {{L".log", KVChangeKind::DefaultType, L"", L"txtfile", L"otherfile"}}},
        {"user choice added", [](auto& v) { v[0].userChoice = Type(L"mine", L"c:\\app\\a.exe"); },
         {{L".txt", KVChangeKind::UserChoice, L"", L"", L"mine"}}},
        {"program", [](auto& v) { v[0].program = L"c:\\b.exe"; },
         {{L".txt", KVChangeKind::Program, L"", L"c:\\app\\a.exe", L"c:\\b.exe"}}},
        {"command changed, added and removed",
         [](auto& v) {
             // .txt gains an edit verb and its open command changes, while .log loses all verbs.
             // Each verb gives its own Command entry, with an empty old value when added and an
             // empty new value when removed, sorted by extension and then by verb.
             v[0].classesDefault.verbs = {{L"edit", L"e.exe %1", L""}, {L"open", L"b.exe %1", L""}};
             v[1].classesDefault.verbs.clear();
         },
         {{L".log", KVChangeKind::Command, L"open", L"a.exe %1", L""},
          {L".txt", KVChangeKind::Command, L"edit", L"", L"e.exe %1"},
          {L".txt", KVChangeKind::Command, L"open", L"a.exe %1", L"b.exe %1"}}},
        {"now broken", [](auto& v) { v[1].problems = 1; },
         {{L".log", KVChangeKind::NowBroken, L"", L"0", L"1"}}},
        {"a changed type lists no commands",
         [](auto& v) {
             // Under a new ProgID the open command also differs, yet only DefaultType is listed:
             // commands are compared only while the type stays the same.
             v[0].classesDefault = Type(L"other", L"c:\\app\\a.exe", {{L"open", L"z.exe", L""}});
         },
         {{L".txt", KVChangeKind::DefaultType, L"", L"txtfile", L"other"}}},
        {"several kinds sort by extension then kind",
         [](auto& v) {
             // Three edits at once: the added .aaa sorts first, and within .txt the UserChoice
             // entry comes before NowBroken, which lists the problem counts 0 and 2 as text.
             v[0].problems = 2;
             v[0].userChoice = Type(L"mine", L"");
             v.push_back(Ext(L".aaa"));
         },
         {{L".aaa", KVChangeKind::ExtensionAdded, L"", L"", L"txtfile"},
          {L".txt", KVChangeKind::UserChoice, L"", L"", L"mine"},
          {L".txt", KVChangeKind::NowBroken, L"", L"0", L"2"}}},
    };
    for (const auto& c : cases) {
        auto now = Base();
        c.edit(now);
        EXPECT_EQ(CompareSnapshotExtensions(Base(), now), c.expected) << c.name;
    }
    // A user choice that goes away and an extension that heals are listed as such, or not at all.
    auto before = Base();
    before[0].userChoice = Type(L"mine", L"c:\\app\\a.exe");
    // The compare runs the other way here: .log going from 4 problems to none yields no entry, so
    // only the user choice removal, old mine and new empty, is expected.
    before[1].problems = 4;
    EXPECT_EQ(CompareSnapshotExtensions(before, Base()),
              (std::vector<KVChange>{{L".txt", KVChangeKind::UserChoice, L"", L"mine", L""}}));
}

TEST(SnapshotCompareTest, TenThousandExtensionsCompareInOneMerge) {
    std::vector<KVSnapshotExtension> before, now;
    for (int i = 0; i < 10000; ++i) {
        before.push_back(Ext(L".e" + std::to_wstring(i)));
        // The two sides hold the same names in opposite orders, so any matching that relied on
        // input order would show thousands of added and removed entries.
        now.push_back(Ext(L".e" + std::to_wstring(9999 - i)));  // the other order: the compare sorts
    }
    // With i at 0, now gets .e9999, so this is the only extension that differs.
    now[0].classesDefault.progId = L"changed";  // .e9999
    const auto changes = CompareSnapshotExtensions(before, now);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], (KVChange{L".e9999", KVChangeKind::DefaultType, L"", L"txtfile", L"changed"}));
}

// One change whose extension and old value hold double quotes. JSON escapes them with a backslash;
// CSV doubles them inside quoted fields under a header row; the text report gives a count line and
// a line of the form extension, kind, verb, then quoted old and new values with quotes left as
// they are. Every line ends in CRLF, and an empty list gives an empty JSON array.
TEST(SnapshotCompareTest, ReportFormatsCarryEveryDifference) {
    const std::vector<KVChange> changes = {{L".a\"b", KVChangeKind::Command, L"open", L"x \"%1\"", L"y"}};
    EXPECT_EQ(BuildCompareReport(changes, L"2026-01-02T03:04:05Z", KVReportFormat::Json),
              "{\r\n  \"format\": \"kavendor-compare\",\r\n  \"version\": 1,\r\n  \"snapshotCreated\": "
              "\"2026-01-02T03:04:05Z\",\r\n  \"differences\": [\r\n    {\"extension\": \".a\\\"b\", \"kind\": "
              "\"command\", \"verb\": \"open\", \"old\": \"x \\\"%1\\\"\", \"new\": \"y\"}\r\n  ]\r\n}\r\n");
    EXPECT_EQ(BuildCompareReport(changes, L"", KVReportFormat::Csv),
              "Extension,Kind,Verb,Old,New\r\n\".a\"\"b\",\"command\",\"open\",\"x \"\"%1\"\"\",\"y\"\r\n");
    const std::string text = BuildCompareReport(changes, L"2026", KVReportFormat::Text);
    EXPECT_NE(text.find("1 difference\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(".a\"b  command open: \"x \"%1\"\" -> \"y\""), std::string::npos) << text;
    EXPECT_EQ(BuildCompareReport({}, L"", KVReportFormat::Json),
              "{\r\n  \"format\": \"kavendor-compare\",\r\n  \"version\": 1,\r\n  \"snapshotCreated\": \"\",\r\n"
              "  \"differences\": []\r\n}\r\n");
}

// A snapshot written from a scan of the sandbox, one change of each kind made in the registry,
// a second scan: the compare lists exactly those changes.
TEST(SnapshotCompareTest, ASnapshotOfTheSandboxComparedAfterChangesListsExactlyThem) {
    EngineWorld w;
    // Four types that are all sound and share the one sound program, so each extension starts with
    // no problem.
    for (const wchar_t* progId : {L"goodfile", L"otherfile", L"cmdfile", L"brkfile"}) w.SoundProgId(progId);
    w.ClassesDefault(L".gone", L"goodfile");
    w.ClassesDefault(L".dt", L"goodfile");
    w.ClassesDefault(L".uc", L"goodfile");
    w.ClassesDefault(L".cmd", L"cmdfile");
    w.ClassesDefault(L".brk", L"brkfile");
    w.ClassesDefault(L".same", L"goodfile");

    CExtScanner first(w.Env());
    EventRecorder events;
    ASSERT_TRUE(ScanAndWait(first, L"", &events));
    // The first scan is written as a snapshot and parsed back; comparing it with the same scan
    // must give nothing, which proves the round trip loses nothing the compare looks at.
    const KVSnapshotRead read = ParseSnapshot(BuildSnapshot(*first.m_pResultList, SYSTEMTIME{2026, 1, 0, 2, 3, 4, 5, 0}));
    ASSERT_TRUE(read.ok) << win::WideToUtf8(read.error);
    EXPECT_TRUE(CompareSnapshot(read.snapshot, *first.m_pResultList).empty());
    std::wstring program;
    for (const auto& ext : read.snapshot.extensions)
        if (ext.extension == L".cmd") program = ext.program;
    ASSERT_FALSE(program.empty());

    // One change of each kind: .gone deleted, .new added, .dt given another type, .uc given a user
    // choice, cmdfile's open command pointed at notepad, and brkfile's command made broken.
    ASSERT_EQ(::RegDeleteTreeW(w.Classes(), L".gone"), ERROR_SUCCESS);
    w.ClassesDefault(L".new", L"goodfile");
    w.ClassesDefault(L".dt", L"otherfile");
    w.UserChoice(L".uc", L"otherfile");
    RegistrySandbox::SetString(w.Classes(), L"cmdfile\\shell\\open\\command", L"",
                               L"\"C:\\windows\\system32\\notepad.exe\" \"%1\"");
    RegistrySandbox::SetString(w.Classes(), L"brkfile\\shell\\open\\command", L"", EngineWorld::BrokenCommand());

    CExtScanner second(w.Env());
    ASSERT_TRUE(ScanAndWait(second, L"", &events));
    // Only the triples of extension, kind and verb are compared first, in the sorted order; the
    // values of some entries are checked after.
    const auto changes = CompareSnapshot(read.snapshot, *second.m_pResultList);
    std::vector<std::tuple<std::wstring, KVChangeKind, std::wstring>> kinds;
    for (const auto& change : changes) kinds.emplace_back(change.extension, change.kind, change.verb);
    const decltype(kinds) expected = {
        {L".brk", KVChangeKind::Program, L""},     {L".brk", KVChangeKind::NowBroken, L""},
        {L".cmd", KVChangeKind::Program, L""},     {L".cmd", KVChangeKind::Command, L"open"},
        {L".dt", KVChangeKind::DefaultType, L""},  {L".gone", KVChangeKind::ExtensionRemoved, L""},
        {L".new", KVChangeKind::ExtensionAdded, L""}, {L".uc", KVChangeKind::UserChoice, L""},
    };
    ASSERT_EQ(kinds, expected);
    // changes[0] is the .brk Program entry: it held the shared sound program before, and the
    // broken command leaves it with none.
    EXPECT_EQ(changes[0].oldValue, program);  // the same sound program before
    EXPECT_EQ(changes[0].newValue, L"");
    // The Program value is the lower-cased path, while the Command value keeps the command text
    // exactly as written to the registry.
    EXPECT_EQ(changes[2].newValue, L"c:\\windows\\system32\\notepad.exe");
    EXPECT_EQ(changes[3].newValue, L"\"C:\\windows\\system32\\notepad.exe\" \"%1\"");
    EXPECT_EQ(changes[4].newValue, L"otherfile");
    EXPECT_EQ(changes[7].oldValue, L"");
    EXPECT_EQ(changes[7].newValue, L"otherfile");
}
