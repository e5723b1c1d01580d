// A scan shares what extensions have in common (file types, commands, program probes, the list of
// per-user FileExts keys). These tests read generated registries the way a scan does, with and
// without the shared results, and require every field of every record to come out the same.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include "assoc/AssocReader.h"
#include "tests/assoc/AssocTestUtil.h"
#include "tests/fixtures/AssocFixture.h"
#include "tests/fixtures/RecordDescription.h"
#include "tests/support/RegistrySandbox.h"
#include "tests/support/TempFolder.h"
#include "win/Strings.h"

using namespace kvfixture;
using kvtest::RegistrySandbox;

namespace {

constexpr const wchar_t* kFileExts = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\";

// The extensions a full scan examines, read as the scan reads them (the shared utility enumerates
// both roots first, which also tells it the per-user FileExts keys), each described in full.
std::map<std::wstring, std::wstring> ScanRecords(const CFileExtRegUtil& util) {
    std::vector<std::wstring> names;
    util.EnumExtensionKeys(util.ClassesRoot(), names);
    util.EnumExtensionKeys(util.CurrentUser(), names);
    std::map<std::wstring, std::wstring> records;
    for (const auto& name : std::set<std::wstring>(names.begin(), names.end())) {
        CFileExtension record(name);
        util.ReadExtension(record);
        records[name] = DescribeRecord(record);
    }
    return records;
}

// Compares a shared read with an unshared one; returns how many records have problems.
size_t ExpectSameRecords(const CFileExtRegUtil& shared, const std::map<std::wstring, std::wstring>& without,
                         const char* label) {
    const auto withShared = ScanRecords(shared);
    EXPECT_EQ(withShared.size(), without.size()) << label;
    size_t problems = 0;
    for (const auto& [name, text] : without) {
        auto found = withShared.find(name);
        if (found == withShared.end()) {
            ADD_FAILURE() << label << ": " << win::WideToUtf8(name) << " missing from the shared scan";
            continue;
        }
        EXPECT_EQ(win::WideToUtf8(found->second), win::WideToUtf8(text)) << label << ": " << win::WideToUtf8(name);
        if (text.find(L" problems=0 ") == std::wstring::npos) ++problems;
    }
    return problems;
}

// Program files that the broken command forms name (below the fixture's "programs" folder), so
// that they become sound.
void CreateMissingPrograms(const kvtest::TempFolder& folder) {
    for (const wchar_t* name : {L"programs\\gone\\x.exe", L"programs\\gone.dll", L"programs\\gone\\server.dll",
                                L"programs\\bin\\kvnosuchtool.exe"})
        ASSERT_FALSE(folder.WriteFile(name, "MZ").empty()) << win::WideToUtf8(name);
}

struct Variant {
    const char* label;
    bool wow64;
    bool legacyShell;
    bool protectedChoice;
};

void PrintTo(const Variant& variant, std::ostream* out) { *out << variant.label; }

class SharedResults : public ::testing::TestWithParam<Variant> {};

}  // namespace

TEST_P(SharedResults, EveryRecordFieldIsTheSameWithAndWithoutThem) {
    const Variant variant = GetParam();
    kvtest::TempFolder folder;
    RegistrySandbox sandbox;
    CAssocFixture fixture({folder.File(L"programs"), variant.legacyShell});
    fixture.GenerateRandom({20261212, 240, 0.3, 4});

    // Hand-made cases the generator does not plant: ProgIDs without keys of their own shared by
    // extensions that do and do not have them as keys below themselves, directly and through a
    // class redirection; a ProgID named in two spellings; per-user classes defaults and newest
    // choices, one on an extension without any FileExts key.
    fixture.AddProgId({L"kvshared.redirect", ProgIdShape::ClassRedirect, L"", {}, L"kvshared.nokey"});
    for (int i = 0; i < 6; ++i) {
        ExtensionPlan plan;
        plan.name = L".kvshare" + std::to_wstring(i);
        plan.classesDefault = i % 3 == 2 ? L"kvshared.redirect" : (i % 2 ? L"KVShared.NoKey" : L"kvshared.nokey");
        plan.progIdUnderExtension = i % 3 == 0;
        plan.classesOpenWith = {L"kvshared.redirect", L"kvshared.nokey"};
        plan.userOpenWith = {L"KVShared.NoKey"};
        fixture.AddExtension(std::move(plan));
    }
    ASSERT_TRUE(fixture.CreateProgramFiles());
    ASSERT_TRUE(fixture.WriteRegistry(sandbox.Roots()));
    // The redirection's target as a key below one extension only.
    RegistrySandbox::SetString(sandbox.Classes(), L".kvshare2\\kvshared.nokey", L"", L"");
    const std::wstring someProgId = fixture.ProgIds().begin()->first;
    RegistrySandbox::SetString(sandbox.User(), L"Software\\Classes\\.kvshare1", L"", someProgId);
    RegistrySandbox::SetString(sandbox.User(), L"Software\\Classes\\.kvx7", L"", L"kvshared.redirect");
    RegistrySandbox::SetString(sandbox.User(), std::wstring(kFileExts) + L".kvx8\\UserChoiceLatest", L"ProgId",
                               someProgId);
    RegistrySandbox::SetString(sandbox.User(), std::wstring(kFileExts) + L".kvx9\\UserChoiceLatest\\ProgId",
                               L"ProgId", L"kvshared.nokey");
    ScopedFixtureEnvironment environment(fixture);

    AssocPlatform platform = kvtest::PlainPlatform();
    platform.bWow64 = variant.wow64 ? 1 : 0;
    platform.bLegacyShell = variant.legacyShell ? 1 : 0;
    platform.bProtectedUserChoice = variant.protectedChoice ? 1 : 0;
    CFileExtRegUtil plain(sandbox.Roots(), platform);
    CFileExtRegUtil shared(sandbox.Roots(), platform);
    shared.EnableSharedResults(true);
    const size_t before = ExpectSameRecords(shared, ScanRecords(plain), "as generated");
    // The fixture plants problems of every kind; a scan without any would compare little.
    EXPECT_GT(before, 30u);

    // Programs that were missing appear: a new scan must see them, and so must the same utility
    // once its shared results are turned on again.
    CreateMissingPrograms(folder);
    CFileExtRegUtil next(sandbox.Roots(), platform);
    next.EnableSharedResults(true);
    const auto plainAfter = ScanRecords(plain);
    const size_t after = ExpectSameRecords(next, plainAfter, "programs present");
    EXPECT_LT(after, before);
    shared.EnableSharedResults(true);
    EXPECT_EQ(ExpectSameRecords(shared, plainAfter, "shared results renewed"), after);
}

INSTANTIATE_TEST_SUITE_P(Views, SharedResults,
                         ::testing::Values(Variant{"Plain", false, false, false}, Variant{"Wow64View", true, false, false},
                                           Variant{"LegacyShell", false, true, false},
                                           Variant{"ProtectedChoice", false, false, true}),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.label); });

// Records of one scan that name the same ProgID share its verbs and texts. What the repair and the Manage
// page change in one record (the marks, a type's verdict, an action's program, a new action) must
// not show in another, and the shared verbs must outlive the record that read them first.
TEST(SharedResultsRecords, AChangeThroughOneRecordLeavesTheOthersAsRead) {
    kvtest::TempFolder folder;
    RegistrySandbox sandbox;
    CAssocFixture fixture({folder.File(L"programs")});
    fixture.AddProgId({L"kvshared.doc", ProgIdShape::Verbs, L"", {{L"open"}, {L"print"}}});
    for (int i = 0; i < 3; ++i) {
        ExtensionPlan plan;
        plan.name = L".kvsame" + std::to_wstring(i);
        plan.classesDefault = L"kvshared.doc";
        plan.classesOpenWith = {L"kvshared.doc"};
        fixture.AddExtension(std::move(plan));
    }
    ASSERT_TRUE(fixture.CreateProgramFiles());
    ASSERT_TRUE(fixture.WriteRegistry(sandbox.Roots()));
    ScopedFixtureEnvironment environment(fixture);

    CFileExtRegUtil shared(sandbox.Roots(), kvtest::PlainPlatform());
    shared.EnableSharedResults(true);
    std::vector<std::unique_ptr<CFileExtension>> records;
    for (int i = 0; i < 3; ++i) {
        records.push_back(std::make_unique<CFileExtension>(L".kvsame" + std::to_wstring(i)));
        shared.ReadExtension(*records.back());
    }
    shared.EnableSharedResults(false);
    CFileExtension& changed = *records[0];
    const CFileExtension& other = *records[1];
    ASSERT_EQ(other.m_nProblems, 0u);
    ASSERT_EQ(other.GetCurrentVerbs().size(), 2u);
    // Shared, not copied: otherwise this test would prove nothing.
    ASSERT_TRUE(changed.m_classesDefault.m_mapVerbs.SharesWith(other.m_classesDefault.m_mapVerbs));
    ASSERT_TRUE(changed.m_classesDefault.m_mapVerbs.SharesWith(other.m_classesOpenWith.at(0)->m_mapVerbs));
    for (const SharedText CFileTypeInfo::*text : {&CFileTypeInfo::m_strProgID, &CFileTypeInfo::m_strEffectiveProgID,
                                                  &CFileTypeInfo::m_strCommand, &CFileTypeInfo::m_strProgramPath,
                                                  &CFileTypeInfo::m_strDefaultVerb}) {
        ASSERT_FALSE((changed.m_classesDefault.*text).empty());
        ASSERT_TRUE((changed.m_classesDefault.*text).SharesWith(other.m_classesDefault.*text));
        ASSERT_TRUE((changed.m_classesDefault.*text).SharesWith(other.m_classesOpenWith.at(0).get()->*text));
    }
    const std::wstring otherBefore = DescribeRecord(other);
    const std::wstring changedBefore = DescribeRecord(changed);
    const CVerb* otherOpen = other.GetCurrentVerbs().at(L"open").get();

    // The repair's marks and verdicts, and a type's texts given new values.
    changed.m_bFixed = 1;
    changed.m_nProblems = EXT_PROBLEM_CLASSES_OPENWITH;
    changed.m_classesOpenWith.at(0)->m_bBroken = 1;
    changed.m_classesOpenWith.at(0)->m_strCommand = L"kvother.exe \"%1\"";
    changed.m_classesOpenWith.at(0)->m_strProgramPath.clear();
    changed.m_classesOpenWith.at(0)->m_strTarget = L"kvother.exe";
    // The Manage page's change of an action's program, and an action added, as the extension
    // manager makes them.
    CFileTypeInfo& type = changed.CurrentVerbsType();
    auto& open = type.m_mapVerbs[L"open"];
    ASSERT_TRUE(open);
    open->m_strCommand = L"\"c:\\windows\\system32\\notepad.exe\" \"%1\"";
    open->m_strProgramPath = L"c:\\windows\\system32\\notepad.exe";
    auto& edit = type.m_mapVerbs[L"edit"];
    edit = std::make_unique<CVerb>(L"edit");
    edit->m_strCommand = L"notepad.exe \"%1\"";

    EXPECT_EQ(win::WideToUtf8(DescribeRecord(other)), win::WideToUtf8(otherBefore));
    EXPECT_EQ(other.GetCurrentVerbs().at(L"open").get(), otherOpen);
    EXPECT_EQ(other.GetCurrentVerbs().count(L"edit"), 0u);
    EXPECT_EQ(changed.GetCurrentVerbs().size(), 3u);
    EXPECT_EQ(changed.GetCurrentVerbs().at(L"open")->GetCommand(), L"\"c:\\windows\\system32\\notepad.exe\" \"%1\"");
    EXPECT_NE(win::WideToUtf8(DescribeRecord(changed)), win::WideToUtf8(changedBefore));
    // The record's own Open-With type still shows the verbs as read.
    EXPECT_EQ(changed.m_classesOpenWith.at(0)->GetVerbs().count(L"edit"), 0u);
    EXPECT_FALSE(changed.m_classesDefault.m_mapVerbs.SharesWith(other.m_classesDefault.m_mapVerbs));

    // The first record gone, the others keep the verbs they share.
    records.erase(records.begin());
    EXPECT_EQ(win::WideToUtf8(DescribeRecord(*records[0])), win::WideToUtf8(otherBefore));
    EXPECT_EQ(records[0]->GetCurrentVerbs().at(L"open").get(), otherOpen);
}
